/*
 * Tests the encoded-mail check, which reads the first five bytes of a file for a case-blind
 * "begin" and then one 4096-byte buffer from the file's head or tail. It takes white space out of
 * that buffer and looks for a record's pattern, either anywhere or at a fixed position. Length,
 * place and size tests can reject a record with no further read. CountingSource and HugeSource
 * stand in for files so the reads made and the size arithmetic can be checked, while Matches
 * serves ordinary texts from memory. Helpers build texts of known layout and records that differ
 * from the table's in one field; the raw table, the descrambled record and the mail forge are
 * tested too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/EncodedMail.h"
#include "tools/forge/MailForge.h"

namespace {

// The six bytes the search drops: tab, LF, VT, FF, CR and space; the separator cases below show
// that backspace, 0x0E, 0x1F and 0xA0 are kept.
constexpr char WhiteSpace[] = "\t\n\v\f\r ";

std::string Pattern()
{
    const uint8_t* pattern = MailRecord().pattern;
    return std::string(pattern, pattern + MailPatternLength);
}

bool IsWhiteSpace(char c)
{
    // The NUL test is needed because strchr also finds the string's terminator, which would
    // otherwise make '\0' count as white space.
    return c != '\0' && std::strchr(WhiteSpace, c) != nullptr;
}

std::string Stripped(std::string text)
{
    text.erase(std::remove_if(text.begin(), text.end(), IsWhiteSpace), text.end());
    return text;
}

// The raw offset of the byte that lands at `index` once white space is out.
size_t RawOffset(const std::string& text, size_t index)
{
    // index must be below the count of non-white bytes in text. Each non-white byte bumps kept,
    // and the loop returns at the one whose count equals index, so white space before it adds to
    // the offset.
    size_t offset = 0;
    for (size_t kept = 0;; ++offset) {
        if (!IsWhiteSpace(text[offset]) && kept++ == index)
            return offset;
    }
}

// Serves a text and records every read that reaches it; reads after the
// first `goodReads` fail.
class CountingSource final : public ByteSource {
public:
    // goodReads defaults to SIZE_MAX, so by default no read fails.
    explicit CountingSource(std::string text, size_t goodReads = SIZE_MAX)
        : text_(std::move(text)), goodReads_(goodReads) {}
    uint64_t Size() const override { return text_.size(); }
    bool ReadAt(uint64_t offset, void* destination, size_t count) override
    {
        // The read is recorded before the check, so a failed read is counted as well; with
        // goodReads 1 the first read succeeds and the second, with Reads.size() at 2 > 1, fails.
        Reads.emplace_back(offset, count);
        if (Reads.size() > goodReads_)
            return false;
        std::memcpy(destination, text_.data() + offset, count);
        return true;
    }
    std::vector<std::pair<uint64_t, size_t>> Reads;

private:
    std::string text_;
    size_t goodReads_;
};

// The default record is the descrambled table record from MailRecord.
bool Matches(const std::string& text, const MailSignatureRecord& record = MailRecord())
{
    MemoryByteSource source(text.data(), text.size());
    ByteReader reader(source);
    return MatchesEncodedMail(reader, record);
}

MailSignatureRecord WithWhere(int16_t where)
{
    MailSignatureRecord record = MailRecord();
    record.where = where;
    return record;
}

// A record that compares `pattern` at a fixed position, with no size test.
MailSignatureRecord FixedRecord(const std::string& pattern, int16_t where, int16_t position)
{
    MailSignatureRecord record = MailRecord();
    // Zeroing first leaves every byte past the given pattern at 0, so a length longer than the
    // pattern compares those zeros. pattern must fit in record.pattern.
    std::memset(record.pattern, 0, sizeof record.pattern);
    std::memcpy(record.pattern, pattern.data(), pattern.size());
    record.length = static_cast<uint16_t>(pattern.size());
    // searchMode 0 is the fixed-position search; MailSkips switches the same record to
    // MailSearchAnywhere.
    record.searchMode = 0;
    record.where = where;
    record.position = position;
    return record;
}

// `length` bytes of "begin" and lines of 61 lower-case letters ended by
// CR LF; the pattern never holds lower-case letters, so it cannot occur in
// them by chance.
std::string Lines(size_t length)
{
    std::string text = "begin 644 file.dat\r\n";
    for (char letter = 'a'; text.size() < length; letter = letter == 'z' ? 'a' : letter + 1)
        text += std::string(61, letter) + "\r\n";
    text.resize(length);
    return text;
}

std::string Put(std::string text, size_t offset, const std::string& bytes)
{
    // Overwrites in place, so the length stays the same while offset plus bytes.size() lies within
    // text.
    text.replace(offset, bytes.size(), bytes);
    return text;
}

TEST(MailTable, StoresTheRecordByteForByte)
{
    // Assembles little-endian fields from the first entry's raw bytes at fixed offsets, so the
    // struct's layout is pinned as well as its values.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&MailSignatureTable[0]);
    auto load = [bytes](size_t offset, size_t width) {
        uint32_t value = 0;
        for (size_t i = width; i-- > 0;)
            value = value << 8 | bytes[offset + i];
        return value;
    };
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes)), "W32/Nyxem.Worm");
    // The name is followed by zeros up to MailNameLength.
    for (size_t i = std::strlen("W32/Nyxem.Worm"); i < MailNameLength; ++i)
        EXPECT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(load(25, 4), 134042u);
    EXPECT_EQ(load(29, 2), 1888u);
    EXPECT_EQ(load(31, 2), 100u);
    EXPECT_EQ(load(33, 2), 0u);
    EXPECT_EQ(load(135, 2), 1u);
    EXPECT_EQ(load(137, 2), 4u);
    EXPECT_EQ(load(139, 2), 18u);
    for (size_t i = 141; i < 170; ++i)
        EXPECT_EQ(bytes[i], 0) << i;
}

TEST(MailTable, RecordDescramblesThePatternOnly)
{
    const MailSignatureRecord& stored = MailSignatureTable[0];
    const MailSignatureRecord& record = MailRecord();
    // MailRecord hands back the same object on every call.
    EXPECT_EQ(&record, &MailRecord());
    for (size_t i = 0; i < MailPatternLength; ++i) {
        EXPECT_EQ(record.pattern[i], stored.pattern[i] ^ MailPatternKey) << i;
        // The uuencode alphabet with '`' for zero: printable, no blank.
        EXPECT_GE(record.pattern[i], '!') << i;
        EXPECT_LE(record.pattern[i], '`') << i;
    }
    // Every byte before the pattern, and from searchMode to the struct's end, equals the stored
    // one, so descrambling touches the pattern alone.
    EXPECT_EQ(std::memcmp(&record, &stored, offsetof(MailSignatureRecord, pattern)), 0);
    const size_t rest = offsetof(MailSignatureRecord, searchMode);
    EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(&record) + rest,
                          reinterpret_cast<const char*>(&stored) + rest, sizeof record - rest),
              0);
}

struct MagicCase {
    const char* start;
    bool matches;
};

class MailMagic : public testing::TestWithParam<MagicCase> {};

TEST_P(MailMagic, IgnoresCaseAndNothingElse)
{
    // All after the magic word is a matching mail, so the result hangs on the first five bytes:
    // "begin\x80" matches because only five are compared, and " begin" fails because the word must
    // start at offset 0.
    const std::string text = GetParam().start + std::string(" 644 a.dat\r\n") + Pattern() + "\r\nend\r\n";
    EXPECT_EQ(Matches(text), GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P(Cases, MailMagic,
                         testing::Values(MagicCase{"begin", true}, MagicCase{"BEGIN", true},
                                         MagicCase{"bEgIn", true}, MagicCase{" begin", false},
                                         MagicCase{"bigin", false}, MagicCase{"begi", false},
                                         MagicCase{"begin\x80", true}, MagicCase{"b\x85gin", false}));

TEST(MailReads, AFileNotStartingWithBeginIsReadNoFurther)
{
    // Including a NUL first byte; each case costs only the five-byte read at offset 0.
    for (const std::string& start : {std::string("Begun"), std::string("xbegin"), std::string("\0egin", 5)}) {
        CountingSource source(start + " 644 a.dat\r\n" + Pattern() + "\r\nend\r\n");
        ByteReader reader(source);
        EXPECT_FALSE(MatchesEncodedMail(reader, MailRecord())) << start;
        EXPECT_EQ(source.Reads, (std::vector<std::pair<uint64_t, size_t>>{{0, 5}})) << start;
    }
}

TEST(MailReads, ReadsOnlyTheBufferTheRecordLooksIn)
{
    const size_t length = 10000;
    const std::string text = ForgeEncodedMail(true, length);
    for (const int16_t where : {MailWhereHead, MailWhereTail}) {
        CountingSource source(text);
        ByteReader reader(source);
        EXPECT_EQ(MatchesEncodedMail(reader, WithWhere(where)), where == MailWhereHead);
        // For the 10000-byte file the tail buffer starts at 10000 − 4096 = 5904; the forged
        // pattern lies near the start, so only the head matches.
        const uint64_t offset = where == MailWhereHead ? 0 : length - MailBufferLength;
        EXPECT_EQ(source.Reads, (std::vector<std::pair<uint64_t, size_t>>{{0, 5}, {offset, MailBufferLength}}));
    }
}

// A record that cannot match is told from the file's length alone.
TEST(MailReads, ARecordThatCannotMatchCostsNoFurtherRead)
{
    const size_t length = 3000;
    // Each record differs from the table's in one field that rules out a match. The fields are an
    // empty length, a length past the pattern array, 20 bytes against an 11-byte file, an exact
    // size the 3000-byte file lacks, a tolerant size 4096 away, and an unknown place.
    std::vector<MailSignatureRecord> records(6, MailRecord());
    records[0].length = 0;
    records[1].length = MailPatternLength + 1;
    records[2].length = 20;
    records[3].sizeMode = MailSizeExact;
    records[4].sizeMode = MailSizeTolerant;
    records[4].size = static_cast<int32_t>(length + MailBufferLength);
    records[5].where = 2;
    for (size_t i = 0; i < records.size(); ++i) {
        // Record 2 looks for more bytes than the short file holds.
        CountingSource source(i == 2 ? std::string("begin 644\r\n") : ForgeEncodedMail(true, length));
        ByteReader reader(source);
        EXPECT_FALSE(MatchesEncodedMail(reader, records[i])) << i;
        EXPECT_EQ(source.Reads, (std::vector<std::pair<uint64_t, size_t>>{{0, 5}})) << i;
    }
}

TEST(MailReads, AFailedReadMeansClean)
{
    for (const size_t length : {size_t{3000}, size_t{10000}}) {
        // With goodReads 1 the magic read succeeds and the buffer read fails; exactly two reads
        // show there is no retry.
        CountingSource source(ForgeEncodedMail(true, length), 1);
        ByteReader reader(source);
        EXPECT_FALSE(MatchesEncodedMail(reader, MailRecord())) << length;
        EXPECT_EQ(source.Reads.size(), 2u) << length;
    }
}

struct SeparatorCase {
    const char* separator;
    bool matches;
};

class MailWhiteSpace : public testing::TestWithParam<SeparatorCase> {};

TEST_P(MailWhiteSpace, IsTakenOutBeforeTheSearch)
{
    const std::string pattern = Pattern();
    std::string text = "begin 644 a.dat\r\n";
    // The 100-byte pattern is cut into five 20-byte pieces, each followed by the separator; a
    // separator that is not white space stays between the pieces and breaks the pattern.
    for (size_t i = 0; i < pattern.size(); i += 20)
        text += pattern.substr(i, 20) + GetParam().separator;
    EXPECT_EQ(Matches(text + "end\r\n"), GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P(Cases, MailWhiteSpace,
                         testing::Values(SeparatorCase{"", true}, SeparatorCase{" ", true},
                                         SeparatorCase{"\r\n", true}, SeparatorCase{"\t", true},
                                         SeparatorCase{"\v", true}, SeparatorCase{"\f", true},
                                         SeparatorCase{"\r\n  \t \n", true}, SeparatorCase{"\b", false},
                                         SeparatorCase{"\x0e", false}, SeparatorCase{"\x1f", false},
                                         SeparatorCase{"\xa0", false}));

struct PlaceCase {
    size_t fileLength;
    size_t patternAt; // raw offset of the pattern's first byte
    bool inHead;
    bool inTail;
};

class MailSearch : public testing::TestWithParam<PlaceCase> {};

TEST_P(MailSearch, LooksInTheHeadOrTheTail)
{
    const PlaceCase& place = GetParam();
    // Lines holds only lower-case letters, so any match comes from the placed pattern. A 100-byte
    // pattern at 3996 ends at byte 4096, the head's last, while one at 3997 runs past it. In a
    // 10000-byte file the tail begins at 5904.
    const std::string text = Put(Lines(place.fileLength), place.patternAt, Pattern());
    EXPECT_EQ(Matches(text, WithWhere(MailWhereHead)), place.inHead);
    EXPECT_EQ(Matches(text, WithWhere(MailWhereTail)), place.inTail);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MailSearch,
    testing::Values(
        // Shorter than a buffer: the whole file is both head and tail.
        PlaceCase{300, 30, true, true}, PlaceCase{300, 200, true, true}, PlaceCase{4095, 3995, true, true},
        PlaceCase{4096, 30, true, true}, PlaceCase{4096, 3996, true, true},
        // Longer: the first and the last 4096 bytes only.
        PlaceCase{10000, 30, true, false}, PlaceCase{10000, 3996, true, false},
        PlaceCase{10000, 3997, false, false}, PlaceCase{10000, 5000, false, false},
        PlaceCase{10000, 5903, false, false}, PlaceCase{10000, 5904, false, true},
        PlaceCase{10000, 9900, false, true}, PlaceCase{8192, 4096, false, true},
        PlaceCase{8192, 3996, true, false}));

TEST(MailSearch, ComparesOnlyTheRecordsLength)
{
    const std::string text = ForgeEncodedMail(true, 1000);
    MailSignatureRecord record = MailRecord();
    record.length = 50;
    // Byte 50 is the first past the 50 compared, so flipping it changes nothing; byte 49 is the
    // last compared.
    record.pattern[50] ^= 1;
    EXPECT_TRUE(Matches(text, record));
    record.pattern[49] ^= 1;
    EXPECT_FALSE(Matches(text, record));
}

TEST(MailSearch, AnUnknownPlaceNeverMatches)
{
    const std::string text = ForgeEncodedMail(true, 1000);
    EXPECT_TRUE(Matches(text, WithWhere(MailWhereHead)));
    // Only MailWhereHead and MailWhereTail name places; 2 and -1 do not.
    EXPECT_FALSE(Matches(text, WithWhere(2)));
    EXPECT_FALSE(Matches(text, WithWhere(-1)));
}

struct FixedCase {
    int16_t where;
    int position; // from the start of the stripped head, or back from the end of the stripped tail
    size_t from;  // where the record's pattern is taken from in the stripped text
    bool matches;
};

class MailFixedPosition : public testing::TestWithParam<FixedCase> {};

// A short file whose stripped text is `Body`: head and tail are the same.
const std::string Body = "begin644a.dat" + std::string(100, 'q') + "0123456789" + std::string(87, 'r');
// 13 + 100 + 10 + 87 bytes, with "0123456789" starting at stripped offset 113.
constexpr int BodyLength = 210;
constexpr size_t FixedLength = 10;

TEST_P(MailFixedPosition, ComparesWhereTheRecordSays)
{
    ASSERT_EQ(Body.size(), size_t{BodyLength});
    std::string text;
    // Tab and space-CR-LF alternate between seven-byte pieces, so raw offsets drift from Body's
    // while the stripped text is Body itself.
    for (size_t i = 0; i < Body.size(); i += 7)
        text += Body.substr(i, 7) + (i % 2 ? " \r\n" : "\t");
    const FixedCase& fixed = GetParam();
    const MailSignatureRecord record =
        FixedRecord(Body.substr(fixed.from, FixedLength), fixed.where, static_cast<int16_t>(fixed.position));
    EXPECT_EQ(Matches(text, record), fixed.matches);
}

// Head positions count from the stripped start: 113 finds the digits, 200 is the last start that
// fits ten bytes in 210, and -1 or INT16_MAX never match. Tail positions count back from the end,
// so the compared bytes start at 210 minus the position: 97 gives 113 and 10 the last ten bytes,
// while 0, 211 and negatives never match.
INSTANTIATE_TEST_SUITE_P(Cases, MailFixedPosition,
                         testing::Values(FixedCase{MailWhereHead, 0, 0, true},
                                         FixedCase{MailWhereHead, 113, 113, true},
                                         FixedCase{MailWhereHead, 112, 113, false},
                                         FixedCase{MailWhereHead, 114, 113, false},
                                         FixedCase{MailWhereHead, BodyLength - 10, 200, true},
                                         FixedCase{MailWhereHead, BodyLength - 9, 200, false},
                                         FixedCase{MailWhereHead, BodyLength, 200, false},
                                         FixedCase{MailWhereHead, -1, 0, false},
                                         FixedCase{MailWhereHead, INT16_MAX, 0, false},
                                         FixedCase{MailWhereTail, BodyLength, 0, true},
                                         FixedCase{MailWhereTail, BodyLength - 113, 113, true},
                                         FixedCase{MailWhereTail, BodyLength - 112, 113, false},
                                         FixedCase{MailWhereTail, 10, 200, true},
                                         FixedCase{MailWhereTail, 9, 200, false},
                                         FixedCase{MailWhereTail, 0, 200, false},
                                         FixedCase{MailWhereTail, BodyLength + 1, 0, false},
                                         FixedCase{MailWhereTail, -1, 0, false},
                                         FixedCase{MailWhereTail, INT16_MIN, 0, false}));

TEST(MailFixedPosition, CountsInTheStrippedHeadAndTailOfALongFile)
{
    const std::string pattern = Pattern();
    MailSignatureRecord record = MailRecord();
    record.searchMode = 0;

    // The table's position 1888, counted in the head without white space.
    const std::string head = Lines(10000);
    // The stripped header "begin644file.dat" is 16 bytes, and 1888 − 16 = 1872 = 30 × 61 + 42. The
    // raw offset is therefore 20 + 30 × 63 + 42 = 1952, and a count over raw bytes would land 64
    // bytes early.
    const size_t rawAt = RawOffset(head, 1888);
    ASSERT_GT(rawAt, 1888u + 60);
    EXPECT_TRUE(Matches(Put(head, rawAt, pattern), record));
    EXPECT_FALSE(Matches(Put(head, RawOffset(head, 1887), pattern), record));
    EXPECT_FALSE(Matches(Put(head, RawOffset(head, 1889), pattern), record));

    // Back from the end of the tail without white space.
    record.where = MailWhereTail;
    // The pattern sits 700 bytes before the end, inside the 4096-byte tail. Its position is the
    // stripped tail's length minus where it starts, and one off either way fails.
    const std::string text = Put(Lines(10000), 10000 - 700, pattern);
    const std::string tail = Stripped(text.substr(10000 - MailBufferLength));
    const size_t found = tail.find(pattern);
    ASSERT_NE(found, std::string::npos);
    const int16_t position = static_cast<int16_t>(tail.size() - found);
    for (const int16_t shift : {0, 1, -1}) {
        record.position = static_cast<int16_t>(position + shift);
        EXPECT_EQ(Matches(text, record), shift == 0) << shift;
    }
}

struct SizeCase {
    int16_t sizeMode;
    int64_t sizeMinusLength;
    bool passes;
};

class MailSizeModes : public testing::TestWithParam<SizeCase> {};

TEST_P(MailSizeModes, DecideOnTheFilesLength)
{
    const size_t length = 6000;
    const std::string text = ForgeEncodedMail(true, length);
    MailSignatureRecord record = MailRecord();
    record.sizeMode = GetParam().sizeMode;
    // size is set relative to the 6000-byte file. Exact wants no difference, and tolerant accepts
    // up to 4095 either way but refuses 4096. The three other mode values tried here pass whatever
    // the size.
    record.size = static_cast<int32_t>(length + GetParam().sizeMinusLength);
    EXPECT_EQ(Matches(text, record), GetParam().passes);
}

INSTANTIATE_TEST_SUITE_P(Cases, MailSizeModes,
                         testing::Values(SizeCase{MailSizeExact, 0, true}, SizeCase{MailSizeExact, 1, false},
                                         SizeCase{MailSizeExact, -1, false},
                                         SizeCase{MailSizeTolerant, 0, true},
                                         SizeCase{MailSizeTolerant, 4095, true},
                                         SizeCase{MailSizeTolerant, -4095, true},
                                         SizeCase{MailSizeTolerant, 4096, false},
                                         SizeCase{MailSizeTolerant, -4096, false},
                                         SizeCase{18, 128042, true}, SizeCase{0, -5999, true},
                                         SizeCase{15, 1, true}));

// A file of almost 2^64 bytes: "begin", then the pattern, then 'x'.
class HugeSource final : public ByteSource {
public:
    // Size is 2^64 − 1000; every byte past "begin" and the pattern reads as 'x', so any buffer can
    // be served without holding the file.
    uint64_t Size() const override { return UINT64_MAX - 999; }
    bool ReadAt(uint64_t offset, void* destination, size_t count) override
    {
        const std::string start = "begin" + Pattern();
        auto* bytes = static_cast<char*>(destination);
        for (size_t i = 0; i < count; ++i)
            bytes[i] = offset + i < start.size() ? start[offset + i] : 'x';
        return true;
    }
};

TEST(MailSizeModes, FilesBeyondAnyRecordSizeNeverWrapIntoRange)
{
    HugeSource source;
    ByteReader reader(source);
    MailSignatureRecord record = MailRecord();
    EXPECT_TRUE(MatchesEncodedMail(reader, record));
    // In unsigned 64-bit arithmetic 0 − (2^64 − 1000) wraps to 1000, under 4096, so a tolerant
    // test done that way would pass this file.
    record.size = 0;
    record.sizeMode = MailSizeTolerant;
    EXPECT_FALSE(MatchesEncodedMail(reader, record));
    record.sizeMode = MailSizeExact;
    // -1000 converted to unsigned 64 bits is 2^64 − 1000, exactly Size(), so an exact test after
    // such a conversion would pass.
    record.size = -1000;
    EXPECT_FALSE(MatchesEncodedMail(reader, record));
}

TEST(MailSkips, LengthsTheSearchCannotUse)
{
    const std::string text = "begin" + Pattern().substr(0, 20); // 25 bytes, head and tail alike
    MailSignatureRecord record = FixedRecord(text, MailWhereHead, 0);
    record.searchMode = MailSearchAnywhere;
    EXPECT_TRUE(Matches(text, record));
    record.length = 0;
    EXPECT_FALSE(Matches(text, record));
    // Byte 26 of the record's pattern is the zero FixedRecord left, past the 25-byte file.
    record.length = 26; // longer than the file, though its first 25 bytes are the file
    EXPECT_FALSE(Matches(text, record));

    const std::string forged = ForgeEncodedMail(true, 1000);
    record = MailRecord();
    record.length = MailPatternLength + 1;
    EXPECT_FALSE(Matches(forged, record));
}

TEST(MailSkips, EmptyAndTruncatedFiles)
{
    const std::string forged = ForgeEncodedMail(true, 1000);
    // The offset just past the pattern: its last ten bytes are found whole in the raw text, then
    // 10 is added.
    const size_t patternEnd = forged.find(Pattern().substr(90)) + 10;
    EXPECT_FALSE(Matches(""));
    EXPECT_FALSE(Matches("beg"));
    EXPECT_FALSE(Matches("begin"));
    // One byte short, the pattern's final byte is missing and no match is possible.
    EXPECT_FALSE(Matches(forged.substr(0, patternEnd - 1)));
    EXPECT_TRUE(Matches(forged.substr(0, patternEnd)));
}

class MailForgeLengths : public testing::TestWithParam<size_t> {};

TEST_P(MailForgeLengths, WritesLinesOfExactlyTheLength)
{
    const std::string pattern = Pattern();
    for (const bool carries : {true, false}) {
        const std::string text = ForgeEncodedMail(carries, GetParam());
        ASSERT_EQ(text.size(), GetParam()) << carries;
        EXPECT_EQ(text.rfind("begin 644 attachment.dat\r\n", 0), 0u);
        EXPECT_EQ(text.substr(text.size() - 5), "end\r\n");
        EXPECT_EQ(text.find(pattern), std::string::npos) << "the raw text must not hold the pattern whole";
        const std::string nearStart = Stripped(text.substr(0, 2000));
        EXPECT_EQ(nearStart.find(pattern) != std::string::npos, carries);
        EXPECT_EQ(Matches(text), carries);

        // Every line ends in CR LF; apart from the two pattern lines, each is
        // 1 to 61 characters of the uuencode alphabet.
        size_t start = text.find("\r\n") + 2;
        // The loop stops at the closing "end\r\n", the text's last five bytes.
        for (size_t line = 1; start < text.size() - 5; ++line) {
            const size_t end = text.find("\r\n", start);
            ASSERT_NE(end, std::string::npos);
            const std::string characters = text.substr(start, end - start);
            EXPECT_EQ(characters.find('\n'), std::string::npos) << line;
            if (line != 2 && line != 3) {
                EXPECT_GE(characters.size(), 1u) << line;
                EXPECT_LE(characters.size(), 61u) << line;
                for (const char c : characters)
                    EXPECT_TRUE(c >= '!' && c <= '`') << line << ": " << c;
            }
            start = end + 2;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, MailForgeLengths,
                         testing::Values(MailForgeMinimumLength, MailForgeMinimumLength + 1,
                                         MailForgeMinimumLength + 2, MailForgeMinimumLength + 61,
                                         MailForgeMinimumLength + 62, MailForgeMinimumLength + 63, size_t{2000},
                                         size_t{4095}, size_t{4096}, size_t{4097}, size_t{100000}));

TEST(MailForge, RefusesLengthsBelowItsMinimum)
{
    // Below the minimum the forge returns an empty string rather than a shorter file.
    EXPECT_EQ(ForgeEncodedMail(true, MailForgeMinimumLength - 1), "");
    EXPECT_EQ(ForgeEncodedMail(false, 0), "");
}

TEST(MailForge, WritesTheSameFileEveryTime)
{
    EXPECT_EQ(ForgeEncodedMail(true, 5000), ForgeEncodedMail(true, 5000));
    EXPECT_NE(ForgeEncodedMail(true, 5000), ForgeEncodedMail(false, 5000));
}

} // namespace
