/*
 * Decides what a restore does with a file, value or key entry, from its recorded state and what
 * lies at its place now. Each decision tests a failed removal first, then whether a copy was kept,
 * then compares what is present; a key entry gets a plan of keys to make and values to write.
 */
#include "system/RestoreDecision.h"

#include <algorithm>
#include <map>

namespace {

// Folds only the bytes A to Z; bytes of multibyte UTF-8 characters are kept as they are.
std::string Folded(const std::string& text)
{
    std::string folded = text;
    std::transform(folded.begin(), folded.end(), folded.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return folded;
}

bool SameData(const QuarantinedValue& a, const QuarantinedValue& b)
{
    return a.type == b.type && a.data == b.data;
}

} // namespace

bool IsOriginalFile(const QuarantineEntry& entry, const PresentFile& present)
{
    return present.readable && present.size == entry.size && present.checksum == entry.checksum;
}

RestoreAction DecideFileRestore(const QuarantineEntry& entry, const std::optional<PresentFile>& present,
                                bool copyChecks)
{
    // A failed removal means the original never left, so this outranks every other test, even a
    // missing copy.
    if (entry.removal == RemovalState::Failed)
        return RestoreAction::AlreadyInPlace;
    if (entry.copy != CopyState::Kept)
        return RestoreAction::NotKept;
    if (present && !IsOriginalFile(entry, *present))
        return RestoreAction::Conflict;
    // Dropping the entry now would lose the file to the pending removal.
    if (present)
        return entry.removal == RemovalState::AtRestart ? RestoreAction::AwaitsRestart
                                                         : RestoreAction::AlreadyInPlace;
    // Nothing is at the path: the copy goes back only if it decodes to the recorded length and
    // checksum.
    return copyChecks ? RestoreAction::PutBack : RestoreAction::CopyDamaged;
}

RestoreAction DecideValueRestore(const QuarantineEntry& entry, const std::optional<QuarantinedValue>& present)
{
    if (entry.removal == RemovalState::Failed)
        return RestoreAction::AlreadyInPlace;
    if (entry.copy != CopyState::Kept)
        return RestoreAction::NotKept;
    if (!present)
        return RestoreAction::PutBack;
    return SameData(*present, entry.value) ? RestoreAction::AlreadyInPlace : RestoreAction::Conflict;
}

KeyRestorePlan PlanKeyRestore(const QuarantineEntry& entry, const std::optional<std::vector<QuarantinedKey>>& present)
{
    // What is there now, by folded key path and folded value name.
    std::map<std::string, std::map<std::string, const QuarantinedValue*>> found;
    if (present) {
        for (const QuarantinedKey& key : *present) {
            // Paths that fold alike merge into one map, and emplace keeps the first value of a
            // folded name, so a later duplicate is ignored.
            auto& values = found[Folded(key.path)];
            for (const QuarantinedValue& value : key.values)
                values.emplace(Folded(value.name), &value);
        }
    }

    KeyRestorePlan plan;
    if (entry.removal == RemovalState::Failed) {
        plan.action = RestoreAction::AlreadyInPlace;
        return plan;
    }
    // A subtree that could not be read holds nothing to put back.
    if (entry.copy != CopyState::Kept) {
        plan.action = RestoreAction::NotKept;
        return plan;
    }
    for (const QuarantinedKey& key : entry.subtree) {
        const auto there = found.find(Folded(key.path));
        if (there == found.end())
            plan.keysToMake.push_back(key.path);
        for (const QuarantinedValue& value : key.values) {
            if (there != found.end()) {
                const auto same = there->second.find(Folded(value.name));
                if (same != there->second.end()) {
                    // One differing value ends the plan with empty lists, so nothing is written,
                    // not even the missing keys.
                    if (!SameData(*same->second, value))
                        return {RestoreAction::Conflict, {}, {}};
                    continue;
                }
            }
            plan.valuesToWrite.emplace_back(key.path, value);
        }
    }
    // For example, every kept key found with matching values leaves both lists empty, and the
    // entry is dropped as already in place.
    if (plan.keysToMake.empty() && plan.valuesToWrite.empty())
        plan.action = RestoreAction::AlreadyInPlace;
    return plan;
}
