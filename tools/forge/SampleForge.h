#pragma once
// Writes PE32 files for tests and benchmarks: a well-formed image of exactly
// a record's size on which that record matches, and near misses of it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/SignatureRecord.h"

struct ForgedSection {
    uint32_t VirtualAddress;
    uint32_t VirtualSize;
    uint32_t PointerToRawData;
    uint32_t SizeOfRawData;
};

// The shape of an image; BuildPeImage writes its headers into a file of
// FileSize bytes whose other bytes are zero.
struct PeLayout {
    uint32_t HeaderOffset = 0x80;
    uint32_t AddressOfEntryPoint = 0;
    uint32_t SizeOfHeaders = 0x400;
    std::vector<ForgedSection> Sections;
    uint64_t FileSize = 0x400;
};

std::vector<uint8_t> BuildPeImage(const PeLayout& layout);

struct ForgedSample {
    PeLayout Layout;
    std::vector<uint8_t> Bytes;
    uint32_t Probe1Offset; // file offsets of the two probes
    uint32_t Probe2Offset;
};

// Null when no image of the record's size can hold both probes inside
// section data (a record the table must not contain).
std::optional<ForgedSample> ForgeSample(const SignatureRecord& record);

enum class NearMiss {
    SizePlusOne,  // one byte appended
    SizeMinusOne, // the last byte cut
    Probe1Byte,   // one byte inside the first probe changed
    Probe2Byte,   // one byte inside the second probe changed
};
constexpr NearMiss AllNearMisses[] = {NearMiss::SizePlusOne, NearMiss::SizeMinusOne,
                                      NearMiss::Probe1Byte, NearMiss::Probe2Byte};
const char* NearMissName(NearMiss kind);

// The sample with one change that must turn the record's match off.
std::vector<uint8_t> ForgeNearMiss(const ForgedSample& sample, NearMiss kind);

// A record that matches exactly this image (a real program, say, that tests
// can run): its size, and the bytes at its entry point and 24 bytes on.
// Null when the image is no PE file or the probes do not lie inside it.
std::optional<SignatureRecord> RecordForImage(const std::vector<uint8_t>& image, const std::string& name);

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
