// Writing a JSON value as a QXT document (profile "generic").
#pragma once

#include <string>

#include "kelu/json_value.hpp"
#include "kelu/qxt/encode_options.hpp"
#include "kelu/qxt/error.hpp"

namespace kelu::qxt {

// The document text: UTF-8, LF line ends, two-space indentation, starting
// with the line "QXT profile=generic". Fails only for an unsigned integer
// above the signed 64-bit range (the out_of_range text), or for arrays and
// objects nested deeper than the reader accepts (max_nesting, the reader's
// depth_limit text); no text is produced then.
QxtResult<std::string> encode_qxt(const JsonValue& value, const EncodeOptions& options = {});

}  // namespace kelu::qxt
