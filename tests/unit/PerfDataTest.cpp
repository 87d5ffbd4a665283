#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "system/PerfData.h"

namespace {

// ---- The "Counters" value ----

using Indexes = std::optional<std::pair<std::string, uint32_t>>;

// Zero-terminated strings followed by the empty string that ends the list.
std::string Counters(std::initializer_list<const char*> strings)
{
    std::string text;
    for (const char* s : strings) {
        text += s;
        text += '\0';
    }
    return text + '\0';
}

// The bytes are copied to a buffer of their exact size, so ASan sees any read
// past the end.
Indexes FindIndexes(const std::string& text)
{
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    const std::optional<PerfCounterIndexes> found = FindProcessCounterIndexes(bytes.data(), bytes.size());
    if (!found)
        return std::nullopt;
    return std::make_pair(found->ProcessObject, found->IdProcessCounter);
}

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

const std::string GoodCounters =
    Counters({"1", "1847", "2", "System", "4", "Memory", "230", "Process", "232", "Thread", "784", "ID Process"});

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

TEST(PerfCounterIndexes, FindsThemOnlyOnceTheWholeNameIsThere)
{
    // The buffer is cut at every length: the counter's name is complete once
    // the cut reaches its last letter, terminated or not.
    const size_t complete = GoodCounters.find("ID Process") + 10;
    for (size_t cut = 0; cut <= GoodCounters.size(); ++cut) {
        const Indexes found = FindIndexes(GoodCounters.substr(0, cut));
        if (cut < complete)
            EXPECT_EQ(found, std::nullopt) << cut;
        else
            EXPECT_EQ(found, std::make_pair(std::string("230"), 784u)) << cut;
    }
}

// ---- Performance-data blocks ----

constexpr uint32_t ProcessorTime = 6;
constexpr uint32_t IdProcess = 784;
constexpr uint32_t CreatingProcessId = 1410;

// The 32-bit layout, written out independently of the reader.
constexpr size_t DataBlockSize = 0x40;
constexpr size_t DataBlockHeaderLength = 24;
constexpr size_t ObjectSize = 64;
constexpr size_t ObjectTotalByteLength = 0;
constexpr size_t ObjectDefinitionLength = 4;
constexpr size_t ObjectHeaderLength = 8;
constexpr size_t ObjectNumCounters = 32;
constexpr size_t ObjectNumInstances = 40;
constexpr size_t CounterDefinitionSize = 40;
constexpr size_t CounterNameTitleIndex = 4;
constexpr size_t CounterOffset = 36;
constexpr size_t InstanceHeaderSize = 24;
constexpr size_t InstanceNameOffset = 16;
constexpr size_t InstanceNameLength = 20;

struct Instance {
    std::u16string name;
    uint32_t id;
};

struct BlockLayout {
    std::vector<Instance> instances;
    std::vector<uint32_t> counterTitles{ProcessorTime, IdProcess, CreatingProcessId};
};

// The bytes, and where each part was put, for cases that then corrupt it.
struct Block {
    std::vector<uint8_t> bytes;
    size_t object = 0;
    std::vector<size_t> counterDefinitions;
    std::vector<size_t> instances;
    std::vector<size_t> counterBlocks;
};

void PutU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

size_t Append(std::vector<uint8_t>& bytes, size_t count)
{
    const size_t at = bytes.size();
    bytes.resize(at + count);
    return at;
}

// Counter i of every counter block sits at 4 + 4 * i, after the block's length.
uint32_t CounterPlace(size_t i)
{
    return static_cast<uint32_t>(4 + 4 * i);
}

Block BuildBlock(const BlockLayout& layout)
{
    Block block;
    std::vector<uint8_t>& b = block.bytes;
    Append(b, DataBlockSize);
    const char16_t signature[] = u"PERF";
    for (size_t i = 0; i < 4; ++i)
        b[2 * i] = static_cast<uint8_t>(signature[i]);
    PutU32(b, DataBlockHeaderLength, DataBlockSize);

    const size_t counters = layout.counterTitles.size();
    block.object = Append(b, ObjectSize);
    PutU32(b, block.object + ObjectDefinitionLength,
           static_cast<uint32_t>(ObjectSize + counters * CounterDefinitionSize));
    PutU32(b, block.object + ObjectHeaderLength, ObjectSize);
    PutU32(b, block.object + ObjectNumCounters, static_cast<uint32_t>(counters));
    PutU32(b, block.object + ObjectNumInstances, static_cast<uint32_t>(layout.instances.size()));

    for (size_t i = 0; i < counters; ++i) {
        const size_t at = Append(b, CounterDefinitionSize);
        PutU32(b, at, CounterDefinitionSize);
        PutU32(b, at + CounterNameTitleIndex, layout.counterTitles[i]);
        PutU32(b, at + CounterOffset, CounterPlace(i));
        block.counterDefinitions.push_back(at);
    }

    const uint32_t counterBlockSize = CounterPlace(counters);
    for (size_t k = 0; k < layout.instances.size(); ++k) {
        const std::u16string& name = layout.instances[k].name;
        const size_t nameBytes = (name.size() + 1) * 2;
        const size_t instanceSize = (InstanceHeaderSize + nameBytes + 7) / 8 * 8;
        const size_t at = Append(b, instanceSize);
        PutU32(b, at, static_cast<uint32_t>(instanceSize));
        PutU32(b, at + InstanceNameOffset, InstanceHeaderSize);
        PutU32(b, at + InstanceNameLength, static_cast<uint32_t>(nameBytes));
        for (size_t i = 0; i < name.size(); ++i) {
            b[at + InstanceHeaderSize + 2 * i] = static_cast<uint8_t>(name[i]);
            b[at + InstanceHeaderSize + 2 * i + 1] = static_cast<uint8_t>(name[i] >> 8);
        }
        block.instances.push_back(at);

        // Every other counter holds a value unlike any id, so reading the
        // wrong one shows.
        const size_t counterBlock = Append(b, counterBlockSize);
        PutU32(b, counterBlock, counterBlockSize);
        for (size_t i = 0; i < counters; ++i) {
            const uint32_t title = layout.counterTitles[i];
            PutU32(b, counterBlock + CounterPlace(i),
                   title == IdProcess ? layout.instances[k].id : title * 1000 + static_cast<uint32_t>(k));
        }
        block.counterBlocks.push_back(counterBlock);
    }
    PutU32(b, block.object + ObjectTotalByteLength, static_cast<uint32_t>(b.size() - block.object));
    return block;
}

// Converts code units below 128 only; anything else fails.
std::optional<std::string> AsciiOnly(const std::u16string& name)
{
    std::string text;
    for (const char16_t unit : name) {
        if (unit >= 128)
            return std::nullopt;
        text += static_cast<char>(unit);
    }
    return text;
}

using Listing = std::optional<std::vector<std::pair<uint32_t, std::string>>>;

// As FindIndexes, the bytes are copied to a buffer of their exact size.
Listing List(const std::vector<uint8_t>& bytes, size_t size, uint32_t idProcessCounter = IdProcess)
{
    const std::vector<uint8_t> exact(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(size));
    const auto entries = ListPerfProcesses(exact.data(), exact.size(), idProcessCounter, AsciiOnly);
    if (!entries)
        return std::nullopt;
    std::vector<std::pair<uint32_t, std::string>> listed;
    for (const PerfProcessEntry& entry : *entries)
        listed.emplace_back(entry.ProcessId, entry.Name);
    return listed;
}

Listing List(const Block& block)
{
    return List(block.bytes, block.bytes.size());
}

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

const std::vector<std::pair<uint32_t, std::string>> GoodListing = {
    {4, "System"}, {ZeroPerfProcessId, "Idle"}, {388, "smss"}, {512, ""},
    {640, "sixteen_chars_ok"}, {700, "unknown"}, {1212, "explorer"}};

TEST(PerfProcesses, ListsEveryInstanceOfAGoodBlock)
{
    EXPECT_EQ(List(BuildBlock(GoodLayout())), GoodListing);
}

TEST(PerfProcesses, FindsTheIdCounterWhereverItIsDefined)
{
    for (const std::vector<uint32_t>& titles :
         {std::vector<uint32_t>{IdProcess}, std::vector<uint32_t>{CreatingProcessId, ProcessorTime, IdProcess}}) {
        BlockLayout layout = GoodLayout();
        layout.counterTitles = titles;
        EXPECT_EQ(List(BuildBlock(layout)), GoodListing) << titles.size() << " counters";
    }
}

TEST(PerfProcesses, KeepsEveryInstanceOfOneProgram)
{
    BlockLayout layout;
    layout.instances = {{u"svchost", 600}, {u"svchost#1", 640}, {u"svchostx", 650}, {u"SVCHOST#2", 700}};
    const Listing listed = List(BuildBlock(layout));
    const std::vector<std::pair<uint32_t, std::string>> expected = {
        {600, "svchost"}, {640, "svchost#1"}, {650, "svchostx"}, {700, "SVCHOST#2"}};
    ASSERT_EQ(listed, expected);

    const std::optional<std::string> target = PerfTargetName("C:\\WINDOWS\\SYSTEM32\\svchost.exe");
    ASSERT_TRUE(target);
    std::vector<uint32_t> matched;
    for (const auto& [id, name] : *listed) {
        if (PerfInstanceMatches(name, *target))
            matched.push_back(id);
    }
    EXPECT_EQ(matched, (std::vector<uint32_t>{600, 640, 700}));
}

TEST(PerfProcesses, ListsAtMostTheLimit)
{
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
        EXPECT_EQ(listed->back(), std::make_pair(254u, std::string("p253")));
    }
}

