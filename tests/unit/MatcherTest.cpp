#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/Matcher.h"
#include "tools/forge/SampleForge.h"

namespace {

SignatureRecord Record(const char* name, int32_t offset1, uint8_t fill1, int32_t offset2, uint8_t fill2,
                       int32_t fileSize, int32_t sizeMode = SizeModeExact)
{
    SignatureRecord record{};
    std::strncpy(record.name, name, sizeof record.name - 1);
    record.offset1 = offset1;
    record.offset2 = offset2;
    for (size_t i = 0; i < PatternLength; ++i) {
        record.pattern1[i] = static_cast<uint8_t>(fill1 + i);
        record.pattern2[i] = static_cast<uint8_t>(fill2 + i);
    }
    record.fileSize = fileSize;
    record.sizeMode = sizeMode;
    return record;
}

// The name of the record of `records` that matches, or "" for none.
std::string Match(const std::vector<uint8_t>& bytes, const std::vector<SignatureRecord>& records)
{
    std::vector<SignatureRecord> table = records;
    table.push_back(SignatureRecord{});
    MemoryByteSource source(bytes);
    ByteReader reader(source);
    const SignatureRecord* record = FindMatchingRecord(reader, table.data());
    return record ? record->name : "";
}

const SignatureRecord Sample = Record("W32/Quol.Test.Trojan", -300, 0x10, 500, 0x80, 9000);

struct SizeCase {
    int32_t sizeMode;
    int64_t expectedMinusActual;
    bool passes;
};

class SizeModes : public testing::TestWithParam<SizeCase> {};

TEST_P(SizeModes, DecideBeforeAnyProbe)
{
    const std::optional<ForgedSample> forged = ForgeSample(Sample);
    ASSERT_TRUE(forged);
    SignatureRecord record = Sample;
    record.sizeMode = GetParam().sizeMode;
    record.fileSize = static_cast<int32_t>(Sample.fileSize + GetParam().expectedMinusActual);
    EXPECT_EQ(Match(forged->Bytes, {record}) != "", GetParam().passes);
    EXPECT_EQ(SizeTestPasses(record, forged->Bytes.size()), GetParam().passes);
}

INSTANTIATE_TEST_SUITE_P(Cases, SizeModes,
                         testing::Values(SizeCase{1, 0, true}, SizeCase{1, 1, false}, SizeCase{1, -1, false},
                                         SizeCase{2, 0, true}, SizeCase{2, 4095, true}, SizeCase{2, -4095, true},
                                         SizeCase{2, 4096, false}, SizeCase{2, -4096, false},
                                         SizeCase{3, 0, true}, SizeCase{3, 123456, true},
                                         SizeCase{0, 0, false}, SizeCase{4, 0, false}, SizeCase{-1, 0, false}));

TEST(SizeTest, FilesBeyond4GiBNeverWrapIntoRange)
{
    SignatureRecord record = Sample;
    EXPECT_FALSE(SizeTestPasses(record, (uint64_t{1} << 32) + 9000));
    record.sizeMode = SizeModeTolerant;
    EXPECT_FALSE(SizeTestPasses(record, (uint64_t{1} << 32) + 9000));
    EXPECT_FALSE(SizeTestPasses(record, UINT64_MAX));
}

TEST(FindMatchingRecord, TheFirstMatchingRecordWins)
{
    const std::optional<ForgedSample> forged = ForgeSample(Sample);
    ASSERT_TRUE(forged);
    SignatureRecord first = Sample;
    std::strcpy(first.name, "first");
    SignatureRecord second = Sample;
    std::strcpy(second.name, "second");
    second.sizeMode = SizeModeAny;
    const SignatureRecord other = Record("other", 40, 0x33, 80, 0x44, 9000);

    EXPECT_EQ(Match(forged->Bytes, {other, first, second}), "first");
    EXPECT_EQ(Match(forged->Bytes, {second, first}), "second");
    EXPECT_EQ(Match(forged->Bytes, {other}), "");
}

TEST(FindMatchingRecord, NeedsBothProbes)
{
    const std::optional<ForgedSample> forged = ForgeSample(Sample);
    ASSERT_TRUE(forged);
    SignatureRecord onlyFirst = Sample;
    onlyFirst.pattern2[19] ^= 0xff;
    SignatureRecord onlySecond = Sample;
    onlySecond.pattern1[0] ^= 0xff;
    EXPECT_EQ(Match(forged->Bytes, {onlyFirst, onlySecond}), "");
}

// A probe whose mapped offset falls at or past the end of the file is read
// at its relative virtual address instead.
TEST(FindMatchingRecord, TakesAProbeMappedPastTheFileAtItsAddress)
{
    PeLayout layout;
    layout.AddressOfEntryPoint = 0x1000;
    layout.Sections = {{0x1000, 0x1000, 0x2800, 0x400}};
    layout.FileSize = 0x3000;
    std::vector<uint8_t> bytes = BuildPeImage(layout);
    // EP + 0x100 maps to 0x2900, inside the file. EP + 0xa00 maps to 0x3200,
    // past the end, so it is read at its address 0x1a00.
    const SignatureRecord record = Record("fallback", 0x100, 0x21, 0xa00, 0x61, 0x3000);
    std::memcpy(&bytes[0x2900], record.pattern1, PatternLength);
    std::memcpy(&bytes[0x1a00], record.pattern2, PatternLength);
    EXPECT_EQ(Match(bytes, {record}), "fallback");

    // EP + 0x2800 maps to 0x4000 and its address 0x3800 is past the end too.
    const SignatureRecord beyond = Record("beyond", 0x100, 0x21, 0x2800, 0x61, 0x3000);
    EXPECT_EQ(Match(bytes, {beyond}), "");
}

TEST(SizeFitsAnyRecord, KnowsTheTableSizes)
{
    EXPECT_TRUE(SizeFitsAnyRecord(27136));
    EXPECT_TRUE(SizeFitsAnyRecord(6904));
    EXPECT_TRUE(SizeFitsAnyRecord(11890176));
    EXPECT_FALSE(SizeFitsAnyRecord(27137));
    EXPECT_FALSE(SizeFitsAnyRecord(0));
    EXPECT_FALSE(SizeFitsAnyRecord(uint64_t{1} << 40));
}

} // namespace
