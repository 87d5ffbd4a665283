#pragma once
// The part of a PE file's headers the matcher needs: entry point, size of
// headers and the section mapping. Read the way the family's samples have
// always been read, including the shortcuts (16-bit header offset, section
// table assumed after a 224-byte optional header), so that detection agrees
// with the table's records.

#include <cstdint>

#include "engine/ByteReader.h"

// More sections than this and the file is not one of ours.
constexpr uint16_t MaxSections = 20;

struct SectionHeader {
    uint32_t VirtualSize;
    uint32_t VirtualAddress;
    uint32_t PointerToRawData;
};

struct PeHeaders {
    uint16_t HeaderOffset;
    uint16_t NumberOfSections;
    uint32_t AddressOfEntryPoint;
    uint32_t SizeOfHeaders;
    SectionHeader Sections[MaxSections];
    uint64_t FileLength;
};

// False for anything that is not a readable PE file of at most 20 sections.
bool ReadPeHeaders(ByteReader& reader, PeHeaders& headers);

// Maps a relative virtual address to the file offset the matcher reads at,
// with the fall-backs the records were made against: the last section for an
// address past every section, the address itself when the mapped offset
// lies outside the file, and SizeOfHeaders for offset 0.
uint32_t RvaToFileOffset(uint32_t rva, const PeHeaders& headers);
