// ASF bytes spelled out for the tests, independently of the reader and the
// writer under test: GUIDs from their text form, objects, attribute records
// and whole files whose File Properties and Data Objects agree.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kelu/test_support/byte_strings.hpp"

namespace kelu::test {

using test_support::le16;
using test_support::le32;
using test_support::le64;

// The 16 stored bytes of "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX".
std::string guid(std::string_view text);

namespace asf {
inline constexpr std::string_view header = "75B22630-668E-11CF-A6D9-00AA0062CE6C";
inline constexpr std::string_view data = "75B22636-668E-11CF-A6D9-00AA0062CE6C";
inline constexpr std::string_view file_properties = "8CABDCA1-A947-11CF-8EE4-00C00C205365";
inline constexpr std::string_view content_description = "75B22633-668E-11CF-A6D9-00AA0062CE6C";
inline constexpr std::string_view extended_content = "D2D0A440-E307-11D2-97F0-00A0C95EA850";
inline constexpr std::string_view metadata = "C5F8CBEA-5BAF-4877-8467-AA8C44FA4CCA";
inline constexpr std::string_view metadata_library = "44231C94-9498-49D1-A141-1D134E457054";
inline constexpr std::string_view header_extension = "5FBF03B5-A92E-11CF-8EE3-00C00C205365";
inline constexpr std::string_view reserved_1 = "ABD3D211-A9BA-11CF-8EE6-00C00C205365";
inline constexpr std::string_view marker = "F487CD01-A951-11CF-8EE6-00C00C205365";
inline constexpr std::string_view content_encryption = "2211B3FB-BD23-11D2-B4B7-00A0C955FC6E";
inline constexpr std::string_view extended_encryption = "298AE614-2622-4C17-B935-DAE07EE9289C";
inline constexpr std::string_view digital_signature = "2211B3FC-BD23-11D2-B4B7-00A0C955FC6E";
inline constexpr std::string_view advanced_encryption = "7A079BB6-DAA4-4E12-A5CA-91D38DC11A8D";
inline constexpr std::string_view padding = "1806D474-CADF-4509-A4BA-9AABCB96AAE8";
}  // namespace asf

// UTF-16LE of a UTF-8 text, with the zero unit after it.
std::string utf16z(std::string_view text);

// GUID, 64-bit size (24 + content), content.
std::string asf_object(std::string_view guid_text, std::string_view content);

// A File Properties Object: File ID "kelu-test-file-1", the file size, one
// data packet, the flags (2: seekable alone).
inline constexpr std::string_view test_file_id = "kelu-test-file-1";
std::string file_properties(std::uint64_t file_size = 0, std::uint32_t flags = 2);

// Five stored strings, each as given (use utf16z for terminated text).
std::string content_description(std::string_view title, std::string_view author = {},
                                std::string_view copyright = {}, std::string_view description = {},
                                std::string_view rating = {});

// Records: name as terminated UTF-16LE, value bytes as given.
std::string extended_record(std::string_view name, std::uint16_t type, std::string_view value);
std::string metadata_record(std::string_view name, std::uint16_t type, std::string_view value,
                            std::uint16_t language = 0, std::uint16_t stream = 0);
// An attribute object: the 16-bit count, then the records.
std::string attribute_object(std::string_view guid_text, const std::vector<std::string>& records);
std::string header_extension(const std::vector<std::string>& children,
                             std::string_view reserved = asf::reserved_1,
                             std::uint16_t version = 6);

// A Header Object with the children as given and the stored count of them.
std::string header_object(const std::vector<std::string>& children);

// A whole file: the header over the children, a Data Object (the test File
// ID, one packet, reserved 01 01, then `packets`), then `trailing`. The File
// Size of a File Properties Object among the children is set to the file's
// length.
std::string asf_file(const std::vector<std::string>& children, std::string_view packets = {},
                     std::string_view trailing = {});

// The bytes of a fixture file of taglib/containers/tests/fixtures/asf.
std::string asf_fixture(std::string_view name);

}  // namespace kelu::test
