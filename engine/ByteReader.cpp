/*
 * Gives the engine bounds-checked reads: ByteReader tests each range against the size it took from
 * its source at construction before asking the source, and LoadU16 and LoadU32 decode
 * little-endian values from bytes already read.
 */
#include "engine/ByteReader.h"

#include <cstring>

bool MemoryByteSource::ReadAt(uint64_t offset, void* destination, size_t count)
{
    if (offset > size_ || count > size_ - offset)
        return false;
    std::memcpy(destination, data_ + offset, count);
    return true;
}

bool ByteReader::Read(uint64_t offset, void* destination, size_t count)
{
    // Subtracting instead of adding cannot wrap: with size 10, offset 8 and count 3, the test is 3
    // > 2 and the read fails.
    if (offset > size_ || count > size_ - offset)
        return false;
    if (count == 0)
        return true;
    return source_.ReadAt(offset, destination, count);
}

bool ByteReader::ReadU16(uint64_t offset, uint16_t& value)
{
    uint8_t bytes[2];
    if (!Read(offset, bytes, sizeof bytes))
        return false;
    value = LoadU16(bytes);
    return true;
}

uint16_t LoadU16(const uint8_t* bytes)
{
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

uint32_t LoadU32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}
