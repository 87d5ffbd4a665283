/*
 * Evaluates a record's size test and renders records as text. PatternText turns each pattern byte
 * into two lower-case hex digits, high nibble first, and SignatureRecordLine joins the fields with
 * tabs.
 */
#include "engine/SignatureRecord.h"

bool SizeTestPasses(const SignatureRecord& record, uint64_t fileLength)
{
    switch (record.sizeMode) {
    case SizeModeExact:
        return record.fileSize >= 0 && fileLength == static_cast<uint64_t>(record.fileSize);
    case SizeModeTolerant: {
        // Both sides widened, so a file beyond 2 GiB cannot wrap into range.
        const int64_t expected = record.fileSize;
        // A length above INT64_MAX / 2 is refused, so the signed cast and the subtraction cannot
        // overflow.
        if (fileLength > static_cast<uint64_t>(INT64_MAX / 2))
            return false;
        const int64_t difference = static_cast<int64_t>(fileLength) - expected;
        // Both signs are tested: with fileSize 10000, lengths 5905 to 14095 pass.
        return difference < SizeTolerance && -difference < SizeTolerance;
    }
    case SizeModeAny:
        return true;
    default:
        return false;
    }
}

std::string PatternText(const uint8_t (&pattern)[PatternLength])
{
    static constexpr char Digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : pattern) {
        text += Digits[byte >> 4];
        text += Digits[byte & 0x0f];
    }
    return text;
}

std::string SignatureRecordLine(const SignatureRecord& record)
{
    return std::string(record.name) + '\t' + std::to_string(record.offset1) + '\t' + PatternText(record.pattern1) +
           '\t' + std::to_string(record.offset2) + '\t' + PatternText(record.pattern2) + '\t' +
           std::to_string(record.fileSize) + '\t' + std::to_string(record.sizeMode);
}
