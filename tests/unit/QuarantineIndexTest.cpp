/*
 * Tests the quarantine index text. WriteQuarantineIndex turns a QuarantineRun into a header line,
 * a run line and one line per entry, each ending in a sum field. ReadQuarantineIndex parses that
 * text into a QuarantineIndexReading that records whether the header and run line were read,
 * counts damaged lines, and keeps every entry it could read. FileEntry, ValueEntry, KeyEntry and
 * SampleRun supply one entry of each kind with text and numbers hard to encode. The tests
 * round-trip the run, pin exact bytes, cut or flip the text, and hand-build checksummed lines with
 * QuarantineChecksum to check which field contents the reader refuses.
 */
#include <gtest/gtest.h>

#include <string>

#include "system/QuarantineIndex.h"

namespace {

QuarantineEntry FileEntry()
{
    QuarantineEntry entry;
    entry.sequence = 1;
    entry.kind = QuarantineKind::File;
    entry.removal = RemovalState::Removed;
    // The path holds '%' and '=' plus a two-byte UTF-8 letter, so the writer must escape them and
    // the reader restore them exactly.
    entry.path = "C:\\Program Files\\x%y=z\\caf\xc3\xa9.exe";
    entry.attributes = 0x23;
    // Times at the extremes, all ones and zero, check that full 64-bit values survive the round
    // trip.
    entry.created = 0x01D0000000000001;
    entry.accessed = 0xFFFFFFFFFFFFFFFF;
    entry.written = 0;
    entry.size = 7199;
    entry.checksum = 0xDEADBEEF;
    entry.stored = "0001.qtn";
    return entry;
}

QuarantineEntry ValueEntry()
{
    QuarantineEntry entry;
    entry.sequence = 2;
    entry.kind = QuarantineKind::Value;
    entry.root = "HKLM";
    entry.key = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    // An empty value name, a type with high bits set, and data holding NUL, 0xFF, CR and LF.
    entry.value = {"", 0xFFFF0000, {0, 1, 0xFF, '\r', '\n'}};
    return entry;
}

QuarantineEntry KeyEntry()
{
    QuarantineEntry entry;
    entry.sequence = 3;
    entry.kind = QuarantineKind::Key;
    entry.removal = RemovalState::Pending;
    entry.root = "HKLM";
    entry.key = "SYSTEM\\ControlSet002\\Services\\svc host";
    entry.view = QuarantineView::SixtyFourBit;
    // The "" subkey is the key itself with two values; an empty subkey and a subkey name with a
    // space follow, its one value having a tab in its name and no data.
    entry.subtree = {{"", {{"ImagePath", 2, {'c', 0}}, {"Type", 4, {16, 0, 0, 0}}}},
                     {"Enum", {}},
                     {"Enum\\Sub key", {{"odd name\twith tab", 0, {}}}}};
    return entry;
}

QuarantineRun SampleRun()
{
    // A fourth entry whose copy was not kept, so it has no stored name but carries a note.
    QuarantineEntry notKept = FileEntry();
    notKept.sequence = 4;
    notKept.copy = CopyState::NotKept;
    notKept.removal = RemovalState::AtRestart;
    notKept.note = "cannot read: sharing violation";
    notKept.stored.clear();
    // The time holds a space, which the writer must escape.
    return {"20261213-064349-2", "2026-12-13 06:43:49", "tidorcmd", "PC 1", {FileEntry(), ValueEntry(), KeyEntry(), notKept}};
}

// Fields are compared one at a time so a failure names the field that differs; entries rely on
// their operator==.
void ExpectSameRun(const QuarantineRun& a, const QuarantineRun& b)
{
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.time, b.time);
    EXPECT_EQ(a.program, b.program);
    EXPECT_EQ(a.computer, b.computer);
    ASSERT_EQ(a.entries.size(), b.entries.size());
    for (size_t i = 0; i < a.entries.size(); ++i)
        EXPECT_TRUE(a.entries[i] == b.entries[i]) << "entry " << i;
}

// The line after the first `n` lines' ends: where a cut or a change lands.
size_t LineStart(const std::string& text, int n)
{
    // n = 0 gives 0, and each step moves just past the next '\n', so LineStart(text, 2) is where
    // the first entry line begins.
    size_t at = 0;
    for (int i = 0; i < n; ++i)
        at = text.find('\n', at) + 1;
    return at;
}

TEST(QuarantineIndex, RoundTripsEveryKindAndAwkwardText)
{
    const QuarantineRun run = SampleRun();
    const std::string text = WriteQuarantineIndex(run);
    const QuarantineIndexReading reading = ReadQuarantineIndex(text);
    EXPECT_FALSE(reading.Damaged());
    ExpectSameRun(reading.run, run);
    // Line feeds alone read the same.
    std::string unix;
    // Dropping every CR turns CRLF ends into bare LF, which the reader must accept without damage.
    for (const char c : text) {
        if (c != '\r')
            unix += c;
    }
    EXPECT_FALSE(ReadQuarantineIndex(unix).Damaged());
}

