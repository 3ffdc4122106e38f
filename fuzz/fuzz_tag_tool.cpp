// The kelu-marlix command line on arbitrary file contents: the input chooses
// a command and a format and holds the audio file's bytes and a plan's, which
// are written to scratch files and read by the program's own entry exactly as
// from the command line (the leading tag, the last 128 bytes, the plan).
// Beyond not crashing: every run ends in 0, 1 or 2; a failure is one error
// line and nothing else; a report reads back as structured input; an ID3v1
// plan's new tail reviews as its report's target; and the tag that a
// compatibility review or a legacy plan converts parses again and views as
// its report's target.
//
// Input: byte 0 picks the command and format, and whether the audio bytes
// are a tag as they stand or describe one (test_support::tag_from_input),
// bytes 1-2 (big-endian) the length of the audio bytes that follow; the rest
// is the plan.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "kelu/id3/rich.hpp"
#include "kelu/id3/tag.hpp"
#include "kelu/platform/directories.hpp"
#include "kelu/platform/files.hpp"
#include "kelu/structured_io.hpp"
#include "kelu/tagtool/cli.hpp"
#include "kelu/tagtool/compatibility.hpp"
#include "kelu/tagtool/id3v1_plan.hpp"
#include "kelu/tagtool/id3v1_review.hpp"
#include "kelu/tagtool/legacy_plan.hpp"
#include "kelu/tagtool/private_archive.hpp"
#include "kelu/test_support/id3_tags.hpp"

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
    bool compatibility = false;
    bool legacy_plan = false;
    bool described_tag = false;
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
            run.compatibility = true;
            break;
        default:
            run.args = {"legacy", files.audio, files.plan};
            run.legacy_plan = true;
            break;
    }
    run.args.insert(run.args.end(), {"--format", formats[selector / 6 % 3]});
    run.described_tag = selector / 18 % 2 == 1;
    return run;
}

std::optional<JsonValue> plan_object(std::string_view plan_bytes) {
    auto plan = decode_structured_input(plan_bytes, structured_byte_limit);
    if (!plan || !plan->is_object()) return std::nullopt;
    return std::move(*plan);
}

// The plan's new tail, when there is one, is a tail that reviews as the target.
void check_id3v1_plan(std::string_view audio, std::string_view plan_bytes) {
    const std::string_view tail = audio.substr(audio.size() > 128 ? audio.size() - 128 : 0);
    const auto plan = plan_object(plan_bytes);
    if (!plan) return;
    const auto outcome = tagtool::apply_id3v1_plan(tail, *plan);
    if (!outcome) return;
    const JsonValue& report = outcome->report;
    require(report["ok"] == true && report["ready"].is_boolean());
    if (!outcome->tail) return;
    require(tagtool::is_id3v1_tail(*outcome->tail));
    const auto target = tagtool::review_id3v1_tail(*outcome->tail);
    require(target && json_equal(*target, report["target"]));
}

// A converted tag, when there is one, parses again into the report's target;
// the tag of a report that is not ready is empty. Gives the parsed tag.
std::optional<id3::Id3v2Tag> check_converted_tag(const JsonValue& report, const std::string& tag) {
    if (report["ready"] != true) {
        require(tag.empty() && report["target"].is_null());
        return std::nullopt;
    }
    auto converted = id3::parse_id3v2_tag(tag);
    require(converted.has_value() && converted->size == tag.size());
    require(converted->version == report["targetVersion"]);
    require(json_equal(id3::rich_tag_report(*converted), report["target"]));
    return std::move(*converted);
}

// The counts of a compatibility review agree with the lists.
void check_compatibility(std::string_view audio, std::string_view plan_bytes) {
    const auto tag = id3::parse_id3v2_tag(audio);
    const auto plan = plan_object(plan_bytes);
    if (!tag || !plan) return;
    const auto outcome = tagtool::convert_compatibility(*tag, *plan);
    if (!outcome) return;
    const JsonValue& report = outcome->report;
    require(report["frameCount"] == tag->frames.size());
    require(report["changeCount"] == tag->frames.size());
    require(report["issueCount"] == report["unresolved"]);
    require(report["ready"] == (report["unresolved"] == 0u));
    check_converted_tag(report, outcome->tag);
}

// A legacy plan is ready only with both decisions made, and its archive, when
// there is one, ends the tag and holds the source tag.
void check_legacy_plan(std::string_view audio, std::string_view plan_bytes) {
    auto plan = plan_object(plan_bytes);
    if (!plan) return;
    const auto outcome = tagtool::convert_legacy_tag(audio, std::move(*plan));
    if (!outcome) return;
    const JsonValue& report = outcome->report;
    if (report["structuralUnresolved"] != 0u) require(report["ready"] == false);
    require(report["sourceFrameIds"].size() <= tagtool::compatibility_page_size);
    const auto converted = check_converted_tag(report, outcome->tag);
    if (report["sourceArchived"] != true) return;
    require(converted && !converted->frames.empty());
    const std::string_view archive = converted->frames.back().body();
    const std::string prefix = tagtool::archive_prefix(tagtool::tag_archive_owner);
    require(archive.starts_with(prefix) && archive.size() - prefix.size() == report["sourceBytes"]);
    require(audio.starts_with(archive.substr(prefix.size())));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t audio_size =
        std::min<std::size_t>(static_cast<std::size_t>(data[1]) << 8 | data[2], size - 3);
    const Run run = choose(data[0]);
    const std::string audio = run.described_tag
                                  ? test_support::tag_from_input(bytes.substr(3, audio_size))
                                  : std::string(bytes.substr(3, audio_size));
    const std::string_view plan = bytes.substr(3 + audio_size);
    const Scratch& files = scratch();
    require(write_file(files.audio, audio).has_value());
    require(write_file(files.plan, plan).has_value());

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
    if (run.compatibility) check_compatibility(audio, plan);
    if (run.legacy_plan) check_legacy_plan(audio, plan);
    return 0;
}
