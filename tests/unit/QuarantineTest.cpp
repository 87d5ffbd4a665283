// The quarantine's names, the transform of its copies, its cap and the
// restore's decisions.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "system/QuarantineNames.h"
#include "system/QuarantineSpace.h"
#include "system/QuarantineTransform.h"
#include "system/RestoreDecision.h"

namespace {

// Run IDs are the start time as YYYYMMDD-HHMMSS, with a numeric suffix for further runs begun in
// the same second, so text order follows time order.
TEST(QuarantineNames, RunFoldersSortAsTheRunsBegan)
{
    const std::vector<std::string> ids = {
        QuarantineRunId(2026, 1, 2, 3, 4, 5),        QuarantineRunId(2026, 1, 2, 3, 4, 5, 2),
        QuarantineRunId(2026, 1, 2, 3, 4, 5, 10),    QuarantineRunId(2026, 1, 2, 3, 4, 6),
        QuarantineRunId(2026, 12, 31, 23, 59, 59),
    };
    EXPECT_EQ(ids[0], "20260102-030405");
    EXPECT_EQ(ids[1], "20260102-030405-2");
    // Only the bare ID against its "-2" sibling is checked within one second, because as text
    // "-10" sorts before "-2".
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.begin() + 2));
    EXPECT_LT(ids[1], ids[3]);
    // The "-10" run still sorts before the next second's run, since the two IDs first differ in
    // the seconds digits ('5' against '6'), ahead of any suffix.
    EXPECT_LT(ids[2], ids[3]);
    EXPECT_LT(ids[3], ids[4]);
    for (const std::string& id : ids)
        EXPECT_TRUE(IsQuarantineRunId(id)) << id;
    // The readable form of the same time uses dashes, a blank and colons, and is not a run ID.
    EXPECT_EQ(QuarantineRunTime(2026, 1, 2, 3, 4, 5), "2026-01-02 03:04:05");
}

TEST(QuarantineNames, OnlyRunAndCopyNamesPass)
{
    // Each name is refused: too short, a dangling dash, a five-digit suffix, a wrong separator, a
    // letter among the digits, folder steps, or a trailing blank.
    for (const char* name : {"", "20260102-03040", "20260102-030405-", "20260102-030405-12345", "20260102_030405",
                             "2026010a-030405", "..", "..\\20260102-030405", "20260102-030405\\..",
                             "20260102-030405 "})
        EXPECT_FALSE(IsQuarantineRunId(name)) << name;
    // Copy numbers are zero-padded to at least four digits and grow past that as needed.
    EXPECT_EQ(QuarantineCopyName(1), "0001.qtn");
    EXPECT_EQ(QuarantineCopyName(123456), "123456.qtn");
    // The largest 32-bit number gives ten digits and still passes, while the eleven-digit name
    // below fails.
    EXPECT_TRUE(IsQuarantineCopyName(QuarantineCopyName(4294967295u)));
    // The check is exact: at least four digits, only digits, and ".qtn" in lower case as the whole
    // ending.
    for (const char* name : {"", ".qtn", "001.qtn", "0001.exe", "0001.QTN", "0001.qtn.exe", "..\\0001.qtn",
                             "0001x.qtn", "00000000001.qtn"})
        EXPECT_FALSE(IsQuarantineCopyName(name)) << name;
}

