#include "kelu/test_support/temp_tree.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kelu::test_support {

TempTree::~TempTree() {
    if (!root.empty()) remove();
}

bool TempTree::make(const std::string& parent, const std::string& prefix) {
    std::string pattern = parent + prefix + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return false;
    char* real = ::realpath(pattern.c_str(), nullptr);
    if (real == nullptr) return false;
    root = real;
    std::free(real);
    return true;
}

bool TempTree::remove() {
    const std::string command = "chmod -R u+rwx '" + root + "' && rm -rf '" + root + "'";
    if (std::system(command.c_str()) != 0) return false;
    root.clear();
    return true;
}

void TempTree::file(const std::string& relative, const std::string& bytes) const {
    directory_of(relative);
    std::ofstream(path(relative), std::ios::binary) << bytes;
}

void TempTree::dir(const std::string& relative) const {
    const std::string full = path(relative);
    for (std::size_t pos = root.size() + 1; pos != std::string::npos;
         pos = full.find('/', pos + 1)) {
        ::mkdir(full.substr(0, pos).c_str(), 0777);
    }
    ::mkdir(full.c_str(), 0777);
}

void TempTree::directory_of(const std::string& relative) const {
    const std::size_t slash = relative.rfind('/');
    if (slash != std::string::npos) dir(relative.substr(0, slash));
}

bool TempTree::link(const std::string& target, const std::string& relative) const {
    directory_of(relative);
    return ::symlink(target.c_str(), path(relative).c_str()) == 0;
}

std::string TempTree::read(const std::string& full_path) {
    std::ifstream in(full_path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> TempTree::names_in(const std::string& full_path) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(full_path.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace kelu::test_support