TEST(PerfProcesses, NeedsTheCounterItIsAskedFor)
{
    const Block block = BuildBlock(GoodLayout());
    EXPECT_EQ(List(block.bytes, block.bytes.size(), 785), std::nullopt);
    EXPECT_EQ(List(block.bytes, block.bytes.size(), CreatingProcessId)->front(),
              std::make_pair(CreatingProcessId * 1000, std::string("System")));
}

TEST(PerfProcesses, NameEndsAtItsLengthEvenWithoutItsNul)
{
    struct {
        uint32_t nameLength;
        const char* name;
    } const cases[] = {{0, ""}, {4, "Sy"}, {5, "Sy"}, {12, "System"}, {0xffffffffu, "System"}};
    for (const auto& c : cases) {
        Block block = BuildBlock(GoodLayout());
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
    const uint32_t idEnd = CounterPlace(1) + 4;
    for (size_t cut = 0; cut <= block.bytes.size(); ++cut) {
        const Listing listed = List(block.bytes, cut);
        if (cut < 8) {
            EXPECT_EQ(listed, std::nullopt) << cut;
            continue;
        }
        ASSERT_TRUE(listed) << cut;
        size_t complete = 0;
        while (complete < block.counterBlocks.size() && block.counterBlocks[complete] + idEnd <= cut)
            ++complete;
        ASSERT_EQ(listed->size(), complete) << cut;
        EXPECT_TRUE(std::equal(listed->begin(), listed->end(), GoodListing.begin())) << cut;
    }
}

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
    const std::vector<std::pair<uint32_t, std::string>> expected(GoodListing.begin(),
                                                                GoodListing.begin() + *GetParam().listed);
    EXPECT_EQ(*listed, expected) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Perf, ChangedBlockCases,
    testing::Values(
        BlockChange{"signature not PERF", [](Block& b) { b.bytes[6] = 'X'; }, std::nullopt},
        BlockChange{"signature in 8-bit characters", [](Block& b) { std::copy_n("PERFPERF", 8, b.bytes.begin()); },
                    std::nullopt},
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
    const char* path;
    std::optional<std::string> target;
};

class TargetNameCases : public testing::TestWithParam<TargetCase> {};

TEST_P(TargetNameCases, IsTheUpperCaseFileNameWithoutExtension)
{
    EXPECT_EQ(PerfTargetName(GetParam().path), GetParam().target) << GetParam().path;
}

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