// The transform XORs each byte with a key taken from its absolute offset, so applying it twice
// restores the data.
TEST(QuarantineTransform, IsItsOwnInverseInAnyPieces)
{
    std::vector<uint8_t> original(1000);
    std::iota(original.begin(), original.end(), uint8_t(0));
    original[0] = 'M';
    original[1] = 'Z';

    std::vector<uint8_t> whole = original;
    TransformQuarantineBytes(whole.data(), whole.size(), 0);
    std::vector<uint8_t> pieces = original;
    // The pieces cover 1 + 300 + 699 = 1000 bytes, and each gets its own start offset, so the keys
    // match the whole-buffer call.
    TransformQuarantineBytes(pieces.data(), 1, 0);
    TransformQuarantineBytes(pieces.data() + 1, 300, 1);
    TransformQuarantineBytes(pieces.data() + 301, 699, 301);
    EXPECT_EQ(pieces, whole);
    // The documented key: byte i XOR (i * 131 + 90) mod 256.
    EXPECT_EQ(whole[0], 'M' ^ 90);
    // For byte 1 the key is 131 + 90 = 221.
    EXPECT_EQ(whole[1], 'Z' ^ ((131 + 90) & 0xFF));
    // For byte 999 the key is 999 * 131 + 90 = 130959, and 130959 mod 256 = 143.
    EXPECT_EQ(whole[999], original[999] ^ ((999 * 131 + 90) & 0xFF));

    // A second pass at the same offset XORs the same keys again and gives back the original.
    TransformQuarantineBytes(whole.data(), whole.size(), 0);
    EXPECT_EQ(whole, original);

    // Zero padding stores as no run of equal bytes.
    std::vector<uint8_t> zeros(512, 0);
    // Keys at neighbouring offsets differ by 131 mod 256, never zero, so two neighbouring zero
    // bytes never map to equal values at any start offset.
    TransformQuarantineBytes(zeros.data(), zeros.size(), 0x1000);
    for (size_t i = 1; i < zeros.size(); ++i)
        ASSERT_NE(zeros[i], zeros[i - 1]) << i;
}

