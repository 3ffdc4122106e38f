// An in-memory host for the caller stream: a std::string behaves as a file
// (seeks may pass the end; a write there fills the gap with zeros), every call
// is recorded, and knobs make the host misbehave the ways real hosts do.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kelu/media_io/caller_stream.hpp"

namespace kelu::test {

// One callback call as the host saw it, with the host's answer.
struct StreamCall {
    std::int32_t op = 0;
    std::int64_t offset = 0;
    std::int64_t length_or_whence = 0;
    std::int64_t answer = 0;
    bool operator==(const StreamCall&) const = default;
};

struct MemoryStream {
    std::string data;
    std::uint64_t position = 0;

    // Knobs; their defaults make an honest host.
    std::uint64_t fail_call = 0;    // the K-th call (from 1) answers -1 and does nothing
    std::uint64_t short_reads = 0;  // a read places at most this many bytes (0: no cap)
    std::optional<std::int64_t> fake_length{};  // op 3 answers this instead of the data's size
    bool clamp_seeks = false;                   // a seek past the end lands at the end
    bool lying_writes = false;                  // a write answers its full count and stores nothing
    // Consulted first for every call (numbered from 1): an answer it gives is
    // returned instead of doing the call.
    std::function<std::optional<std::int64_t>(std::uint64_t number, const StreamCall& call)>
        intercept{};

    std::vector<StreamCall> calls{};

    // A caller stream over this host.
    media_io::CallerStream stream(bool writable);

    // The calls of one op.
    std::size_t count(media_io::CallerStreamOp op) const;
};

// The callback behind MemoryStream::stream; the context is the MemoryStream.
std::int64_t memory_stream_callback(void* context, std::int32_t op, std::int64_t offset,
                                    std::uint8_t* buffer, std::int64_t length_or_whence);

}  // namespace kelu::test
