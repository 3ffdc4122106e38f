// The converted tag in front of the audio, for an independent reader to check:
//
//   convert_tag compatibility|legacy SOURCE PLAN COPY
//
// reads SOURCE's leading tag and PLAN as kelu-marlix does, prints the report,
// and when the conversion gives a tag, writes COPY: that tag followed by the
// bytes of SOURCE after its own leading tag. kelu-marlix itself never writes.
#include <iostream>
#include <string>

#include "kelu/id3/legacy.hpp"
#include "kelu/id3/tag.hpp"
#include "kelu/json.hpp"
#include "kelu/platform/files.hpp"
#include "kelu/platform/read_only_file.hpp"
#include "kelu/tagtool/audio_input.hpp"
#include "kelu/tagtool/compatibility.hpp"
#include "kelu/tagtool/legacy_plan.hpp"
#include "kelu/tagtool/plan_input.hpp"

namespace {

using namespace kelu;

struct Conversion {
    JsonValue report;
    std::string tag;             // empty when there is none
    std::uint64_t audio_offset;  // where the source's audio begins
};

Result<Conversion> convert_compatibility_of(const std::string& source, const std::string& plan) {
    KELU_TRY_ASSIGN(const ReadOnlyFile file, ReadOnlyFile::open(source));
    KELU_TRY_ASSIGN(const std::string bytes,
                    tagtool::read_leading_tag(file, tagtool::HeaderRule::Plain));
    KELU_TRY_ASSIGN(const id3::Id3v2Tag tag, id3::parse_id3v2_tag(bytes));
    KELU_TRY_ASSIGN(const JsonValue plan_object,
                    tagtool::read_plan(plan, tagtool::PlanKind::Compatibility));
    KELU_TRY_ASSIGN(tagtool::CompatibilityOutcome outcome,
                    tagtool::convert_compatibility(tag, plan_object));
    return Conversion{std::move(outcome.report), std::move(outcome.tag), tag.size};
}

Result<Conversion> convert_legacy_of(const std::string& source, const std::string& plan) {
    KELU_TRY_ASSIGN(const ReadOnlyFile file, ReadOnlyFile::open(source));
    KELU_TRY_ASSIGN(const std::string bytes,
                    tagtool::read_leading_tag(file, tagtool::HeaderRule::Legacy));
    KELU_TRY_ASSIGN(JsonValue plan_object, tagtool::read_plan(plan, tagtool::PlanKind::Legacy));
    KELU_TRY_ASSIGN(tagtool::LegacyPlanOutcome outcome,
                    tagtool::convert_legacy_tag(bytes, std::move(plan_object)));
    KELU_TRY_ASSIGN(const std::uint64_t length, id3::parse_legacy_header(bytes));
    return Conversion{std::move(outcome.report), std::move(outcome.tag), length};
}

Status run(const std::string& kind, const std::string& source, const std::string& plan,
           const std::string& copy) {
    if (kind != "compatibility" && kind != "legacy") return fail("unknown conversion " + kind);
    KELU_TRY_ASSIGN(const Conversion conversion, kind == "legacy"
                                                     ? convert_legacy_of(source, plan)
                                                     : convert_compatibility_of(source, plan));
    std::cout << write_compact_json(conversion.report) << '\n';
    if (conversion.tag.empty()) return {};
    KELU_TRY_ASSIGN(const std::string audio, read_file(source, std::size_t{1} << 30));
    return write_file(copy, conversion.tag + audio.substr(conversion.audio_offset));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: convert_tag compatibility|legacy SOURCE PLAN COPY\n";
        return 2;
    }
    const Status status = run(argv[1], argv[2], argv[3], argv[4]);
    if (!status) {
        std::cerr << status.error().message << '\n';
        return 1;
    }
    return 0;
}
