/*
 * Reads the few PE header fields the matcher uses and maps relative virtual addresses to file
 * offsets. ReadPeHeaders zeroes the result, then reads the header offset at 60, the signature, the
 * file header, a prefix of the optional header and the section table, and fails on any read that
 * does not lie inside the file. RvaToFileOffset works only from the filled struct and never reads
 * the file.
 */
#include "engine/PeHeaders.h"

#include <cstring>

namespace {

constexpr uint64_t HeaderOffsetField = 60;
constexpr size_t FileHeaderSize = 20;
constexpr size_t OptionalHeaderPrefix = 96;
constexpr uint64_t SectionTableDistance = 248; // "PE\0\0", file header, 224-byte optional header
constexpr size_t SectionHeaderSize = 40;

} // namespace

bool ReadPeHeaders(ByteReader& reader, PeHeaders& headers)
{
    std::memset(&headers, 0, sizeof headers);
    headers.FileLength = reader.Size();

    if (!reader.ReadU16(HeaderOffsetField, headers.HeaderOffset))
        return false;
    const uint64_t base = headers.HeaderOffset;

    uint8_t signature[4];
    if (!reader.Read(base, signature, sizeof signature) ||
        std::memcmp(signature, "PE\0\0", sizeof signature) != 0)
        return false;
    uint8_t fileHeader[FileHeaderSize];
    if (!reader.Read(base + 4, fileHeader, sizeof fileHeader))
        return false;
    headers.NumberOfSections = LoadU16(fileHeader + 2);

    uint8_t optionalHeader[OptionalHeaderPrefix];
    if (!reader.Read(base + 24, optionalHeader, sizeof optionalHeader))
        return false;
    headers.AddressOfEntryPoint = LoadU32(optionalHeader + 16);
    headers.SizeOfHeaders = LoadU32(optionalHeader + 60);

    // Checked before the read so the fixed 800-byte buffer (20 sections of 40 bytes) cannot be
    // overrun.
    if (headers.NumberOfSections > MaxSections)
        return false;
    uint8_t sectionTable[MaxSections * SectionHeaderSize];
    const size_t tableSize = size_t{headers.NumberOfSections} * SectionHeaderSize;
    // With zero sections this reads zero bytes, which ByteReader accepts without touching the
    // source once the offset lies inside the file.
    if (!reader.Read(base + SectionTableDistance, sectionTable, tableSize))
        return false;
    for (uint16_t i = 0; i < headers.NumberOfSections; ++i) {
        const uint8_t* entry = sectionTable + i * SectionHeaderSize;
        headers.Sections[i] = {LoadU32(entry + 8), LoadU32(entry + 12), LoadU32(entry + 20)};
    }
    return true;
}

uint32_t RvaToFileOffset(uint32_t rva, const PeHeaders& headers)
{
    uint32_t offset = rva;
    if (headers.NumberOfSections > 0) {
        const SectionHeader* section = &headers.Sections[headers.NumberOfSections - 1];
        // The first section whose end lies past the address is taken, even when the address is
        // below its start; for example, with sections ending at 0x2000 and 0x5000, rva 0x3000 maps
        // through the second.
        for (uint16_t i = 0; i < headers.NumberOfSections; ++i) {
            const SectionHeader& candidate = headers.Sections[i];
            // The end is taken in 64 bits: a section near 4 GiB must not wrap.
            if (uint64_t{candidate.VirtualAddress} + candidate.VirtualSize > rva) {
                section = &candidate;
                break;
            }
        }
        offset = rva - section->VirtualAddress + section->PointerToRawData;
    }
    if (offset >= headers.FileLength)
        offset = rva;
    return offset == 0 ? headers.SizeOfHeaders : offset;
}
