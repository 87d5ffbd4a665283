#include "engine/EncodedMail.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/SignatureRecord.h"

static_assert(sizeof(MailSignatureRecord) == 170);
static_assert(offsetof(MailSignatureRecord, name) == 0);
static_assert(offsetof(MailSignatureRecord, size) == 25);
static_assert(offsetof(MailSignatureRecord, position) == 29);
static_assert(offsetof(MailSignatureRecord, length) == 31);
static_assert(offsetof(MailSignatureRecord, where) == 33);
static_assert(offsetof(MailSignatureRecord, pattern) == 35);
static_assert(offsetof(MailSignatureRecord, searchMode) == 135);
static_assert(offsetof(MailSignatureRecord, reserved1) == 137);
static_assert(offsetof(MailSignatureRecord, sizeMode) == 139);
static_assert(offsetof(MailSignatureRecord, reserved2) == 141);

namespace {

constexpr char MailMagic[] = "begin";
constexpr size_t MailMagicLength = sizeof MailMagic - 1;
// A difference of 4095 bytes passes the tolerant size mode, 4096 does not.
constexpr uint64_t MailSizeTolerance = 4096;

// Builds the record from readable source data at compile time; the pattern
// is written as 200 hex digits, and a malformed row does not compile.
template <size_t NameSize>
constexpr MailSignatureRecord MailRow(const char (&name)[NameSize], int32_t size, int16_t position,
                                      uint16_t length, int16_t where,
                                      const char (&pattern)[2 * MailPatternLength + 1],
                                      int16_t searchMode, int16_t reserved1, int16_t sizeMode)
{
    static_assert(NameSize <= MailNameLength, "name leaves no room for its NUL");
    MailSignatureRecord record{};
    for (size_t i = 0; i + 1 < NameSize; ++i)
        record.name[i] = name[i];
    record.size = size;
    record.position = position;
    record.length = length;
    record.where = where;
    for (size_t i = 0; i < MailPatternLength; ++i)
        record.pattern[i] = static_cast<uint8_t>(signature_row::HexDigit(pattern[2 * i]) << 4 |
                                                 signature_row::HexDigit(pattern[2 * i + 1]));
    record.searchMode = searchMode;
    record.reserved1 = reserved1;
    record.sizeMode = sizeMode;
    return record;
}

// 100 bytes of the uuencoded form of a text of our own, taken from the
// encoded stream with its line-length characters and line breaks dropped.
// They are stored exclusive-or MailPatternKey so that the program does not
// carry the plain pattern.
constexpr char ScrambledMailPattern[] =
    "10687264196c67741d686300186c6365156e030d"
    "15687314107d7278016e026c107d72681d6f6304"
    "107d727c146f630d156f036005687774016d6274"
    "056f630c127d7370017d72641d6c6774026f630c"
    "116e02691b7d710c1a6d1308116b6774026d6279";

bool IsWhiteSpace(uint8_t byte)
{
    return (byte >= '\t' && byte <= '\r') || byte == ' ';
}

// `count` bytes at `offset` with all white space taken out; false when the
// read fails.
bool ReadStripped(ByteReader& reader, uint64_t offset, size_t count, std::vector<uint8_t>& text)
{
    text.resize(count);
    if (!reader.Read(offset, text.data(), count))
        return false;
    text.erase(std::remove_if(text.begin(), text.end(), IsWhiteSpace), text.end());
    return true;
}

bool StartsWithMagic(ByteReader& reader)
{
    uint8_t start[MailMagicLength];
    if (!reader.Read(0, start, sizeof start))
        return false;
    for (size_t i = 0; i < MailMagicLength; ++i) {
        const uint8_t lower = start[i] >= 'A' && start[i] <= 'Z' ? static_cast<uint8_t>(start[i] - 'A' + 'a')
                                                                 : start[i];
        if (lower != static_cast<uint8_t>(MailMagic[i]))
            return false;
    }
    return true;
}

bool SizeTestPasses(const MailSignatureRecord& record, uint64_t fileLength)
{
    const int64_t expected = record.size;
    switch (record.sizeMode) {
    case MailSizeExact:
        return expected >= 0 && fileLength == static_cast<uint64_t>(expected);
    case MailSizeTolerant: {
        // Files far beyond any 32-bit size must not wrap into range.
        if (fileLength >= uint64_t{INT32_MAX} + MailSizeTolerance)
            return false;
        const int64_t difference = static_cast<int64_t>(fileLength) - expected;
        const uint64_t distance = static_cast<uint64_t>(difference < 0 ? -difference : difference);
        return distance < MailSizeTolerance;
    }
    default:
        return true;
    }
}

// Where the record's `length` bytes start inside `text` when compared at its
// fixed position, or false when they would not lie wholly inside it.
bool FixedStart(const MailSignatureRecord& record, size_t textLength, size_t& start)
{
    const int64_t position = record.position;
    if (position < 0 || position > static_cast<int64_t>(textLength))
        return false;
    start = record.where == MailWhereTail ? textLength - static_cast<size_t>(position)
                                          : static_cast<size_t>(position);
    return record.length <= textLength - start;
}

bool PatternIn(const std::vector<uint8_t>& text, const MailSignatureRecord& record)
{
    const uint8_t* pattern = record.pattern;
    if (record.searchMode == MailSearchAnywhere)
        return std::search(text.begin(), text.end(), pattern, pattern + record.length) != text.end();
    size_t start = 0;
    return FixedStart(record, text.size(), start) &&
           std::memcmp(text.data() + start, pattern, record.length) == 0;
}

} // namespace

constexpr MailSignatureRecord MailSignatureTable[1] = {
    MailRow("W32/Nyxem.Worm", 134042, 1888, 100, MailWhereHead, ScrambledMailPattern,
            MailSearchAnywhere, 4, 18),
};

const MailSignatureRecord& MailRecord()
{
    static const MailSignatureRecord record = [] {
        MailSignatureRecord plain = MailSignatureTable[0];
        for (uint8_t& byte : plain.pattern)
            byte ^= MailPatternKey;
        return plain;
    }();
    return record;
}

bool MatchesEncodedMail(ByteReader& reader, const MailSignatureRecord& record)
{
    if (!StartsWithMagic(reader))
        return false;

    // The record is checked before anything more is read: a record that
    // cannot match costs no further reads.
    const uint64_t fileLength = reader.Size();
    if (record.length == 0 || record.length > MailPatternLength || record.length > fileLength ||
        !SizeTestPasses(record, fileLength))
        return false;
    if (record.where != MailWhereHead && record.where != MailWhereTail)
        return false;

    // Only the buffer the record looks in is read; a file shorter than it is
    // read whole and serves as both head and tail.
    const size_t count = static_cast<size_t>(std::min<uint64_t>(fileLength, MailBufferLength));
    const uint64_t offset = record.where == MailWhereTail ? fileLength - count : 0;
    std::vector<uint8_t> text;
    return ReadStripped(reader, offset, count, text) && PatternIn(text, record);
}
