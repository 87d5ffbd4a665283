#pragma once
// One record of the built-in detection table, laid out byte for byte as the
// table has always been stored: 108 packed bytes, little-endian integers at
// odd offsets.

#include <cstddef>
#include <cstdint>
#include <string>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "signature records hold little-endian integers in place");

constexpr size_t PatternLength = 20;
constexpr size_t SignatureNameLength = 50;

// A difference of 4095 bytes passes size mode 2, 4096 does not.
constexpr int64_t SizeTolerance = 4096;

enum SizeMode : int32_t {
    SizeModeExact = 1,
    SizeModeTolerant = 2,
    SizeModeAny = 3,
};

#pragma pack(push, 1)
struct SignatureRecord {
    char name[SignatureNameLength];
    int32_t offset1;
    uint8_t pattern1[PatternLength];
    uint8_t reserved1;
    int32_t offset2;
    uint8_t pattern2[PatternLength];
    uint8_t reserved2;
    int32_t fileSize;
    int32_t sizeMode;
};
#pragma pack(pop)

static_assert(sizeof(SignatureRecord) == 108);
static_assert(offsetof(SignatureRecord, name) == 0);
static_assert(offsetof(SignatureRecord, offset1) == 50);
static_assert(offsetof(SignatureRecord, pattern1) == 54);
static_assert(offsetof(SignatureRecord, reserved1) == 74);
static_assert(offsetof(SignatureRecord, offset2) == 75);
static_assert(offsetof(SignatureRecord, pattern2) == 79);
static_assert(offsetof(SignatureRecord, reserved2) == 99);
static_assert(offsetof(SignatureRecord, fileSize) == 100);
static_assert(offsetof(SignatureRecord, sizeMode) == 104);

// A pattern as 40 lower-case hex digits, the way the table writes it.
std::string PatternText(const uint8_t (&pattern)[PatternLength]);

// The record as one line of text, tab-separated: name, offset1, pattern1,
// offset2, pattern2, fileSize, sizeMode (no line end).
std::string SignatureRecordLine(const SignatureRecord& record);

// Whether a file of `fileLength` bytes passes the record's size test. Any
// mode other than the three known ones never matches.
bool SizeTestPasses(const SignatureRecord& record, uint64_t fileLength);

namespace signature_row {

constexpr uint8_t HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<uint8_t>(c - 'A' + 10);
    throw "pattern holds a character that is not a hex digit";
}

} // namespace signature_row

// Builds a record from readable source data at compile time: a pattern is
// written as 40 hex digits, and a malformed row does not compile.
template <size_t NameSize>
constexpr SignatureRecord SignatureRow(const char (&name)[NameSize], int32_t offset1,
                                       const char (&pattern1)[2 * PatternLength + 1],
                                       int32_t offset2,
                                       const char (&pattern2)[2 * PatternLength + 1],
                                       int32_t fileSize, int32_t sizeMode)
{
    static_assert(NameSize <= SignatureNameLength, "name leaves no room for its NUL");
    SignatureRecord record{};
    for (size_t i = 0; i + 1 < NameSize; ++i)
        record.name[i] = name[i];
    record.offset1 = offset1;
    record.offset2 = offset2;
    for (size_t i = 0; i < PatternLength; ++i) {
        record.pattern1[i] = static_cast<uint8_t>(signature_row::HexDigit(pattern1[2 * i]) << 4 |
                                                  signature_row::HexDigit(pattern1[2 * i + 1]));
        record.pattern2[i] = static_cast<uint8_t>(signature_row::HexDigit(pattern2[2 * i]) << 4 |
                                                  signature_row::HexDigit(pattern2[2 * i + 1]));
    }
    record.fileSize = fileSize;
    record.sizeMode = sizeMode;
    return record;
}