// The format other tools read: pinned byte for byte, sums included.
TEST(QuarantineIndex, WritesTheDocumentedLines)
{
    // The exact text of a one-entry run: the space in the time is written as %20, data as hex
    // bytes ("6100" for 'a', 0), and every line ends with its own sum.
    QuarantineRun run{"20261213-064349", "2026-12-13 06:43:49", "tidor", "PC1", {ValueEntry()}};
    run.entries[0].value = {"svc", 1, {'a', 0}};
    EXPECT_EQ(WriteQuarantineIndex(run),
              "tidor-quarantine version=1 sum=068D0E6D\r\n"
              "run id=20261213-064349 time=2026-12-13%2006:43:49 program=tidor computer=PC1 sum=EC4371DF\r\n"
              "entry seq=2 kind=value copy=kept removal=pending root=HKLM "
              "key=Software\\Microsoft\\Windows\\CurrentVersion\\Run name=svc type=1 data=6100 sum=7D7D3791\r\n");
    // A view is written only when set, as view=32 between key and name.
    run.entries[0].view = QuarantineView::ThirtyTwoBit;
    EXPECT_NE(WriteQuarantineIndex(run).find(" key=Software\\Microsoft\\Windows\\CurrentVersion\\Run view=32 name=svc "),
              std::string::npos);
}

TEST(QuarantineIndex, ChecksumIsCrc32PieceByPiece)
{
    const std::string digits = "123456789";
    // 0xCBF43926 is the standard CRC-32 check value for "123456789".
    EXPECT_EQ(QuarantineChecksum(digits.data(), digits.size()), 0xCBF43926u);
    // Passing the first sum as the third argument continues it, so summing 4 bytes and then 5
    // gives the same result.
    EXPECT_EQ(QuarantineChecksum(digits.data() + 4, 5, QuarantineChecksum(digits.data(), 4)), 0xCBF43926u);
    // No bytes give a sum of 0, even with a null pointer.
    EXPECT_EQ(QuarantineChecksum(nullptr, 0), 0u);
}

