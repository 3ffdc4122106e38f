#include "kelu/indexer/index_root.hpp"

#include "kelu/platform/directories.hpp"
#include "kelu/platform/directory.hpp"
#include "kelu/platform/files.hpp"
#include "kelu/platform/read_only_file.hpp"
#include "kelu/text.hpp"

namespace kelu::indexer {
namespace {

bool is_control(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

bool is_acceptable_pointer(std::string_view pointer) {
    if (pointer.empty() || pointer.starts_with('/') ||
        pointer.find("..") != std::string_view::npos) {
        return false;
    }
    for (std::size_t pos = 0; pos < pointer.size();) {
        if (is_control(next_code_point(pointer, pos))) return false;
    }
    return true;
}

Error invalid_pointer() {
    return Error{"invalid current index pointer"};
}

// Every folder the pointer passes through must be a real directory inside the
// root, never a link: a missing one is left for the reader to fail on.
Status check_pointer_folders(Directory folder, std::string_view pointer) {
    while (!pointer.empty()) {
        const std::size_t slash = pointer.find('/');
        const std::string_view name = pointer.substr(0, slash);
        pointer = slash == std::string_view::npos ? std::string_view() : pointer.substr(slash + 1);
        if (name.empty()) continue;
        const auto type = folder.entry_type(name);
        if (!type) return {};
        if (*type != EntryType::Directory) return std::unexpected(invalid_pointer());
        auto child = folder.open_child(name);
        if (!child) return {};
        folder = std::move(*child);
    }
    return {};
}

}  // namespace

std::string pointer_text(std::string_view generation_name) {
    std::string text(generations_dir_name);
    text += '/';
    text += generation_name;
    text += '\n';
    return text;
}

Result<std::string> resolve_index_dir(const std::string& given) {
    auto root = Directory::open(given);
    if (!root) return given;
    // The pointer is looked at where it stands: a link there is refused, never
    // followed out of the root.
    const auto type = root->entry_type(pointer_file_name);
    if (type == EntryType::SymbolicLink) return std::unexpected(invalid_pointer());
    if (type != EntryType::RegularFile) return given;
    KELU_TRY_ASSIGN(const ReadOnlyFile file, ReadOnlyFile::open_in(*root, pointer_file_name));
    KELU_TRY_ASSIGN(const std::string bytes, read_file(file, pointer_max_bytes));
    if (!is_valid_utf8(bytes)) return std::unexpected(invalid_pointer());
    const std::string_view pointer = trim_unicode_whitespace(bytes);
    if (!is_acceptable_pointer(pointer)) return std::unexpected(invalid_pointer());
    KELU_TRY(check_pointer_folders(std::move(*root), pointer));
    return join_path(given, pointer);
}

}  // namespace kelu::indexer
