/*
 * Loads a plan as a JSON object, with a byte limit that depends on the plan's kind. read_plan
 * fetches the bytes and decode_plan checks size, syntax and shape in that order, so oversized
 * input is refused before it is parsed.
 */
#include "kelu/tagtool/plan_input.hpp"

#include "kelu/platform/files.hpp"
#include "kelu/structured_io.hpp"

namespace kelu::tagtool {
namespace {

std::string_view oversized_plan_message(PlanKind kind) {
    switch (kind) {
        case PlanKind::Compatibility:
            return "Compatibility plan exceeds 32 MiB";
        case PlanKind::Legacy:
            return "Legacy plan exceeds 32 MiB";
        case PlanKind::Id3v1:
            break;
    }
    return "ID3v1 plan exceeds 512 KiB";
}

}  // namespace

std::size_t plan_byte_limit(PlanKind kind) {
    switch (kind) {
        case PlanKind::Compatibility:
            return compatibility_plan_limit;
        case PlanKind::Legacy:
            return legacy_plan_limit;
        case PlanKind::Id3v1:
            break;
    }
    return id3v1_plan_limit;
}

Result<JsonValue> decode_plan(std::string bytes, PlanKind kind) {
    if (bytes.size() > plan_byte_limit(kind))
        return fail(std::string(oversized_plan_message(kind)));
    auto plan = take_structured_input(std::move(bytes), structured_byte_limit);
    if (!plan) return fail(std::move(plan.error().message));
    if (!plan->is_object()) {
        return fail(kind == PlanKind::Compatibility ? "Plan must be a JSON object"
                                                    : "Plan must be an object");
    }
    return std::move(*plan);
}

Result<JsonValue> read_plan(const std::string& path, PlanKind kind) {
    // One byte beyond the limit is requested so that decode_plan can tell a file that is too long
    // from one that just fits: with a limit of 524288, getting 524289 bytes means refusal.
    KELU_TRY_ASSIGN(std::string bytes, read_file_up_to(path, plan_byte_limit(kind) + 1));
    return decode_plan(std::move(bytes), kind);
}

}  // namespace kelu::tagtool
