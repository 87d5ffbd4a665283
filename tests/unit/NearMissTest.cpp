#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/Matcher.h"
#include "engine/SignatureTable.h"
#include "tools/forge/SampleForge.h"

namespace {

// One flip of the lowest and one of the highest bit: every byte of a probe
// counts, whichever of its bits differs.
constexpr uint8_t ByteChanges[] = {0x01, 0x80};

const SignatureRecord* Detect(const uint8_t* bytes, size_t size)
{
    MemoryByteSource source(bytes, size);
    ByteReader reader(source);
    return FindMatchingRecord(reader);
}

class NearMisses : public testing::TestWithParam<size_t> {};

// Each record's sample is forged once and then changed in place and back,
// so that all 201 records stay fast under the sanitizers.
TEST_P(NearMisses, NoSingleByteChangeInAProbeNorOneByteOfSizeIsDetected)
{
    const SignatureRecord& record = SignatureTable[GetParam()];
    std::optional<ForgedSample> sample = ForgeSample(record);
    ASSERT_TRUE(sample) << record.name;
    std::vector<uint8_t>& bytes = sample->Bytes;
    // Without this every miss below would pass for a sample that never matched.
    ASSERT_EQ(Detect(bytes.data(), bytes.size()), &record) << record.name;

    for (const uint32_t probe : {sample->Probe1Offset, sample->Probe2Offset}) {
        for (uint32_t at = probe; at < probe + PatternLength; ++at) {
            for (const uint8_t change : ByteChanges) {
                bytes[at] ^= change;
                EXPECT_EQ(Detect(bytes.data(), bytes.size()), nullptr)
                    << record.name << ": byte " << at - probe << " of the probe at " << probe << " ^ "
                    << int{change};
                bytes[at] ^= change;
            }
        }
    }

    EXPECT_EQ(Detect(bytes.data(), bytes.size() - 1), nullptr) << record.name << ": one byte short";
    bytes.push_back(0);
    EXPECT_EQ(Detect(bytes.data(), bytes.size()), nullptr) << record.name << ": one byte more";
    bytes.pop_back();
    // Every change was undone: the sample still matches.
    EXPECT_EQ(Detect(bytes.data(), bytes.size()), &record) << record.name;
}

INSTANTIATE_TEST_SUITE_P(Table, NearMisses, testing::Range<size_t>(0, SignatureRecordCount));

} // namespace
