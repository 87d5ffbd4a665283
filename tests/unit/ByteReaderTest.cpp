/*
 * Checks that ByteReader reads only ranges that lie wholly inside its source, including offsets
 * and counts near their type's maximum, and that its integer loads read little-endian.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/ByteReader.h"

namespace {

struct ReadCase {
    uint64_t offset;
    size_t count;
    bool fits;
};

class ByteReaderBounds : public testing::TestWithParam<ReadCase> {};

TEST_P(ByteReaderBounds, ReadsOnlyWhatLiesInsideTheFile)
{
    // The bytes hold 1 to 10, so the first byte read shows which offset it came from.
    std::vector<uint8_t> bytes(10);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i + 1);
    MemoryByteSource source(bytes);
    ByteReader reader(source);
    // The buffer is capped at 64 bytes, so the SIZE_MAX row passes only if Read refuses before
    // writing anything.
    std::vector<uint8_t> out(GetParam().count < 64 ? GetParam().count : 64, 0xee);
    const bool read = reader.Read(GetParam().offset, out.data(), GetParam().count);
    EXPECT_EQ(read, GetParam().fits);
    if (read && GetParam().count > 0) {
        EXPECT_EQ(out[0], bytes[GetParam().offset]);
    }
}

// {10, 0} succeeds while {11, 0} fails: an empty read exactly at the end is allowed, one past it
// is not. {UINT64_MAX - 4, 8} must fail even though offset plus count wraps around to 3.
INSTANTIATE_TEST_SUITE_P(Cases, ByteReaderBounds,
                         testing::Values(ReadCase{0, 10, true}, ReadCase{9, 1, true}, ReadCase{10, 0, true},
                                         ReadCase{1, 10, false}, ReadCase{10, 1, false},
                                         ReadCase{11, 0, false}, ReadCase{UINT64_MAX, 1, false},
                                         ReadCase{UINT64_MAX - 4, 8, false}, ReadCase{5, SIZE_MAX, false}));

TEST(ByteReader, ReadsLittleEndianIntegers)
{
    const uint8_t bytes[] = {0x34, 0x12, 0x78, 0x56};
    EXPECT_EQ(LoadU16(bytes), 0x1234);
    EXPECT_EQ(LoadU32(bytes), 0x56781234u);
    MemoryByteSource source(bytes, sizeof bytes);
    ByteReader reader(source);
    uint16_t value = 0;
    ASSERT_TRUE(reader.ReadU16(2, value));
    EXPECT_EQ(value, 0x5678);
    // Offset 3 needs bytes 3 and 4 of a four-byte buffer, so the read must fail.
    EXPECT_FALSE(reader.ReadU16(3, value));
}

} // namespace
