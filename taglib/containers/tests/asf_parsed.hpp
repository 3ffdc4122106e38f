// Bytes parsed as an ASF file through the in-memory host, for the tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "asf_layout.hpp"
#include "kelu/test_support/memory_stream.hpp"

namespace kelu::containers {

inline Result<AsfLayout> parse_asf_bytes(const std::string& bytes) {
    test::MemoryStream host;
    host.data = bytes;
    return parse_asf(host.stream(false));
}

// The layout of bytes the test expects to parse; the test fails where they do not.
inline AsfLayout parsed_asf(const std::string& bytes) {
    Result<AsfLayout> layout = parse_asf_bytes(bytes);
    EXPECT_TRUE(layout) << layout.error().message;
    return layout ? std::move(*layout) : AsfLayout{};
}

}  // namespace kelu::containers