// Runs are dropped in ID (time) order until the total fits the 200 MB cap, and never the current
// run. If even that cannot fit, nothing is dropped.
TEST(QuarantineSpace, DropsTheOldestOtherRunsOnlyAsFarAsNeeded)
{
    constexpr uint64_t MB = 1024 * 1024;
    struct Case {
        const char* name;
        std::vector<QuarantineRunSize> runs;
        uint64_t incoming;
        std::vector<std::string> drop;
        bool fits;
    };
    // Worked cases: OldestFirstInAnyOrder totals 80+80+30+20 = 210 MB, and dropping "a" leaves
    // 130. SeveralOld totals 310 MB, and only after "a" and "b" does it reach 150. CurrentIsOldest
    // totals 250 MB, so "c" then "d" go and the current "0" stays. In NeverFitsDropsNothing the
    // total is 220 MB, and dropping "a" would still leave 210 MB, so nothing is dropped. In
    // HugeDoesNotWrap the sum would overflow 64 bits.
    const Case cases[] = {
        {"Empty", {}, 10 * MB, {}, true},
        {"FitsBeside", {{"a", 100 * MB}, {"c", 50 * MB}}, 50 * MB, {}, true},
        {"ExactlyTheCap", {{"a", 199 * MB}}, 1 * MB, {}, true},
        {"OneByteOver", {{"a", 199 * MB}}, 1 * MB + 1, {"a"}, true},
        {"OldestFirstInAnyOrder", {{"b", 80 * MB}, {"a", 80 * MB}, {"c", 30 * MB}}, 20 * MB, {"a"}, true},
        {"SeveralOld", {{"a", 80 * MB}, {"b", 80 * MB}, {"c", 30 * MB}}, 120 * MB, {"a", "b"}, true},
        {"CurrentNeverDropped", {{"c", 150 * MB}, {"d", 40 * MB}}, 20 * MB, {"d"}, true},
        {"CurrentIsOldest", {{"0", 150 * MB}, {"c", 40 * MB}, {"d", 40 * MB}}, 20 * MB, {"c", "d"}, true},
        {"NeverFitsDropsNothing", {{"a", 10 * MB}, {"c", 150 * MB}}, 60 * MB, {}, false},
        {"LargerThanTheCap", {}, QuarantineCapBytes + 1, {}, false},
        {"HugeDoesNotWrap", {{"a", UINT64_MAX / 2}}, UINT64_MAX, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The current run is "c", except in the one case where "0" makes it sort before every
        // other run.
        const std::string current = std::string(c.name) == "CurrentIsOldest" ? "0" : "c";
        const QuarantineSpacePlan plan = PlanQuarantineSpace(c.runs, current, c.incoming);
        EXPECT_EQ(plan.drop, c.drop);
        EXPECT_EQ(plan.fits, c.fits);
    }
    EXPECT_EQ(QuarantineCapBytes, 200u * MB);
}

// Builds an entry for a removed file whose copy is stored. Its size and checksum match `original`
// below, and each case changes one field of it.
QuarantineEntry KeptFile()
{
    QuarantineEntry entry;
    entry.sequence = 1;
    entry.removal = RemovalState::Removed;
    entry.path = "C:\\a.exe";
    entry.size = 100;
    entry.checksum = 0x1234;
    entry.stored = "0001.qtn";
    return entry;
}

// The outcome depends on the removal state, whether a file now sits at the path and is the
// original, whether the stored copy checks, and whether a copy was kept at all.
TEST(RestoreDecision, Files)
{
    const PresentFile original{true, 100, 0x1234};
    const PresentFile other{true, 100, 0x9999};
    const PresentFile unreadable{false, 100, 0x1234};
    QuarantineEntry notKept = KeptFile();
    notKept.copy = CopyState::NotKept;
    QuarantineEntry pending = KeptFile();
    pending.removal = RemovalState::Pending;
    QuarantineEntry atRestart = KeptFile();
    atRestart.removal = RemovalState::AtRestart;
    QuarantineEntry failed = KeptFile();
    failed.removal = RemovalState::Failed;

    struct Case {
        const char* name;
        QuarantineEntry entry;
        std::optional<PresentFile> present;
        bool copyChecks;
        RestoreAction action;
    };
    // A file that is now present but does not match the recorded size and checksum, or that cannot
    // be read, is a conflict. A copy that was never kept gives NotKept whatever lies at the path.
    // A failed removal counts as already in place.
    const Case cases[] = {
        {"Gone", KeptFile(), std::nullopt, true, RestoreAction::PutBack},
        {"GoneCopyDamaged", KeptFile(), std::nullopt, false, RestoreAction::CopyDamaged},
        {"MadeAgain", KeptFile(), other, true, RestoreAction::Conflict},
        {"MadeAgainUnreadable", KeptFile(), unreadable, true, RestoreAction::Conflict},
        {"SameLengthOtherBytes", KeptFile(), PresentFile{true, 101, 0x1234}, true, RestoreAction::Conflict},
        {"NeverRemoved", pending, original, true, RestoreAction::AlreadyInPlace},
        {"PendingAndGone", pending, std::nullopt, true, RestoreAction::PutBack},
        {"NotKeptGone", notKept, std::nullopt, true, RestoreAction::NotKept},
        {"NotKeptStillThere", notKept, original, true, RestoreAction::NotKept},
        {"RemovalFailed", failed, other, true, RestoreAction::AlreadyInPlace},
        {"WaitingForTheRestart", atRestart, original, true, RestoreAction::AwaitsRestart},
        {"RestartedAndGone", atRestart, std::nullopt, true, RestoreAction::PutBack},
        {"RestartedAndMadeAgain", atRestart, other, true, RestoreAction::Conflict},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecideFileRestore(c.entry, c.present, c.copyChecks), c.action);
    }
    EXPECT_TRUE(IsOriginalFile(KeptFile(), original));
    // A file that cannot be read is never taken for the original, even with a matching size and
    // checksum.
    EXPECT_FALSE(IsOriginalFile(KeptFile(), unreadable));
}

// Value names match without regard to case, while the type and data must match exactly.
TEST(RestoreDecision, Values)
{
    QuarantineEntry entry;
    entry.kind = QuarantineKind::Value;
    entry.value = {"svchost", 1, {'x', 0}};
    EXPECT_EQ(DecideValueRestore(entry, std::nullopt), RestoreAction::PutBack);
    EXPECT_EQ(DecideValueRestore(entry, QuarantinedValue{"SVCHOST", 1, {'x', 0}}), RestoreAction::AlreadyInPlace);
    EXPECT_EQ(DecideValueRestore(entry, QuarantinedValue{"svchost", 2, {'x', 0}}), RestoreAction::Conflict);
    EXPECT_EQ(DecideValueRestore(entry, QuarantinedValue{"svchost", 1, {'y', 0}}), RestoreAction::Conflict);
    // A value that could not be read holds no data to write.
    QuarantineEntry notKept = entry;
    notKept.copy = CopyState::NotKept;
    // A value whose copy was not kept carries type 0 and no data, and gives NotKept whether or not
    // the value exists now.
    notKept.value = {"svchost", 0, {}};
    EXPECT_EQ(DecideValueRestore(notKept, std::nullopt), RestoreAction::NotKept);
    EXPECT_EQ(DecideValueRestore(notKept, QuarantinedValue{"svchost", 0, {}}), RestoreAction::NotKept);
    // A failed removal means the value was never taken away, so restoring it is AlreadyInPlace
    // even when it is absent now.
    entry.removal = RemovalState::Failed;
    EXPECT_EQ(DecideValueRestore(entry, std::nullopt), RestoreAction::AlreadyInPlace);
}

