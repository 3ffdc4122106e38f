// A temporary directory tree for tests, removed afterwards.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace kelu::indexer::testing {

// Gives each test its own fresh directory, whose resolved path is held in root, and deletes it
// afterwards. The helpers take paths relative to root, except read, which wants a full path; file
// and link first make the parent directories through directory_of and dir.
class TempTree : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "kelu-indexer-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        // Resolved so that root holds no links and compares equal to canonical paths; realpath
        // allocates the result, hence the free.
        char* real = ::realpath(pattern.c_str(), nullptr);
        root = real;
        std::free(real);
    }
    void TearDown() override {
        // Permissions come back first, since rm cannot empty a directory a test has locked.
        const std::string command = "chmod -R u+rwx '" + root + "' && rm -rf '" + root + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    std::string path(const std::string& relative) const { return root + "/" + relative; }

    // Writes a file, making its parent directories.
    void file(const std::string& relative, const std::string& bytes = "x") const {
        directory_of(relative);
        std::ofstream(path(relative), std::ios::binary) << bytes;
    }
    void dir(const std::string& relative) const {
        const std::string full = path(relative);
        // For "a/b" the loop tries root/ and root/a, and the call after it makes root/a/b;
        // existing directories just fail with EEXIST, which is ignored.
        for (std::size_t pos = root.size() + 1; pos != std::string::npos;
             pos = full.find('/', pos + 1)) {
            ::mkdir(full.substr(0, pos).c_str(), 0777);
        }
        ::mkdir(full.c_str(), 0777);
    }
    void directory_of(const std::string& relative) const {
        const std::size_t slash = relative.rfind('/');
        if (slash != std::string::npos) dir(relative.substr(0, slash));
    }
    void link(const std::string& target, const std::string& relative) const {
        directory_of(relative);
        // The target is stored as given and need not exist.
        ASSERT_EQ(::symlink(target.c_str(), path(relative).c_str()), 0);
    }
    static std::string read(const std::string& full_path) {
        std::ifstream in(full_path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string root;
};

}  // namespace kelu::indexer::testing
