/*
 * Turns a JSON plan and the current ID3v1 tail bytes into a report and, where one results, the
 * tail to store. apply_id3v1_plan first reviews the tail, then checks the plan's keys and its
 * action, and hands over to keep_or_remove or to sync. A sync builds a fresh tail field by field
 * and collects reasons for each field whose value does not fit. Such problems go into the report
 * with ready set to false, while a malformed plan fails the whole call.
 */
#include "kelu/tagtool/id3v1_plan.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "kelu/bytes.hpp"
#include "kelu/edit_rules/edit_values.hpp"
#include "kelu/tagtool/id3v1_review.hpp"
#include "kelu/tagtool/id3v1_sync_fields.hpp"

namespace kelu::tagtool {
namespace {

constexpr std::array<std::string_view, 5> plan_keys = {"action", "version", "fields", "overrides",
                                                       "resolutions"};

bool is_one_of(std::string_view word, std::span<const std::string_view> words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

Result<std::string> read_action(const JsonValue& plan) {
    const auto found = plan.find("action");
    // A plan without an action preserves, so an empty object is accepted.
    if (found == plan.end()) return std::string("preserve");
    if (!found->is_string()) return fail("Action must be a string");
    const std::string& action = found->get_ref<const std::string&>();
    if (action != "preserve" && action != "sync" && action != "remove")
        return fail("ID3v1 action must be preserve, sync or remove");
    return action;
}

Result<bool> read_version_1_1(const JsonValue& plan) {
    const auto found = plan.find("version");
    if (found == plan.end()) return true;
    if (!found->is_string()) return fail("Version must be a string");
    if (*found == "1.1") return true;
    if (*found == "1.0") return false;
    return fail("ID3v1 version must be 1.0 or 1.1");
}

// The report of a plan that keeps the tail as it is or drops it.
Result<Id3v1PlanOutcome> keep_or_remove(const std::string& action, std::string_view tail_bytes,
                                        Id3v1Review original, const JsonValue& plan) {
    // The expected size counts the action only if it was given: {} passes with 0 members and
    // {"action":"remove"} with 1, while an added version makes 2 and fails.
    if (plan.size() != (plan.contains("action") ? 1u : 0u))
        return fail("Preserve/remove accepts only its action");
    const bool present = is_id3v1_tail(tail_bytes);
    const bool remove = action == "remove";
    // After a removal the target is the review of empty bytes, which reports no tail; otherwise
    // the target equals the original.
    KELU_TRY_ASSIGN(Id3v1Review target,
                    remove ? review_id3v1_tail(std::string_view()) : Result<Id3v1Review>(original));

    Id3v1PlanOutcome outcome;
    JsonValue& report = outcome.report = JsonValue::object();
    report["ok"] = true;
    report["ready"] = true;
    report["action"] = action;
    report["original"] = std::move(original);
    report["target"] = std::move(target);
    report["removedBytes"] = std::uint64_t{remove && present ? id3v1_tail_size : 0};
    report["unresolved"] = std::uint64_t{0};
    report["changes"] = JsonValue::array();
    // Bytes that are no tail are not passed on, even when preserving; a real tail is copied byte
    // for byte, including what the review only warns about.
    if (!remove && present) outcome.tail = std::string(tail_bytes);
    return outcome;
}

// The three objects a sync reads, each checked to be an object and to hold
// only field keys; "fields" must hold all seven.
struct SyncMembers {
    const JsonValue* fields = nullptr;
    const JsonValue* overrides = nullptr;
    const JsonValue* resolutions = nullptr;
};

Result<SyncMembers> read_sync_members(const JsonValue& plan) {
    SyncMembers members;
    KELU_TRY_ASSIGN(members.fields, edit_rules::edit_object_lookup(plan, "fields"));
    if (members.fields == nullptr) return fail("Sync requires fields");
    KELU_TRY_ASSIGN(members.overrides, edit_rules::edit_object_lookup(plan, "overrides"));
    KELU_TRY_ASSIGN(members.resolutions, edit_rules::edit_object_lookup(plan, "resolutions"));
    for (const JsonValue* member : {members.fields, members.overrides, members.resolutions}) {
        if (member == nullptr) continue;
        for (const auto& item : member->items()) {
            if (!is_sync_field_key(item.key())) return fail("Unknown ID3v1 field");
        }
    }
    // Keys are unique in an object and were checked above, so the right count means that no field
    // is missing; sync can then use at() without a check of its own.
    if (members.fields->size() != sync_field_count)
        return fail(
            "Sync requires all seven fields; omitted values must not silently clear "
            "trailers");
    return members;
}

// Lets sync treat an absent object and an absent key alike: both give null, meaning no override or
// no resolution.
const JsonValue* member_or_null(const JsonValue* object, std::string_view key) {
    if (object == nullptr) return nullptr;
    const auto found = object->find(key);
    return found == object->end() ? nullptr : &*found;
}

// Records what was asked for rather than what was written, so a field with issues has its entry
// too.
JsonValue change_entry(std::string_view key, const SyncFieldRequest& request) {
    JsonValue change(JsonValue::value_t::object);
    change["field"] = std::string(key);
    change["source"] = JsonValue(request.candidates);
    change["override"] = request.override_text ? JsonValue(*request.override_text) : JsonValue();
    change["choices"] = JsonValue(request.choice_words);
    return change;
}

// Goes on to the next field after one has issues, so that a single report names them all. A
// malformed request in any field still ends the call.
Result<Id3v1PlanOutcome> sync(std::string_view tail_bytes, Id3v1Review original,
                              const JsonValue& plan) {
    KELU_TRY_ASSIGN(const bool v1_1, read_version_1_1(plan));
    KELU_TRY_ASSIGN(const SyncMembers members, read_sync_members(plan));

    std::string tail = new_id3v1_tail();
    JsonValue issues(JsonValue::value_t::array);
    JsonValue changes(JsonValue::value_t::array);
    for (const SyncField& field : sync_fields) {
        KELU_TRY_ASSIGN(const SyncFieldRequest request,
                        read_sync_field_request(field, members.fields->at(std::string(field.key)),
                                                member_or_null(members.overrides, field.key),
                                                member_or_null(members.resolutions, field.key)));
        // A field with reasons leaves the tail untouched, so the tail may be incomplete here; it
        // is given out only when issues is empty.
        std::vector<std::string> reasons = write_sync_field(field, request, v1_1, tail);
        if (!reasons.empty()) {
            JsonValue issue(JsonValue::value_t::object);
            issue["field"] = std::string(field.key);
            issue["reasons"] = JsonValue(reasons);
            issues.push_back(std::move(issue));
        }
        changes.push_back(change_entry(field.key, request));
    }

    const bool ready = issues.empty();
    Id3v1PlanOutcome outcome;
    JsonValue target;
    if (ready) {
        KELU_TRY_ASSIGN(target, review_id3v1_tail(tail));
        outcome.tail = std::move(tail);
    }
    // Counted now because issues is moved into the report below.
    const std::size_t unresolved = issues.size();
    JsonValue& report = outcome.report = JsonValue::object();
    report["ok"] = true;
    report["ready"] = ready;
    report["action"] = "sync";
    // Kept apart from the version in target: a 1.1 tail with a blank track has zero in its track
    // byte and is reviewed as 1.0.
    report["requestedVersion"] = v1_1 ? "1.1" : "1.0";
    report["original"] = std::move(original);
    report["target"] = std::move(target);
    // The old tail counts as removed in full, because a sync replaces it instead of editing it.
    report["removedBytes"] =
        std::uint64_t{is_id3v1_tail(tail_bytes) ? id3v1_tail_size : std::size_t{0}};
    report["issues"] = std::move(issues);
    report["unresolved"] = std::uint64_t{unresolved};
    report["changes"] = std::move(changes);
    return outcome;
}

}  // namespace

Result<Id3v1PlanOutcome> apply_id3v1_plan(std::string_view tail_bytes, const JsonValue& plan) {
    // Reviewing comes first, so more than 128 bytes fail whatever the plan says.
    KELU_TRY_ASSIGN(Id3v1Review original, review_id3v1_tail(tail_bytes));
    if (!plan.is_object()) return fail("Plan must be an object");
    for (const auto& item : plan.items()) {
        if (!is_one_of(item.key(), plan_keys))
            return fail("Unknown ID3v1 request key: " + item.key());
    }
    KELU_TRY_ASSIGN(const std::string action, read_action(plan));
    if (action != "sync") return keep_or_remove(action, tail_bytes, std::move(original), plan);
    return sync(tail_bytes, std::move(original), plan);
}

}  // namespace kelu::tagtool
