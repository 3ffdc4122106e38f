// The edit request as the dispatch holds it: bytes until a format adapter
// needs them, then their decoded value.
#pragma once

#include <cstdint>
#include <optional>

#include "kelu/media_io/media_edits.hpp"
#include "kelu/result.hpp"

namespace kelu::media {

class EditRequest {
public:
    // A null pointer is no request (an inspection); any other pointer is one,
    // also with length 0. The bytes must outlive the request.
    EditRequest(const std::uint8_t* bytes, std::uint64_t length) : bytes_(bytes), length_(length) {}
    EditRequest(const EditRequest&) = delete;
    EditRequest& operator=(const EditRequest&) = delete;
    // The decoded value, which may be large, goes without taking memory, so
    // that a request that ran out of it still reaches the adapter's guard.
    ~EditRequest();

    bool present() const { return bytes_ != nullptr; }

    // The edits, decoded once, on the first call, with decode_structured_input
    // under the 32 MiB limit; none without a request. Its error text otherwise.
    Result<const media_io::MediaEdits*> decoded();

private:
    const std::uint8_t* bytes_;
    std::uint64_t length_;
    std::optional<media_io::MediaEdits> edits_;
};

}  // namespace kelu::media
