// The caller stream as TagLib sees it, for every TagLib file class the adapter
// constructs and for TagLib's save paths.
//
// TagLib's stream methods return nothing, so the first failure is latched:
// from then on every method does nothing and calls nothing (reads give no
// bytes, tell() and length() give 0), and the code that drives TagLib checks
// status() after every TagLib call and answers with the latched text.
//
// The mapping, where TagLib's calls need one:
// - name() is empty: the stream has no file name, and no TagLib code may
//   choose a format by one.
// - readBlock() loops until it has the count or the stream ends (TagLib takes
//   a short block as the end of the stream), and refuses a block above 16 MiB,
//   the most any metadata block may take.
// - seek() maps TagLib's positions (Beginning, Current, End) to the host's
//   (start 0, current 2, end 1). A seek whose target would be negative does
//   not reach the host and leaves the position as it is, as a seek on a file
//   does; TagLib relies on that when it looks for tail tags in small files.
// - insert() and removeBlock() resize the span with the span writer's move
//   core and write the new bytes over it.
#pragma once

#include <taglib/tiostream.h>

#include <optional>
#include <string_view>

#include "kelu/media_io/caller_stream.hpp"
#include "kelu/result.hpp"

namespace kelu::media {

// TagLib reads no more than this in one block.
inline constexpr unsigned long max_media_read_bytes = 16777216;
inline constexpr std::string_view media_read_limit_text =
    "Audio metadata block exceeds the 16 MiB limit";
inline constexpr std::string_view negative_length_text = "Stream length cannot be negative";

class MediaStream final : public TagLib::IOStream {
public:
    explicit MediaStream(const media_io::CallerStream& stream) : stream_(stream) {}

    TagLib::FileName name() const override;
    TagLib::ByteVector readBlock(unsigned long length) override;
    void writeBlock(const TagLib::ByteVector& data) override;
    void insert(const TagLib::ByteVector& data, unsigned long start = 0,
                unsigned long replace = 0) override;
    void removeBlock(unsigned long start = 0, unsigned long length = 0) override;
    bool readOnly() const override;
    bool isOpen() const override;
    void seek(long offset, Position p = Beginning) override;
    void clear() override;
    long tell() const override;
    long length() override;
    void truncate(long length) override;

    // Success, or the first failure of any method.
    Status status() const;
    const media_io::CallerStream& caller_stream() const { return stream_; }

private:
    // Latches the failure of a result; true when it holds a value.
    template <class T>
    bool keep(const Result<T>& result) const {
        if (!result && !failure_) failure_ = result.error();
        return result.has_value();
    }
    bool failed() const { return failure_.has_value(); }

    media_io::CallerStream stream_;
    mutable std::optional<Error> failure_;
};

}  // namespace kelu::media
