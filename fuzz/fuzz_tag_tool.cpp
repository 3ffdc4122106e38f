// The kelu-marlix command line on arbitrary file contents: the input chooses
// a command and a format and holds the audio file's bytes and a plan's, which
// are written to scratch files and read by the program's own entry exactly as
// from the command line (the leading tag, the last 128 bytes, the plan).
// Beyond not crashing: every run ends in 0, 1 or 2; a failure is one error
// line and nothing else; a report reads back as structured input; and an
// ID3v1 plan's new tail reviews as its report's target.
//
// Input: byte 0 picks the command and format, bytes 1-2 (big-endian) the
// length of the audio bytes that follow; the rest is the plan.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "kelu/platform/directories.hpp"
#include "kelu/platform/files.hpp"
#include "kelu/structured_io.hpp"
#include "kelu/tagtool/cli.hpp"
#include "kelu/tagtool/id3v1_plan.hpp"
#include "kelu/tagtool/id3v1_review.hpp"

namespace {

using namespace kelu;

void require(bool condition) {
    if (!condition) std::abort();
}

struct Scratch {
    std::string dir;
    std::string audio;
    std::string plan;
    Scratch() {
        std::string pattern = temp_directory() + "/kelu-fuzz-tag-tool-XXXXXX";
        require(::mkdtemp(pattern.data()) != nullptr);
        dir = pattern;
        audio = dir + "/audio.mp3";
        plan = dir + "/plan.json";
    }
    ~Scratch() {
        ::unlink(audio.c_str());
        ::unlink(plan.c_str());
        ::rmdir(dir.c_str());
    }
};

const Scratch& scratch() {
    static const Scratch files;
    return files;
}

struct Run {
    std::vector<std::string> args;
    bool id3v1_plan = false;
};

Run choose(std::uint8_t selector) {
    static const char* const formats[] = {"json", "qxt", "auto"};
    const Scratch& files = scratch();
    Run run;
    switch (selector % 6) {
        case 0:
            run.args = {"inspect", files.audio};
            break;
        case 1:
            run.args = {"legacy", files.audio};
            break;
        case 2:
            run.args = {"id3v1", files.audio};
            break;
        case 3:
            run.args = {"id3v1", files.audio, files.plan};
            run.id3v1_plan = true;
            break;
        case 4:
            run.args = {"compatibility", files.audio, files.plan};
            break;
        default:
            run.args = {"legacy", files.audio, files.plan};
            break;
    }
    run.args.insert(run.args.end(), {"--format", formats[selector / 6 % 3]});
    return run;
}

// The plan's new tail, when there is one, is a tail that reviews as the target.
void check_id3v1_plan(std::string_view audio, std::string_view plan_bytes) {
    const std::string_view tail = audio.substr(audio.size() > 128 ? audio.size() - 128 : 0);
    const auto plan = decode_structured_input(plan_bytes, structured_byte_limit);
    if (!plan || !plan->is_object()) return;
    const auto outcome = tagtool::apply_id3v1_plan(tail, *plan);
    if (!outcome) return;
    const JsonValue& report = outcome->report;
    require(report["ok"] == true && report["ready"].is_boolean());
    if (!outcome->tail) return;
    require(tagtool::is_id3v1_tail(*outcome->tail));
    const auto target = tagtool::review_id3v1_tail(*outcome->tail);
    require(target && json_equal(*target, report["target"]));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t audio_size =
        std::min<std::size_t>(static_cast<std::size_t>(data[1]) << 8 | data[2], size - 3);
    const std::string_view audio = bytes.substr(3, audio_size);
    const std::string_view plan = bytes.substr(3 + audio_size);
    const Scratch& files = scratch();
    require(write_file(files.audio, audio).has_value());
    require(write_file(files.plan, plan).has_value());

    const Run run = choose(data[0]);
    std::ostringstream out, err;
    const int status = tagtool::tag_tool_main(run.args, out, err);
    if (status == 1) {
        require(out.str().empty());
        const std::string message = err.str();
        require(message.starts_with("Kelu Marlix: ") && message.ends_with('\n'));
    } else {
        require(status == 0 || status == 2);
        require(err.str().empty());
        std::string report = out.str();
        require(report.ends_with('\n'));
        report.pop_back();
        require(decode_structured_input(report, structured_byte_limit).has_value());
    }
    if (run.id3v1_plan) check_id3v1_plan(audio, plan);
    return 0;
}
