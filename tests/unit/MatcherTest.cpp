#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/Matcher.h"
#include "engine/RecordSizeIndex.h"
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

// The index against the rule it stands for: a size test of every record.
bool AnyRecordPasses(const SignatureRecord* table, uint64_t length)
{
    for (const SignatureRecord* record = table; record->name[0] != '\0'; ++record) {
        if (SizeTestPasses(*record, length))
            return true;
    }
    return false;
}

// Each record's own length, the lengths beside it and, for the tolerant
// mode, both edges of the tolerance, with the ends of the length range.
std::vector<uint64_t> LengthsAround(const SignatureRecord* table)
{
    std::vector<uint64_t> lengths = {0, 1, uint64_t{INT64_MAX} / 2 + 1, UINT64_MAX - 1, UINT64_MAX};
    for (const SignatureRecord* record = table; record->name[0] != '\0'; ++record) {
        for (int64_t step : {int64_t{0}, int64_t{1}, SizeTolerance - 1, SizeTolerance, SizeTolerance + 1}) {
            for (int64_t length : {record->fileSize + step, record->fileSize - step}) {
                if (length >= 0)
                    lengths.push_back(static_cast<uint64_t>(length));
            }
        }
    }
    return lengths;
}

void ExpectIndexFollowsSizeTests(const SignatureRecord* table)
{
    const RecordSizeIndex index(table);
    for (uint64_t length : LengthsAround(table))
        EXPECT_EQ(index.Accepts(length), AnyRecordPasses(table, length)) << "length " << length;
}

TEST(RecordSizeIndex, DecidesAsTheSizeTestsOfTheBuiltInTable)
{
    ExpectIndexFollowsSizeTests(SignatureTable);
    const RecordSizeIndex index(SignatureTable);
    EXPECT_TRUE(index.Accepts(27136));
    EXPECT_TRUE(index.Accepts(6904));
    EXPECT_FALSE(index.Accepts(27137));
    EXPECT_FALSE(index.Accepts(0));
    EXPECT_FALSE(index.Accepts(uint64_t{1} << 40));
}

TEST(RecordSizeIndex, DecidesAsTheSizeTestsOfEveryMode)
{
    const std::vector<std::vector<SignatureRecord>> tables = {
        {},
        // Tolerance reaching below zero, from a small and a negative size.
        {Record("near zero", 0, 0, 0, 0, 100, SizeModeTolerant), Record("below", 0, 0, 0, 0, -10, SizeModeTolerant)},
        // Sizes no length can have, and a mode that passes nothing.
        {Record("negative", 0, 0, 0, 0, -5), Record("far below", 0, 0, 0, 0, -5000, SizeModeTolerant),
         Record("unknown mode", 0, 0, 0, 0, 9000, 7)},
        // Overlapping and touching ranges, out of order, merged into one.
        {Record("b", 0, 0, 0, 0, 20000, SizeModeTolerant), Record("a", 0, 0, 0, 0, 13000, SizeModeTolerant),
         Record("touching", 0, 0, 0, 0, 24096), Record("apart", 0, 0, 0, 0, 24097),
         Record("inside", 0, 0, 0, 0, 21000)},
        // The largest size a record can hold.
        {Record("largest", 0, 0, 0, 0, INT32_MAX, SizeModeTolerant), Record("exact", 0, 0, 0, 0, INT32_MAX)},
        // Any length at all, beside records it covers.
        {Record("exact", 0, 0, 0, 0, 500), Record("any", 0, 0, 0, 0, 0, SizeModeAny),
         Record("tolerant", 0, 0, 0, 0, 9000, SizeModeTolerant)},
    };
    for (std::vector<SignatureRecord> table : tables) {
        table.push_back(SignatureRecord{});
        ExpectIndexFollowsSizeTests(table.data());
    }
}

} // namespace
