#include "kelu/indexer/index_root.hpp"

#include "kelu/platform/directories.hpp"
#include "kelu/platform/files.hpp"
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

}  // namespace

std::string pointer_text(std::string_view generation_name) {
    std::string text(generations_dir_name);
    text += '/';
    text += generation_name;
    text += '\n';
    return text;
}

Result<std::string> resolve_index_dir(const std::string& given) {
    const std::string pointer_path = join_path(given, pointer_file_name);
    if (!is_regular_file(pointer_path)) return given;
    KELU_TRY_ASSIGN(const std::string bytes, read_file(pointer_path, pointer_max_bytes));
    if (!is_valid_utf8(bytes)) return fail("invalid current index pointer");
    const std::string_view pointer = trim_unicode_whitespace(bytes);
    if (!is_acceptable_pointer(pointer)) return fail("invalid current index pointer");
    return join_path(given, pointer);
}

}  // namespace kelu::indexer
