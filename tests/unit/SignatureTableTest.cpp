/*
 * Checks the built-in signature table: the shape of every record, the terminating record with an
 * empty name, the order in which names first appear, and three rows against known values together
 * with their byte layout. It then forges a sample of each record's file size. FindMatchingRecord
 * must return exactly that record for the sample and no record for each near-miss variant.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/Matcher.h"
#include "engine/SignatureTable.h"
#include "tools/forge/SampleForge.h"

namespace {

TEST(SignatureTable, Holds201RecordsAndItsTerminator)
{
    for (size_t i = 0; i < SignatureRecordCount; ++i) {
        const SignatureRecord& record = SignatureTable[i];
        EXPECT_NE(record.name[0], '\0') << i;
        EXPECT_EQ(record.name[SignatureNameLength - 1], '\0') << i;
        EXPECT_EQ(int32_t{record.sizeMode}, SizeModeExact) << i;
        EXPECT_EQ(record.reserved1, 0) << i;
        EXPECT_EQ(record.reserved2, 0) << i;
        // Every size lies between the smallest and largest that the next test finds.
        EXPECT_GE(int32_t{record.fileSize}, 6904) << i;
        EXPECT_LE(int32_t{record.fileSize}, 11890176) << i;
        // The name is zero-filled behind its terminator.
        const size_t length = std::strlen(record.name);
        for (size_t j = length; j < SignatureNameLength; ++j)
            EXPECT_EQ(record.name[j], '\0') << i;
    }
    // The record just past the counted ones is the terminator, recognised by its empty name.
    EXPECT_EQ(SignatureTable[SignatureRecordCount].name[0], '\0');
}

TEST(SignatureTable, Carries185NamesInTheirOrder)
{
    std::vector<std::string> firstAppearance;
    std::set<std::string> seen;
    int smallest = INT32_MAX;
    int largest = 0;
    // A name can recur across records, so names are counted and ordered by their first appearance.
    for (size_t i = 0; i < SignatureRecordCount; ++i) {
        const std::string name = SignatureTable[i].name;
        EXPECT_EQ(name.rfind("W32/Quol.", 0), 0u) << name;
        EXPECT_EQ(name.substr(name.size() - 7), ".Trojan") << name;
        if (seen.insert(name).second)
            firstAppearance.push_back(name);
        smallest = std::min(smallest, SignatureTable[i].fileSize);
        largest = std::max(largest, SignatureTable[i].fileSize);
    }
    ASSERT_EQ(firstAppearance.size(), 185u);
    EXPECT_EQ(firstAppearance[0], "W32/Quol.Ditj.Trojan");
    EXPECT_EQ(firstAppearance[10], "W32/Quol.Hsdg.Trojan");
    EXPECT_EQ(firstAppearance[49], "W32/Quol.Byka.Trojan");
    EXPECT_EQ(firstAppearance[100], "W32/Quol.Xlz.Trojan");
    EXPECT_EQ(firstAppearance[150], "W32/Quol.Dgbl.Trojan");
    EXPECT_EQ(firstAppearance[184], "W32/Quol.Ibpn.Trojan");
    EXPECT_EQ(smallest, 6904);
    EXPECT_EQ(largest, 11890176);
}

// The expected values of one record, with each pattern written as PatternText renders it.
struct AnalysedRow {
    size_t index;
    const char* name;
    int32_t offset1;
    const char* pattern1;
    int32_t offset2;
    const char* pattern2;
    int32_t fileSize;
};

TEST(SignatureTable, KeepsTheRowsFromAnalysedSamples)
{
    const AnalysedRow rows[] = {
        {0, "W32/Quol.Ditj.Trojan", -750252, "a01140000f094944697370617463686c11400001", 210,
         "8b038b1564464a00e8f17dfaff8b0d4cb64b008b", 11200496},
        {1, "W32/Quol.Hoik.Trojan", -6832, "fa8bd183c9fff2ae8bca4fc1e902f3a58bca8d84", 8301,
         "8d70fcffffe93ac6ffffb810594000e98cdeffff", 27136},
        {11, "W32/Quol.Hsdg.Trojan", 16848, "da69cd4c89eec6f869f91485c17caadca222a3e8", -3161264,
         "0925dc97b7ec9e17639ec6c1c080a1d2bf089482", 1935310},
    };
    for (const AnalysedRow& row : rows) {
        const SignatureRecord& record = SignatureTable[row.index];
        EXPECT_STREQ(record.name, row.name);
        EXPECT_EQ(int32_t{record.offset1}, row.offset1);
        EXPECT_EQ(PatternText(record.pattern1), row.pattern1);
        EXPECT_EQ(int32_t{record.offset2}, row.offset2);
        EXPECT_EQ(PatternText(record.pattern2), row.pattern2);
        EXPECT_EQ(int32_t{record.fileSize}, row.fileSize);
    }
    // The stored layout, byte for byte: offset1 of row 1 at bytes 50..53.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&SignatureTable[1]);
    const uint8_t offset1[] = {0x50, 0xe5, 0xff, 0xff}; // -6832
    EXPECT_EQ(std::memcmp(bytes + 50, offset1, 4), 0);
    const uint8_t fileSize[] = {0x00, 0x6a, 0x00, 0x00}; // 27136
    EXPECT_EQ(std::memcmp(bytes + 100, fileSize, 4), 0);
}

class EveryRecord : public testing::TestWithParam<size_t> {};

TEST_P(EveryRecord, MatchesItsForgedSampleAndNoneOfItsNearMisses)
{
    const SignatureRecord& record = SignatureTable[GetParam()];
    const std::optional<ForgedSample> sample = ForgeSample(record);
    // ForgeSample gives nothing when the record's patterns cannot be placed in a PE file of its
    // size.
    ASSERT_TRUE(sample) << record.name << " cannot be carried by a PE file of its size";
    ASSERT_EQ(sample->Bytes.size(), static_cast<size_t>(record.fileSize));
    {
        MemoryByteSource source(sample->Bytes);
        ByteReader reader(source);
        // The match is compared by address, so it must be the table's own record and not an equal
        // copy.
        EXPECT_EQ(FindMatchingRecord(reader), &record) << record.name;
    }
    for (NearMiss kind : AllNearMisses) {
        const std::vector<uint8_t> bytes = ForgeNearMiss(*sample, kind);
        MemoryByteSource source(bytes);
        ByteReader reader(source);
        EXPECT_EQ(FindMatchingRecord(reader), nullptr) << record.name << " " << NearMissName(kind);
    }
}

// One test instance runs for each counted record, with the terminator left out.
INSTANTIATE_TEST_SUITE_P(Table, EveryRecord, testing::Range<size_t>(0, SignatureRecordCount));

} // namespace
