// kelu-media-host: a test host for the media adapter. It hands the adapter a
// file as a stream callback, optionally with an edit request over a staged
// copy, prints the answer and counts the calls the adapter made.
//
//   kelu-media-host FILE                           inspect FILE (read-only stream, no edits)
//   kelu-media-host FILE --edit REQ --staged OUT   copy FILE to OUT, then edit OUT with the
//                                                  bytes of REQ as the request
//   --empty-edit (with --staged, in place of --edit REQ): an edit pointer of length 0
//   --fail-op K      the K-th stream call (from 1) answers -1
//   --fail-each      one clean run, then one run failing at each call K from 1 to
//                    one past the clean run's count, all in this process (an
//                    edit copies FILE to OUT again before each run)
//   kelu-media-host --runs LIST: one run per line of LIST, whose words (tab-separated) are
//                    those of one command line (without --fail-each)
//   --short-reads N  every read gives at most N bytes
//   --length N       op 3 answers N
//   --null-stream, --null-result: hand the adapter a null callback
//   --custom-items   inspect through run_media_adapter_for_custom_items
//
// Standard output: the answer the result callback received and a line feed
// (nothing when it was not called). Standard error: one line of call counts.
// Exit status: 0 for "ok" true, 1 for "ok" false, 3 when no answer came, 2
// for a usage error of the host. With --fail-each, each run prints its answer
// line (empty when no answer came) and its line of counts, in order, and the
// exit status is the clean run's; with --runs each run prints its lines so, and
// the exit status is 0 when every run answered, else 3. A failure of the host
// itself (a file it cannot read or write, memory it cannot get) prints its
// line on standard error and gives 2.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kelu/json.hpp"
#include "kelu/media/adapter.hpp"
#include "kelu/platform/files.hpp"
#include "kelu/platform/program_guard.hpp"
#include "kelu/platform/read_only_file.hpp"
#include "kelu/platform/read_write_file.hpp"

