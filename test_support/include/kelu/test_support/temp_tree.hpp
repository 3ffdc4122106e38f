// A temporary directory tree for tests and benchmarks: made fresh, filled
// through paths relative to its root, and removed with everything in it.
// Nothing here needs GoogleTest; temp_tree_fixture.hpp makes it a test fixture.
#pragma once

#include <string>
#include <vector>

namespace kelu::test_support {

class TempTree {
public:
    TempTree() = default;
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;
    // Removes a tree that is still there, quietly.
    ~TempTree();

    // Makes a new directory `<parent><prefix>XXXXXX` (parent ends with a
    // slash) and keeps its real path as the root; false when it cannot.
    bool make(const std::string& parent, const std::string& prefix = "kelu-test-");
    // Makes everything in the tree accessible, then removes it (links are
    // removed, never followed); true when it is gone.
    bool remove();

    std::string path(const std::string& relative) const { return root + "/" + relative; }

    // Writes a file, making its parent directories.
    void file(const std::string& relative, const std::string& bytes = "x") const;
    // Makes a directory and its parents.
    void dir(const std::string& relative) const;
    void directory_of(const std::string& relative) const;
    // Makes a symbolic link to `target` (as given, never resolved); false when it cannot.
    bool link(const std::string& target, const std::string& relative) const;
    // The whole content of a file, or nothing when it cannot be read.
    static std::string read(const std::string& full_path);
    // The names of a directory's entries but "." and "..", sorted; none when
    // it cannot be listed.
    static std::vector<std::string> names_in(const std::string& full_path);

    std::string root;  // the tree's real path; empty until made and once removed
};

}  // namespace kelu::test_support