TEST(QuarantineIndex, DamagedLinesAreCountedAndTheRestRead)
{
    const QuarantineRun run = SampleRun();
    const std::string text = WriteQuarantineIndex(run);

    struct Case {
        const char* name;
        std::string text;
        bool header, runLine;
        size_t damaged;
        std::vector<unsigned> sequences;
    };
    // LineStart(text, 3) begins the fourth line, the value entry's; flipping one bit there breaks
    // its sum, so only that entry is lost.
    std::string changed = text;
    changed[LineStart(text, 3) + 20] ^= 0x01; // inside the value entry
    std::string unknownWord = text;
    // A line of no known kind is inserted after the run line; it counts as damaged while every
    // entry is still read.
    unknownWord.insert(LineStart(text, 2), "what is this\r\n");
    // Removing the last 9 bytes leaves the last line's sum incomplete. Cutting at a line end loses
    // whole entries without damage. A lost header or run line clears its flag but keeps the
    // entries. The binary text has two line ends and gives two damaged lines.
    const Case cases[] = {
        {"Whole", text, true, true, 0, {1, 2, 3, 4}},
        {"OneByteChanged", changed, true, true, 1, {1, 3, 4}},
        {"CutInsideTheLastLine", text.substr(0, text.size() - 9), true, true, 1, {1, 2, 3}},
        {"CutAtALineEnd", text.substr(0, LineStart(text, 4)), true, true, 0, {1, 2}},
        {"HeaderLost", text.substr(LineStart(text, 1)), false, true, 0, {1, 2, 3, 4}},
        {"NothingButTheEntries", text.substr(LineStart(text, 2)), false, false, 0, {1, 2, 3, 4}},
        {"ALineOfNoKind", unknownWord, true, true, 1, {1, 2, 3, 4}},
        {"Empty", "", false, false, 0, {}},
        {"Binary", std::string("\0\xff\n\r\n=%%", 8), false, false, 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QuarantineIndexReading reading = ReadQuarantineIndex(c.text);
        EXPECT_EQ(reading.headerRead, c.header);
        EXPECT_EQ(reading.runRead, c.runLine);
        EXPECT_EQ(reading.damagedLines, c.damaged);
        // Damaged() is true whenever the header or run line was not read, so even empty text
        // counts as damaged.
        EXPECT_EQ(reading.Damaged(), !c.header || !c.runLine || c.damaged != 0);
        std::vector<unsigned> sequences;
        for (const QuarantineEntry& entry : reading.run.entries)
            sequences.push_back(entry.sequence);
        EXPECT_EQ(sequences, c.sequences);
    }
}

// Lines whose sums hold but whose fields say something impossible, made as
// a writer other than ours might make them.
TEST(QuarantineIndex, EntriesThatMakeNoSenseAreDamaged)
{
    // Builds an entry line whose sum is right: eight upper-case hex digits of the CRC over "entry
    // " plus the fields, so any rejection comes from what the fields say.
    const auto line = [](const std::string& fields) {
        const std::string body = "entry " + fields;
        char sum[9];
        std::snprintf(sum, sizeof sum, "%08X", QuarantineChecksum(body.data(), body.size()));
        return body + " sum=" + sum + "\r\n";
    };
    // The header and run line of an empty run, the first two lines of its text.
    const std::string header = WriteQuarantineIndex({}).substr(0, LineStart(WriteQuarantineIndex({}), 2));
    // Refused here: a missing or zero seq; a kept copy with no stored name, one outside the folder
    // or not ending in .qtn; an unknown removal word; a missing path or root. Also refused: a
    // negative or over-long number, a cut or non-hex escape, odd-length hex data, an unknown view,
    // sub in a value entry, a key entry whose value or type comes before a sub or whose first sub
    // is not the key itself, name before kind, two kinds, and an empty or nameless field.
    const char* const bad[] = {
        "kind=file copy=kept removal=removed path=C:\\a stored=0001.qtn",                    // no seq
        "seq=0 kind=file copy=kept removal=removed path=C:\\a stored=0001.qtn",             // seq 0
        "seq=1 kind=file copy=kept removal=removed path=C:\\a",                             // kept, no copy
        "seq=1 kind=file copy=kept removal=removed path=C:\\a stored=..\\..\\x.qtn",        // copy outside
        "seq=1 kind=file copy=kept removal=removed path=C:\\a stored=0001.exe",             // not a copy name
        "seq=1 kind=file copy=kept removal=gone path=C:\\a stored=0001.qtn",                // unknown state
        "seq=1 kind=file copy=kept removal=removed stored=0001.qtn",                        // no path
        "seq=1 kind=file copy=kept removal=removed path=C:\\a stored=0001.qtn size=-1",     // bad number
        "seq=1 kind=file copy=kept removal=removed path=C:\\a stored=0001.qtn size=99999999999999999999",
        "seq=1 kind=file copy=kept removal=removed path=C:\\a stored=0001.qtn created=12345678901234567",
        "seq=1 kind=file copy=kept removal=removed path=C:\\a%2 stored=0001.qtn",           // cut escape
        "seq=1 kind=file copy=kept removal=removed path=C:\\a%zz stored=0001.qtn",          // bad escape
        "seq=1 kind=value copy=kept removal=removed root=HKLM key=k name=v type=1 data=ABC", // odd hex
        "seq=1 kind=value copy=kept removal=removed key=k name=v type=1 data=00",            // no root
        "seq=1 kind=value copy=kept removal=removed root=HKLM key=k view=16 name=v type=1",  // unknown view
        "seq=1 kind=value copy=kept removal=removed root=HKLM key=k sub= name=v",            // sub in a value
        "seq=1 kind=key copy=kept removal=removed root=HKLM key=k name=v",                  // value before sub
        "seq=1 kind=key copy=kept removal=removed root=HKLM key=k sub=a",                   // key itself missing
        "seq=1 kind=key copy=kept removal=removed root=HKLM key=k sub= type=4",             // type before name
        "seq=1 name=v kind=value copy=kept removal=removed root=HKLM key=k",                // name before kind
        "seq=1 kind=file kind=value copy=kept removal=removed root=HKLM key=k",             // two kinds
        "seq=1 kind=file copy=kept removal=removed  path=C:\\a stored=0001.qtn",            // empty field
        "seq=1 kind=file copy=kept removal=removed =x path=C:\\a stored=0001.qtn",          // nameless field
    };
    for (const char* fields : bad) {
        SCOPED_TRACE(fields);
        const QuarantineIndexReading reading = ReadQuarantineIndex(header + line(fields));
        // Each bad line alone counts as one damaged line and adds no entry.
        EXPECT_EQ(reading.damagedLines, 1u);
        EXPECT_TRUE(reading.run.entries.empty());
    }

    // Fields of no known name are passed over, and fields of another kind's
    // entry dropped; a later line for the same entry replaces the earlier.
    const QuarantineIndexReading reading =
        ReadQuarantineIndex(header + line("seq=7 kind=value copy=kept removal=pending root=HKCU key=k name=a "
                                          "type=1 data=00 path=C:\\x future=1") +
                            line("seq=7 kind=value copy=kept removal=removed root=HKCU key=k name=b type=4 data="));
    EXPECT_EQ(reading.damagedLines, 0u);
    ASSERT_EQ(reading.run.entries.size(), 1u);
    EXPECT_EQ(reading.run.entries[0].removal, RemovalState::Removed);
    EXPECT_EQ(reading.run.entries[0].value.name, "b");
    EXPECT_TRUE(reading.run.entries[0].value.data.empty());
    EXPECT_TRUE(reading.run.entries[0].path.empty());
}

TEST(QuarantineIndex, FindsEntriesBySequence)
{
    QuarantineRun run = SampleRun();
    // Entries are found by their sequence number, and an absent number gives nullptr.
    ASSERT_NE(FindQuarantineEntry(run, 3), nullptr);
    EXPECT_EQ(FindQuarantineEntry(run, 3)->kind, QuarantineKind::Key);
    EXPECT_EQ(FindQuarantineEntry(run, 9), nullptr);
    EXPECT_STREQ(QuarantineKindWord(QuarantineKind::Value), "value");
    EXPECT_STREQ(RemovalStateWord(RemovalState::AtRestart), "at-restart");
}

} // namespace