namespace {

constexpr std::size_t max_request_file_bytes = 67108864;
constexpr std::size_t max_media_file_bytes = 4294967296 + 1;

constexpr std::string_view usage_text =
    "usage: kelu-media-host FILE [--edit REQ --staged OUT | --empty-edit --staged OUT]\n"
    "                       [--fail-op K | --fail-each] [--short-reads N] [--length N]\n"
    "                       [--null-stream] [--null-result] [--custom-items]\n"
    "       kelu-media-host --runs LIST\n";

struct Options {
    std::string file;
    std::optional<std::string> edit;
    std::optional<std::string> staged;
    bool empty_edit = false;
    std::uint64_t fail_op = 0;
    bool fail_each = false;
    std::uint64_t short_reads = 0;
    std::optional<std::int64_t> length;
    bool null_stream = false;
    bool null_result = false;
    bool custom_items = false;
};

// The file the adapter works on: FILE read-only, or the staged copy at OUT.
using MediaFile = std::variant<kelu::ReadOnlyFile, kelu::ReadWriteFile>;

// The host's side of the stream: an open file, its position and the knobs.
struct HostStream {
    MediaFile file;
    const Options* options = nullptr;
    std::uint64_t fail_op = 0;
    std::int64_t position = 0;
    std::uint64_t calls = 0;
    std::array<std::uint64_t, 6> counts{};
};

struct Answer {
    bool called = false;
    bool lost = false;  // called, but the host had no memory to keep the text
    std::string text;
};

std::optional<std::uint64_t> file_size(const MediaFile& file) {
    if (const auto* read_only = std::get_if<kelu::ReadOnlyFile>(&file)) return read_only->size();
    const auto size = std::get<kelu::ReadWriteFile>(file).size();
    return size ? std::optional(*size) : std::nullopt;
}

std::int64_t read_bytes(HostStream& host, std::uint8_t* buffer, std::int64_t length) {
    if (length < 0 || (buffer == nullptr && length > 0)) return -1;
    auto count = static_cast<std::uint64_t>(length);
    if (host.options->short_reads > 0) count = std::min(count, host.options->short_reads);
    const std::span<char> destination(reinterpret_cast<char*>(buffer),
                                      static_cast<std::size_t>(count));
    const auto offset = static_cast<std::uint64_t>(host.position);
    const auto got =
        std::visit([&](const auto& file) { return file.read_at(offset, destination); }, host.file);
    if (!got) return -1;
    host.position += static_cast<std::int64_t>(*got);
    return static_cast<std::int64_t>(*got);
}

std::int64_t write_bytes(HostStream& host, const std::uint8_t* buffer, std::int64_t length) {
    const auto* file = std::get_if<kelu::ReadWriteFile>(&host.file);
    if (file == nullptr || length < 0 || (buffer == nullptr && length > 0)) return -1;
    const std::span<const char> source(reinterpret_cast<const char*>(buffer),
                                       static_cast<std::size_t>(length));
    if (!file->write_at(static_cast<std::uint64_t>(host.position), source)) return -1;
    host.position += length;
    return length;
}

// The new position from a start, the end or the current position; like a
// file's own seek, it may lie past the end but never before the start.
std::int64_t seek_to(HostStream& host, std::int64_t offset, std::int64_t whence) {
    if (whence < 0 || whence > 2 || (whence == 0 && offset < 0)) return -1;
    std::int64_t base = 0;
    if (whence == 1) {
        const auto size = file_size(host.file);
        if (!size) return -1;
        base = static_cast<std::int64_t>(*size);
    } else if (whence == 2) {
        base = host.position;
    }
    std::int64_t target = 0;
    if (__builtin_add_overflow(base, offset, &target) || target < 0) return -1;
    host.position = target;
    return target;
}

std::int64_t perform(HostStream& host, std::int32_t op, std::int64_t offset, std::uint8_t* buffer,
                     std::int64_t length_or_whence) {
    switch (op) {
        case 0:
            return read_bytes(host, buffer, length_or_whence);
        case 1:
            return write_bytes(host, buffer, length_or_whence);
        case 2:
            return seek_to(host, offset, length_or_whence);
        case 3: {
            if (host.options->length) return *host.options->length;
            const auto size = file_size(host.file);
            return size ? static_cast<std::int64_t>(*size) : -1;
        }
        case 4: {
            const auto* file = std::get_if<kelu::ReadWriteFile>(&host.file);
            if (file == nullptr || offset < 0) return -1;
            return file->set_size(static_cast<std::uint64_t>(offset)) ? 0 : -1;
        }
        case 5:
            return 0;
        default:
            return -1;
    }
}

std::int64_t host_stream_callback(void* context, std::int32_t op, std::int64_t offset,
                                  std::uint8_t* buffer, std::int64_t length_or_whence) {
    auto& host = *static_cast<HostStream*>(context);
    ++host.calls;
    if (op >= 0 && op < 6) ++host.counts[static_cast<std::size_t>(op)];
    if (host.calls == host.fail_op) return -1;
    return perform(host, op, offset, buffer, length_or_whence);
}

void host_result_callback(const char* text, std::uint64_t length, std::uint64_t, std::uint64_t,
                          void* user_data) {
    auto& answer = *static_cast<Answer*>(user_data);
    answer.called = true;
    // Nothing may leave a callback that the adapter calls: a copy this host
    // cannot make is its own failure, told once the adapter has returned.
    try {
        answer.text.assign(text, static_cast<std::size_t>(length));
    } catch (...) {
        answer.lost = true;
    }
}

template <class T>
bool parse_number(std::string_view text, T& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// The options, or nothing for a usage error.
std::optional<Options> parse_options(const std::vector<std::string_view>& words) {
    Options options;
    bool have_file = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string_view word = words[i];
        const bool has_value = i + 1 < words.size();
        if (word == "--edit" && has_value) {
            options.edit = std::string(words[++i]);
        } else if (word == "--staged" && has_value) {
            options.staged = std::string(words[++i]);
        } else if (word == "--fail-op" && has_value) {
            if (!parse_number(words[++i], options.fail_op) || options.fail_op == 0)
                return std::nullopt;
        } else if (word == "--short-reads" && has_value) {
            if (!parse_number(words[++i], options.short_reads) || options.short_reads == 0)
                return std::nullopt;
        } else if (word == "--length" && has_value) {
            std::int64_t length = 0;
            if (!parse_number(words[++i], length)) return std::nullopt;
            options.length = length;
        } else if (word == "--fail-each") {
            options.fail_each = true;
        } else if (word == "--empty-edit") {
            options.empty_edit = true;
        } else if (word == "--null-stream") {
            options.null_stream = true;
        } else if (word == "--null-result") {
            options.null_result = true;
        } else if (word == "--custom-items") {
            options.custom_items = true;
        } else if (!word.starts_with("--") && !have_file) {
            options.file = std::string(word);
            have_file = true;
        } else {
            return std::nullopt;
        }
    }
    const bool edits = options.edit.has_value() || options.empty_edit;
    if (!have_file || (options.edit && options.empty_edit) || edits != options.staged.has_value() ||
        (options.fail_each && options.fail_op != 0) || (options.custom_items && edits)) {
        return std::nullopt;
    }
    return options;
}

constexpr std::string_view answer_lost_text = "out of memory for the answer";

int host_error(std::string_view message) {
    std::cerr << "kelu-media-host: " << message << '\n';
    return 2;
}

// Opens the file the adapter works on: FILE read-only, or a copy of it at OUT.
kelu::Result<MediaFile> open_media(const Options& options) {
    if (!options.staged) {
        KELU_TRY_ASSIGN(kelu::ReadOnlyFile file, kelu::ReadOnlyFile::open(options.file));
        return MediaFile(std::move(file));
    }
    KELU_TRY_ASSIGN(const std::string bytes, kelu::read_file(options.file, max_media_file_bytes));
    KELU_TRY(kelu::write_file(*options.staged, bytes));
    KELU_TRY_ASSIGN(kelu::ReadWriteFile file, kelu::ReadWriteFile::open(*options.staged));
    return MediaFile(std::move(file));
}

int exit_status(const Answer& answer) {
    if (!answer.called) return 3;
    const auto report = kelu::read_json(answer.text);
    if (!report || !report->is_object()) return 1;
    const auto ok = report->find("ok");
    return ok != report->end() && ok->is_boolean() && ok->get<bool>() ? 0 : 1;
}

// One call of the adapter on a fresh stream, its answer and the calls it made.
struct Outcome {
    Answer answer;
    std::array<std::uint64_t, 6> counts{};
};

kelu::Result<Outcome> run_adapter(const Options& options, const std::string& request,
                                  std::uint64_t fail_op) {
    KELU_TRY_ASSIGN(MediaFile file, open_media(options));
    HostStream host{std::move(file), &options, fail_op};
    Outcome outcome;
    // A request of length 0 still needs a pointer that is not null.
    static constexpr std::uint8_t empty_request = 0;
    const std::uint8_t* edit_bytes = nullptr;
    if (options.edit) edit_bytes = reinterpret_cast<const std::uint8_t*>(request.data());
    if (options.empty_edit) edit_bytes = &empty_request;
    const auto stream = options.null_stream ? nullptr : host_stream_callback;
    const auto result = options.null_result ? nullptr : host_result_callback;
    if (options.custom_items) {
        kelu::media::run_media_adapter_for_custom_items(stream, &host, result, &outcome.answer);
    } else {
        kelu::media::run_media_adapter(stream, &host, edit_bytes, request.size(), result,
                                       &outcome.answer);
    }
    outcome.counts = host.counts;
    return outcome;
}

std::uint64_t total_calls(const Outcome& outcome) {
    std::uint64_t total = 0;
    for (const std::uint64_t count : outcome.counts) total += count;
    return total;
}

void print_outcome(const Outcome& outcome, bool always_a_line) {
    if (outcome.answer.called)
        std::cout << outcome.answer.text << '\n';
    else if (always_a_line)
        std::cout << '\n';
    std::cout << std::flush;
    const auto& counts = outcome.counts;
    std::cerr << "ops read=" << counts[0] << " write=" << counts[1] << " seek=" << counts[2]
              << " length=" << counts[3] << " setlen=" << counts[4] << " flush=" << counts[5]
              << '\n';
}

// The exit status of one command line's runs, or 2 when a run cannot start;
// `line_per_run` prints an answer line also when no answer came.
int run(const Options& options, bool line_per_run) {
    std::string request;
    if (options.edit) {
        auto bytes = kelu::read_file(*options.edit, max_request_file_bytes);
        if (!bytes) return host_error(bytes.error().message);
        request = std::move(*bytes);
    }
    const auto clean = run_adapter(options, request, options.fail_op);
    if (!clean) return host_error(clean.error().message);
    if (clean->answer.lost) return host_error(answer_lost_text);
    print_outcome(*clean, line_per_run);
    // A sweep in one process: the adapter keeps nothing from one call to the
    // next, and what a failure path leaks adds up for the leak check at exit.
    const std::uint64_t sweep = options.fail_each ? total_calls(*clean) + 1 : 0;
    for (std::uint64_t k = 1; k <= sweep; ++k) {
        const auto failing = run_adapter(options, request, k);
        if (!failing) return host_error(failing.error().message);
        if (failing->answer.lost) return host_error(answer_lost_text);
        print_outcome(*failing, true);
    }
    return exit_status(clean->answer);
}

// Each line of the list is run as its own command line.
int run_list(const std::string& path) {
    const auto list = kelu::read_file(path, max_request_file_bytes);
    if (!list) return host_error(list.error().message);
    bool every_run_answered = true;
    std::string_view rest = *list;
    while (!rest.empty()) {
        const std::string_view line = rest.substr(0, rest.find('\n'));
        rest.remove_prefix(std::min(rest.size(), line.size() + 1));
        std::vector<std::string_view> words;
        for (std::string_view left = line; !left.empty();) {
            words.push_back(left.substr(0, left.find('\t')));
            left.remove_prefix(std::min(left.size(), words.back().size() + 1));
        }
        const auto options = parse_options(words);
        if (!options || options->fail_each) return host_error("invalid run: " + std::string(line));
        const int status = run(*options, true);
        if (status == 2) return status;
        every_run_answered = every_run_answered && status != 3;
    }
    return every_run_answered ? 0 : 3;
}

int host_main(const std::vector<std::string_view>& words) {
    if (words.size() == 2 && words[0] == "--runs") return run_list(std::string(words[1]));
    const auto options = parse_options(words);
    if (!options) {
        std::cerr << usage_text;
        return 2;
    }
    return run(*options, options->fail_each);
}

}  // namespace

// The host's own failures (running out of memory for its copy of the file,
// say) end with its error line and status 2, never as an answer's status.
int main(int argc, char** argv) {
    const std::vector<std::string_view> words(argv + 1, argv + argc);
    bool failed = false;
    const int status = kelu::run_guarded([&] { return host_main(words); },
                                         [&](std::string_view message) {
                                             failed = true;
                                             host_error(message);
                                         });
    return failed ? 2 : status;
}