// A subtree is a list of key paths relative to the quarantined key, where "" is the key itself,
// each with its values.
TEST(RestoreDecision, KeySubtrees)
{
    QuarantineEntry entry;
    entry.kind = QuarantineKind::Key;
    entry.subtree = {{"", {{"Type", 4, {16, 0, 0, 0}}, {"ImagePath", 2, {'c', 0}}}},
                     {"Enum", {{"0", 1, {'r', 0}}}},
                     {"Enum\\Deep", {}}};

    // Gone: every key and value is made, parents first.
    KeyRestorePlan plan = PlanKeyRestore(entry, std::nullopt);
    EXPECT_EQ(plan.action, RestoreAction::PutBack);
    // Keys come parents first, and values are paired with their key path: Type and ImagePath at
    // the root, then Enum's "0".
    EXPECT_EQ(plan.keysToMake, (std::vector<std::string>{"", "Enum", "Enum\\Deep"}));
    ASSERT_EQ(plan.valuesToWrite.size(), 3u);
    EXPECT_EQ(plan.valuesToWrite[2].first, "Enum");
    EXPECT_EQ(plan.valuesToWrite[2].second.name, "0");

    // Whole again, names in another case and a value of its own beside.
    std::vector<QuarantinedKey> present = {{"", {{"TYPE", 4, {16, 0, 0, 0}}, {"imagepath", 2, {'c', 0}}}},
                                           {"enum", {{"0", 1, {'r', 0}}, {"extra", 1, {}}}},
                                           {"ENUM\\deep", {}}};
    // Key and value names match without regard to case, and extra values found beside the kept
    // ones do not matter.
    EXPECT_EQ(PlanKeyRestore(entry, present).action, RestoreAction::AlreadyInPlace);

    // Half removed (an interrupted removal): only the missing parts.
    present = {{"", {{"Type", 4, {16, 0, 0, 0}}}}};
    plan = PlanKeyRestore(entry, present);
    EXPECT_EQ(plan.action, RestoreAction::PutBack);
    // The root exists and keeps Type, so only the two missing keys are made, and ImagePath plus
    // Enum's "0" are written.
    EXPECT_EQ(plan.keysToMake, (std::vector<std::string>{"Enum", "Enum\\Deep"}));
    ASSERT_EQ(plan.valuesToWrite.size(), 2u);
    EXPECT_EQ(plan.valuesToWrite[0].second.name, "ImagePath");

    // A kept value with other data now: nothing is written.
    present = {{"", {{"Type", 4, {32, 0, 0, 0}}}}};
    plan = PlanKeyRestore(entry, present);
    // On a conflict the plan stays empty, so nothing is partly restored.
    EXPECT_EQ(plan.action, RestoreAction::Conflict);
    EXPECT_TRUE(plan.keysToMake.empty());
    EXPECT_TRUE(plan.valuesToWrite.empty());

    // A subtree that could not be read: its bare key is no plan to make it.
    QuarantineEntry notKept;
    notKept.kind = QuarantineKind::Key;
    notKept.copy = CopyState::NotKept;
    notKept.subtree = {{"", {}}};
    plan = PlanKeyRestore(notKept, std::nullopt);
    EXPECT_EQ(plan.action, RestoreAction::NotKept);
    // A subtree that was never kept gives NotKept and makes no keys.
    EXPECT_TRUE(plan.keysToMake.empty());
}

} // namespace
