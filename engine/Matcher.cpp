/*
 * Matches a file against the signature table. The headers are read once, then each record in order
 * gets the cheap size test before its two probe reads, and the first record that passes all three
 * is returned.
 */
#include "engine/Matcher.h"

#include <cstring>

namespace {

bool ProbeMatches(ByteReader& reader, const PeHeaders& headers, int32_t distance,
                  const uint8_t (&pattern)[PatternLength])
{
    // Relative virtual addresses wrap at 32 bits, as the records expect.
    const uint32_t rva = headers.AddressOfEntryPoint + static_cast<uint32_t>(distance);
    uint8_t probe[PatternLength];
    // A probe whose mapped offset leaves fewer than PatternLength bytes in the file fails the read
    // and so does not match.
    return reader.Read(RvaToFileOffset(rva, headers), probe, sizeof probe) &&
           std::memcmp(probe, pattern, sizeof probe) == 0;
}

} // namespace

bool ProbesMatch(ByteReader& reader, const PeHeaders& headers, const SignatureRecord& record)
{
    return ProbeMatches(reader, headers, record.offset1, record.pattern1) &&
           ProbeMatches(reader, headers, record.offset2, record.pattern2);
}

const SignatureRecord* FindMatchingRecord(ByteReader& reader, const SignatureRecord* table)
{
    PeHeaders headers;
    if (!ReadPeHeaders(reader, headers))
        return nullptr;
    for (const SignatureRecord* record = table; record->name[0] != '\0'; ++record) {
        if (SizeTestPasses(*record, headers.FileLength) && ProbesMatch(reader, headers, *record))
            return record;
    }
    return nullptr;
}
