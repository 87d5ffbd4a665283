/*
 * Tests the parsers for process performance data. FindProcessCounterIndexes scans a list of
 * alternating index and name strings for the "Process" object and its "ID Process" counter.
 * ListPerfProcesses walks a block made by PerfForge::BuildBlock and yields process id and name
 * pairs. PerfTargetName and PerfInstanceMatches turn an executable path into an instance name and
 * match listed names against it. Each parser reads a copy of exactly the bytes under test. The
 * block tests start from GoodLayout's block, then cut it or overwrite one field with PutU32 at
 * offsets the forge recorded, and check how much of GoodListing is still listed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "system/PerfData.h"
#include "tools/forge/PerfDataForge.h"

namespace {

// ---- The "Counters" value ----

using Indexes = std::optional<std::pair<std::string, uint32_t>>;

// Zero-terminated strings followed by the empty string that ends the list.
std::string Counters(std::initializer_list<const char*> strings)
{
    // Each string is appended with its terminating NUL, so {"230", "Process"} becomes
    // "230\0Process\0" before the final NUL is added.
    std::string text;
    for (const char* s : strings) {
        text += s;
        text += '\0';
    }
    // The extra NUL is the empty string that ends the list; std::string keeps embedded NULs
    // because it tracks its own size.
    return text + '\0';
}

// The bytes are copied to a buffer of their exact size, so ASan sees any read
// past the end.
Indexes FindIndexes(const std::string& text)
{
    // The parser gets only the vector's storage of text.size() bytes, so a one-byte overrun is an
    // out-of-bounds read rather than a read of the string's own terminator.
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    const std::optional<PerfCounterIndexes> found = FindProcessCounterIndexes(bytes.data(), bytes.size());
    if (!found)
        return std::nullopt;
    // The object index stays the text found in the list, while the counter index is already a
    // number, so both halves compare directly against the cases' expected pairs.
    return std::make_pair(found->ProcessObject, found->IdProcessCounter);
}

// One parameter row: what labels a failure, text is the raw list, and expected is nullopt when the
// two indexes must not be found.
struct CountersCase {
    const char* what;
    std::string text;
    Indexes expected;
};

class CounterIndexesCases : public testing::TestWithParam<CountersCase> {};

TEST_P(CounterIndexesCases, FindsBothIndexes)
{
    EXPECT_EQ(FindIndexes(GetParam().text), GetParam().expected) << GetParam().what;
}

// Index and name strings alternate, so "Process" has index "230" and "ID Process" has 784, the
// pair most cases expect.
const std::string GoodCounters =
    Counters({"1", "1847", "2", "System", "4", "Memory", "230", "Process", "232", "Thread", "784", "ID Process"});

// These rows pin the rules: names match without regard to case but only as whole strings, either
// name may come first, the object index is returned as written ("0230"), the counter index is read
// as leading digits ("784x9" gives 784, "x" gives 0), the first match wins, and a name in the
// first slot has no index before it. The unterminated row is 26 bytes: 4 + 8 + 4 + 10. Its literal
// is split after "\0" so the escape cannot take the digits that follow.
INSTANTIATE_TEST_SUITE_P(
    Perf, CounterIndexesCases,
    testing::Values(
        CountersCase{"good value", GoodCounters, std::make_pair("230", 784)},
        CountersCase{"names in other case", Counters({"230", "PROCESS", "784", "id process"}),
                     std::make_pair("230", 784)},
        CountersCase{"counter before object", Counters({"784", "Id Process", "230", "process"}),
                     std::make_pair("230", 784)},
        CountersCase{"object index kept as text", Counters({"0230", "Process", "784", "ID Process"}),
                     std::make_pair("0230", 784)},
        CountersCase{"counter index read up to a non-digit", Counters({"230", "Process", "784x9", "ID Process"}),
                     std::make_pair("230", 784)},
        CountersCase{"counter index without digits", Counters({"230", "Process", "x", "ID Process"}),
                     std::make_pair("230", 0)},
        CountersCase{"first occurrence wins", Counters({"230", "Process", "784", "ID Process", "9", "Process"}),
                     std::make_pair("230", 784)},
        CountersCase{"unterminated last string", std::string("230\0Process\0" "784\0" "ID Process", 26),
                     std::make_pair("230", 784)},
        CountersCase{"missing id process", Counters({"230", "Process", "232", "Thread"}), std::nullopt},
        CountersCase{"missing process", Counters({"232", "Thread", "784", "ID Process"}), std::nullopt},
        CountersCase{"names must match whole", Counters({"230", "Processes", "784", "ID Process2"}), std::nullopt},
        CountersCase{"name at the first position has no index", Counters({"Process", "784", "ID Process"}),
                     std::nullopt},
        CountersCase{"empty buffer", std::string(), std::nullopt},
        CountersCase{"only the list's end", std::string(1, '\0'), std::nullopt}));

// Every prefix of GoodCounters is tried, from empty to whole, so any read that depends on bytes
// past the cut shows up.
TEST(PerfCounterIndexes, FindsThemOnlyOnceTheWholeNameIsThere)
{
    // The buffer is cut at every length: the counter's name is complete once
    // the cut reaches its last letter, terminated or not.
    const size_t complete = GoodCounters.find("ID Process") + 10;
    // The loop includes cut == size, which is the complete value with its list end.
    for (size_t cut = 0; cut <= GoodCounters.size(); ++cut) {
        const Indexes found = FindIndexes(GoodCounters.substr(0, cut));
        // Below complete the counter's name is at best "ID Proces" or shorter, which must not
        // match as a whole name.
        if (cut < complete)
            EXPECT_EQ(found, std::nullopt) << cut;
        else
            EXPECT_EQ(found, std::make_pair(std::string("230"), 784u)) << cut;
    }
}

// ---- Performance-data blocks ----

using namespace PerfForge;

using Listing = std::optional<std::vector<std::pair<uint32_t, std::string>>>;

// As FindIndexes, the bytes are copied to a buffer of their exact size.
Listing List(const std::vector<uint8_t>& bytes, size_t size, uint32_t idProcessCounter = IdProcess)
{
    // size may be smaller than bytes.size() for the cut tests, and only that prefix is copied, so
    // the parser sees exactly the cut buffer.
    const std::vector<uint8_t> exact(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(size));
    const auto entries = ListPerfProcesses(exact.data(), exact.size(), idProcessCounter, AsciiOnly);
    if (!entries)
        return std::nullopt;
    // The entries are reduced to id and name pairs so whole listings can be compared with
    // EXPECT_EQ.
    std::vector<std::pair<uint32_t, std::string>> listed;
    for (const PerfProcessEntry& entry : *entries)
        listed.emplace_back(entry.ProcessId, entry.Name);
    return listed;
}

Listing List(const Block& block)
{
    return List(block.bytes, block.bytes.size());
}

// Seven instances, among them a zero process id, a 17-character and a 16-character name, and a
// name with a non-ASCII letter.
BlockLayout GoodLayout()
{
    BlockLayout layout;
    layout.instances = {{u"System", 4},
                        {u"Idle", 0},
                        {u"smss", 388},
                        {u"seventeen_chars_x", 512},
                        {u"sixteen_chars_ok", 640},
                        {u"caf\u00e9", 700},
                        {u"explorer", 1212}};
    return layout;
}

// GoodLayout as it must be listed: Idle's id 0 comes out as ZeroPerfProcessId, the 17-character
// name as empty, the 16-character name unchanged, and "café" as "unknown".
const std::vector<std::pair<uint32_t, std::string>> GoodListing = {
    {4, "System"}, {ZeroPerfProcessId, "Idle"}, {388, "smss"}, {512, ""},
    {640, "sixteen_chars_ok"}, {700, "unknown"}, {1212, "explorer"}};

TEST(PerfProcesses, ListsEveryInstanceOfAGoodBlock)
{
    EXPECT_EQ(List(BuildBlock(GoodLayout())), GoodListing);
}

TEST(PerfProcesses, FindsTheIdCounterWhereverItIsDefined)
{
    // The id counter is tried both as the only counter and as the third of three, so the parser
    // must search the definitions rather than assume a position.
    for (const std::vector<uint32_t>& titles :
         {std::vector<uint32_t>{IdProcess}, std::vector<uint32_t>{CreatingProcessId, ProcessorTime, IdProcess}}) {
        BlockLayout layout = GoodLayout();
        layout.counterTitles = titles;
        EXPECT_EQ(List(BuildBlock(layout)), GoodListing) << titles.size() << " counters";
    }
}

// Numbered instances of one program are separate entries, and the listing keeps each of them.
TEST(PerfProcesses, KeepsEveryInstanceOfOneProgram)
{
    BlockLayout layout;
    layout.instances = {{u"svchost", 600}, {u"svchost#1", 640}, {u"svchostx", 650}, {u"SVCHOST#2", 700}};
    const Listing listed = List(BuildBlock(layout));
    const std::vector<std::pair<uint32_t, std::string>> expected = {
        {600, "svchost"}, {640, "svchost#1"}, {650, "svchostx"}, {700, "SVCHOST#2"}};
    ASSERT_EQ(listed, expected);

    // PerfTargetName upper-cases the file name and drops the directory and extension, giving
    // "SVCHOST" here.
    const std::optional<std::string> target = PerfTargetName("C:\\WINDOWS\\SYSTEM32\\svchost.exe");
    ASSERT_TRUE(target);
    std::vector<uint32_t> matched;
    for (const auto& [id, name] : *listed) {
        // A name matches when it equals the target in any case or adds "#" and digits, so 600, 640
        // and 700 match and "svchostx" does not.
        if (PerfInstanceMatches(name, *target))
            matched.push_back(id);
    }
    EXPECT_EQ(matched, (std::vector<uint32_t>{600, 640, 700}));
}

TEST(PerfProcesses, ListsAtMostTheLimit)
{
    // The limit, one past it and 300 instances are each built with ids k + 1 and names "p" + k.
    for (const size_t count : {MaxPerfInstances, MaxPerfInstances + 1, size_t{300}}) {
        BlockLayout layout;
        for (size_t k = 0; k < count; ++k) {
            const std::string name = "p" + std::to_string(k);
            layout.instances.push_back({std::u16string(name.begin(), name.end()), static_cast<uint32_t>(k + 1)});
        }
        const Listing listed = List(BuildBlock(layout));
        ASSERT_TRUE(listed) << count;
        ASSERT_EQ(listed->size(), MaxPerfInstances) << count;
        EXPECT_EQ(listed->front(), std::make_pair(1u, std::string("p0")));
        // Every count yields only the first MaxPerfInstances entries; the last being p253 with id
        // 254 pins that limit to 254.
        EXPECT_EQ(listed->back(), std::make_pair(254u, std::string("p253")));
    }
}

// The parser takes the caller's counter index: 785 is defined nowhere in the block, so there is no
// listing at all.
TEST(PerfProcesses, NeedsTheCounterItIsAskedFor)
{
    const Block block = BuildBlock(GoodLayout());
    EXPECT_EQ(List(block.bytes, block.bytes.size(), 785), std::nullopt);
    // Asked for CreatingProcessId, the parser reads that counter, whose value for System the forge
    // makes CreatingProcessId * 1000.
    EXPECT_EQ(List(block.bytes, block.bytes.size(), CreatingProcessId)->front(),
              std::make_pair(CreatingProcessId * 1000, std::string("System")));
}

// The length counts bytes of 16-bit characters: 4 gives "Sy", the odd fifth byte is dropped, 12
// gives "System" without its NUL, and 0xffffffff still stops at the name's NUL.
TEST(PerfProcesses, NameEndsAtItsLengthEvenWithoutItsNul)
{
    struct {
        uint32_t nameLength;
        const char* name;
    } const cases[] = {{0, ""}, {4, "Sy"}, {5, "Sy"}, {12, "System"}, {0xffffffffu, "System"}};
    for (const auto& c : cases) {
        Block block = BuildBlock(GoodLayout());
        // Only the first instance's name length changes, so the other six entries must stay in the
        // listing.
        PutU32(block.bytes, block.instances[0] + InstanceNameLength, c.nameLength);
        const Listing listed = List(block);
        ASSERT_TRUE(listed);
        ASSERT_EQ(listed->size(), GoodListing.size());
        EXPECT_EQ(listed->front().second, c.name) << c.nameLength;
    }
}

TEST(PerfProcesses, CutBlockListsThePrefixItHolds)
{
    // An instance is listed once the cut reaches the end of its id; a cut
    // inside the signature is no performance data at all.
    const Block block = BuildBlock(GoodLayout());
    // Each counter block holds the id counter at CounterPlace(1); its four bytes end at idEnd past
    // the start of that counter block.
    const uint32_t idEnd = CounterPlace(1) + 4;
    for (size_t cut = 0; cut <= block.bytes.size(); ++cut) {
        const Listing listed = List(block.bytes, cut);
        // The first 8 bytes are the signature, so any shorter cut gives no listing at all.
        if (cut < 8) {
            EXPECT_EQ(listed, std::nullopt) << cut;
            continue;
        }
        ASSERT_TRUE(listed) << cut;
        size_t complete = 0;
        // An instance is expected once the cut reaches past its id, so complete counts the leading
        // counter blocks whose idEnd fits.
        while (complete < block.counterBlocks.size() && block.counterBlocks[complete] + idEnd <= cut)
            ++complete;
        ASSERT_EQ(listed->size(), complete) << cut;
        // What is listed must be a prefix of GoodListing: a cut drops instances from the end but
        // never changes earlier ones.
        EXPECT_TRUE(std::equal(listed->begin(), listed->end(), GoodListing.begin())) << cut;
    }
}

// change edits the built bytes in place; listed is the length of GoodListing's prefix expected
// afterwards.
struct BlockChange {
    const char* what;
    void (*change)(Block&);
    std::optional<size_t> listed; // how many of the good block's entries remain; null for no listing
};

class ChangedBlockCases : public testing::TestWithParam<BlockChange> {};

TEST_P(ChangedBlockCases, ListsWhatStillMakesSense)
{
    Block block = BuildBlock(GoodLayout());
    GetParam().change(block);
    const Listing listed = List(block);
    if (!GetParam().listed) {
        EXPECT_EQ(listed, std::nullopt) << GetParam().what;
        return;
    }
    ASSERT_TRUE(listed) << GetParam().what;
    // A change may drop entries from the end, so the expectation is the first listed entries of
    // GoodListing.
    const std::vector<std::pair<uint32_t, std::string>> expected(GoodListing.begin(),
                                                                GoodListing.begin() + *GetParam().listed);
    EXPECT_EQ(*listed, expected) << GetParam().what;
}

// A wrong signature, no object, or an id counter that is undefined or beyond the counter count
// gives no listing. Huge header or definition lengths, a zero-length definition and an
// out-of-block counter offset give an empty list. A negative instance count lists none, a smaller
// count lists that many, and a larger one lists those present. A bad instance length stops the
// listing before that instance, while a bad counter-block length stops it after the instance that
// owns it.
INSTANTIATE_TEST_SUITE_P(
    Perf, ChangedBlockCases,
    testing::Values(
        BlockChange{"signature not PERF", [](Block& b) { b.bytes[6] = 'X'; }, std::nullopt},
        BlockChange{"signature in 8-bit characters", [](Block& b) { std::copy_n("PERFPERF", 8, b.bytes.begin()); },
                    std::nullopt},
        BlockChange{"no object", [](Block& b) { PutU32(b.bytes, DataBlockNumObjectTypes, 0); }, std::nullopt},
        BlockChange{"id counter not defined",
                    [](Block& b) { PutU32(b.bytes, b.counterDefinitions[1] + CounterNameTitleIndex, 785); },
                    std::nullopt},
        BlockChange{"id counter beyond the counter count",
                    [](Block& b) { PutU32(b.bytes, b.object + ObjectNumCounters, 1); }, std::nullopt},
        BlockChange{"no instances", [](Block& b) { PutU32(b.bytes, b.object + ObjectNumInstances, 0xffffffffu); },
                    0},
        BlockChange{"most negative instance count",
                    [](Block& b) { PutU32(b.bytes, b.object + ObjectNumInstances, 0x80000000u); }, 0},
        BlockChange{"fewer instances counted", [](Block& b) { PutU32(b.bytes, b.object + ObjectNumInstances, 2); }, 2},
        BlockChange{"more instances counted than present",
                    [](Block& b) { PutU32(b.bytes, b.object + ObjectNumInstances, 100); }, 7},
        BlockChange{"huge block header length",
                    [](Block& b) { PutU32(b.bytes, DataBlockHeaderLength, 0xffffffffu); }, 0},
        BlockChange{"huge object header length",
                    [](Block& b) { PutU32(b.bytes, b.object + ObjectHeaderLength, 0xfffffff0u); }, 0},
        BlockChange{"huge definition length",
                    [](Block& b) { PutU32(b.bytes, b.object + ObjectDefinitionLength, 0xfffffff0u); }, 0},
        BlockChange{"counter definition of length 0",
                    [](Block& b) { PutU32(b.bytes, b.counterDefinitions[0], 0); }, 0},
        BlockChange{"counter count past the definitions, id counter found first",
                    [](Block& b) { PutU32(b.bytes, b.object + ObjectNumCounters, 0xffffffffu); }, 7},
        BlockChange{"counter offset past the block",
                    [](Block& b) { PutU32(b.bytes, b.counterDefinitions[1] + CounterOffset, 0xfffffffcu); }, 0},
        BlockChange{"instance of length 0", [](Block& b) { PutU32(b.bytes, b.instances[1], 0); }, 1},
        BlockChange{"instance length past the block",
                    [](Block& b) { PutU32(b.bytes, b.instances[1], 0xffffffffu); }, 1},
        BlockChange{"name offset past the block",
                    [](Block& b) { PutU32(b.bytes, b.instances[1] + InstanceNameOffset, 0xffffffffu); }, 1},
        BlockChange{"unterminated name running into the block's end",
                    [](Block& b) {
                        // The last instance's name is moved to start 4 bytes before the block's
                        // end with no length limit, so it cannot reach its NUL; only the six
                        // entries before it are expected.
                        const size_t last = b.instances.back();
                        PutU32(b.bytes, last + InstanceNameOffset, static_cast<uint32_t>(b.bytes.size() - 4 - last));
                        PutU32(b.bytes, last + InstanceNameLength, 0xffffffffu);
                    },
                    6},
        BlockChange{"counter block of length 0", [](Block& b) { PutU32(b.bytes, b.counterBlocks[1], 0); }, 2},
        BlockChange{"counter block length past the block",
                    [](Block& b) { PutU32(b.bytes, b.counterBlocks[0], 0xffffffffu); }, 1}));

// ---- Naming the target ----

struct TargetCase {
    // target is nullopt when the path must give no name.
    const char* path;
    std::optional<std::string> target;
};

class TargetNameCases : public testing::TestWithParam<TargetCase> {};

TEST_P(TargetNameCases, IsTheUpperCaseFileNameWithoutExtension)
{
    EXPECT_EQ(PerfTargetName(GetParam().path), GetParam().target) << GetParam().path;
}

// Case is folded to upper, a dot in a directory is ignored, and only the last extension is removed
// ("A.B.EXE" gives "A.B"). "\\.EXE" gives an empty name, while a bare ".EXE", "A.B" and an empty
// path give none.
INSTANTIATE_TEST_SUITE_P(
    Perf, TargetNameCases,
    testing::Values(TargetCase{"C:\\WINDOWS\\EXPLORE.EXE", "EXPLORE"},
                    TargetCase{"c:\\windows\\Explore.exe", "EXPLORE"},
                    TargetCase{"NOTEPAD.EXE", "NOTEPAD"},
                    TargetCase{"A.EXE", "A"},
                    TargetCase{"C:\\DIR.X\\TOOL.COM", "TOOL"},
                    TargetCase{"C:\\APP\\A.B.EXE", "A.B"},
                    TargetCase{"C:\\APP\\.EXE", ""},
                    TargetCase{".EXE", std::nullopt},
                    TargetCase{"A.B", std::nullopt},
                    TargetCase{"", std::nullopt}));

struct MatchCase {
    const char* name;
    const char* target;
    bool matches;
};

class InstanceMatchesCases : public testing::TestWithParam<MatchCase> {};

TEST_P(InstanceMatchesCases, NameOrNumberedName)
{
    EXPECT_EQ(PerfInstanceMatches(GetParam().name, GetParam().target), GetParam().matches)
        << GetParam().name << " / " << GetParam().target;
}

// A match is the target's letters in any case, optionally followed by "#" and one or more digits
// and nothing else; an empty name never matches, even an empty target.
INSTANTIATE_TEST_SUITE_P(
    Perf, InstanceMatchesCases,
    testing::Values(MatchCase{"EXPLORE", "EXPLORE", true},
                    MatchCase{"explore", "EXPLORE", true},
                    MatchCase{"Explore", "explore", true},
                    MatchCase{"explore#12", "EXPLORE", true},
                    MatchCase{"EXPLORE#0", "EXPLORE", true},
                    MatchCase{"explorer", "EXPLORE", false},
                    MatchCase{"explor", "EXPLORE", false},
                    MatchCase{"explore#", "EXPLORE", false},
                    MatchCase{"explore#1a", "EXPLORE", false},
                    MatchCase{"explore##1", "EXPLORE", false},
                    MatchCase{"explore 1", "EXPLORE", false},
                    MatchCase{"", "EXPLORE", false},
                    MatchCase{"#1", "", false},
                    MatchCase{"", "", false}));

} // namespace
