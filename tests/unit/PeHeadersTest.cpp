/*
 * Checks two engine routines against hand-built inputs. RvaToFileOffset gets PeHeaders records
 * built directly. ReadPeHeaders gets PE images that BuildPeImage makes from a PeLayout, read
 * through a MemoryByteSource and a ByteReader. Table-driven cases pin the mapping's edge
 * behaviour: gaps, wrap-around, file length and zero offsets. Reader cases start from one
 * well-formed three-section image and break or truncate it, expecting false; direct tests cover
 * the 16-bit header offset and the 0 and 20 section counts.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/PeHeaders.h"
#include "tools/forge/SampleForge.h"

namespace {

// The two sections map RVAs with different deltas: 0x1000 to raw 0x400, and 0x3000 to raw 0x1400.
PeHeaders TwoSections()
{
    PeHeaders headers{};
    headers.NumberOfSections = 2;
    headers.SizeOfHeaders = 0x400;
    headers.Sections[0] = {0x1000, 0x1000, 0x400};  // VirtualSize, VirtualAddress, PointerToRawData
    headers.Sections[1] = {0x2000, 0x3000, 0x1400}; // a gap of 0x1000 below it
    headers.FileLength = 0x10000;
    return headers;
}

struct RvaCase {
    const char* what;
    PeHeaders headers;
    uint32_t rva;
    uint32_t offset;
};

class RvaToFileOffsetCases : public testing::TestWithParam<RvaCase> {};

TEST_P(RvaToFileOffsetCases, MapsAsTheRecordsExpect)
{
    // The case's what string is printed only on failure, to name the case.
    EXPECT_EQ(RvaToFileOffset(GetParam().rva, GetParam().headers), GetParam().offset) << GetParam().what;
}

// With no sections the expected offset equals the RVA whatever the length, except RVA 0, which
// yields SizeOfHeaders.
PeHeaders NoSections(uint64_t length)
{
    PeHeaders headers{};
    headers.SizeOfHeaders = 0x200;
    headers.FileLength = length;
    return headers;
}

// RVA 0x1000 maps to 0x1000 - 0x1000 + 0 = 0, and the case expects SizeOfHeaders 0x400, so a
// mapped offset of 0 is reported as the header size.
PeHeaders SectionAtFileStart()
{
    PeHeaders headers = TwoSections();
    headers.Sections[0].PointerToRawData = 0;
    return headers;
}

// Traces: the gap case is 0x2800 - 0x3000 + 0x1400 = 0xc00. Below every section, 0x800 - 0x1000 +
// 0x400 wraps near 4 GiB, past FileLength 0x10000, so the RVA comes back unchanged. A mapped
// offset equal to or beyond FileLength returns the RVA, while 0xffff is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, RvaToFileOffsetCases,
    testing::Values(
        RvaCase{"inside the first section", TwoSections(), 0x1010, 0x410},
        RvaCase{"inside the second section", TwoSections(), 0x3100, 0x1500},
        // No lower bound: an address in the gap is taken by the next section.
        RvaCase{"gap between sections", TwoSections(), 0x2800, 0xc00},
        // Below the first section the mapping wraps past the file's end.
        RvaCase{"below every section", TwoSections(), 0x800, 0x800},
        RvaCase{"past every section: the last one maps it", TwoSections(), 0x6000, 0x4400},
        RvaCase{"mapped offset at the file's end", TwoSections(), 0x3000 + 0x10000 - 0x1400, 0x3000 + 0x10000 - 0x1400},
        RvaCase{"mapped offset one before the end", TwoSections(), 0x3000 + 0xffff - 0x1400, 0xffff},
        RvaCase{"mapped offset past the end", TwoSections(), 0x20000, 0x20000},
        RvaCase{"no sections", NoSections(0x8000), 0x1234, 0x1234},
        RvaCase{"no sections, past the end", NoSections(0x1000), 0x1234, 0x1234},
        RvaCase{"offset 0 gives the headers' size", NoSections(0x1000), 0, 0x200},
        RvaCase{"a section mapped at offset 0", SectionAtFileStart(), 0x1000, 0x400},
        RvaCase{"section end near 4 GiB does not wrap", []{
                    PeHeaders headers = TwoSections();
                    headers.NumberOfSections = 1;
                    // Address 0xfffff000 plus size 0x2000 overflows 32 bits, yet 0xfffff010 is
                    // still expected to map to 0x10 + 0x400.
                    headers.Sections[0] = {0x2000, 0xfffff000u, 0x400};
                    return headers; }(), 0xfffff010u, 0x410}));

// A well-formed image with three sections, changed by each case.
std::vector<uint8_t> Image()
{
    PeLayout layout;
    layout.AddressOfEntryPoint = 0x1000;
    // The first three values of each entry come back as VirtualAddress, VirtualSize and
    // PointerToRawData, as the third section's checks show.
    layout.Sections = {{0x1000, 0x1000, 0x400, 0x200}, {0x2000, 0x1000, 0x600, 0x200}, {0x3000, 0x1000, 0x800, 0x200}};
    layout.FileSize = 0xa00;
    return BuildPeImage(layout);
}

bool Reads(const std::vector<uint8_t>& bytes, PeHeaders& headers)
{
    // A fresh source and reader per call, so no read position carries over between reads.
    MemoryByteSource source(bytes);
    ByteReader reader(source);
    return ReadPeHeaders(reader, headers);
}

TEST(ReadPeHeaders, ReadsAWellFormedImage)
{
    PeHeaders headers;
    ASSERT_TRUE(Reads(Image(), headers));
    // 0x80 is where the built image puts the PE signature; the byte offsets patched below assume
    // it.
    EXPECT_EQ(headers.HeaderOffset, 0x80);
    EXPECT_EQ(headers.NumberOfSections, 3);
    EXPECT_EQ(headers.AddressOfEntryPoint, 0x1000u);
    EXPECT_EQ(headers.SizeOfHeaders, 0x400u);
    EXPECT_EQ(headers.FileLength, 0xa00u);
    EXPECT_EQ(headers.Sections[2].VirtualAddress, 0x3000u);
    EXPECT_EQ(headers.Sections[2].PointerToRawData, 0x800u);
    EXPECT_EQ(headers.Sections[2].VirtualSize, 0x1000u);
    EXPECT_EQ(headers.Sections[3].VirtualAddress, 0u) << "the section area beyond the count stays zero";
}

void SetSectionCount(std::vector<uint8_t>& bytes, uint16_t count)
{
    // NumberOfSections sits 6 bytes past the signature, stored low byte first.
    bytes[0x80 + 6] = static_cast<uint8_t>(count);
    bytes[0x80 + 7] = static_cast<uint8_t>(count >> 8);
}

struct Rejection {
    const char* what;
    void (*change)(std::vector<uint8_t>&);
};

class ReadPeHeadersRejects : public testing::TestWithParam<Rejection> {};

TEST_P(ReadPeHeadersRejects, TheFileAsClean)
{
    std::vector<uint8_t> bytes = Image();
    GetParam().change(bytes);
    PeHeaders headers;
    EXPECT_FALSE(Reads(bytes, headers)) << GetParam().what;
}

// Offset 60 starts the header-offset field. 0x81 and 0x83 lie in the four-byte signature. The cuts
// stop one byte short of the 20-byte file header, of the optional header, and of the section table
// at 0x80 + 248 with 40-byte entries.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadPeHeadersRejects,
    testing::Values(
        Rejection{"empty file", [](std::vector<uint8_t>& b) { b.clear(); }},
        Rejection{"ends inside the header offset", [](std::vector<uint8_t>& b) { b.resize(61); }},
        Rejection{"header offset past the end", [](std::vector<uint8_t>& b) { b[60] = 0xff; b[61] = 0xff; }},
        Rejection{"no PE signature", [](std::vector<uint8_t>& b) { b[0x81] = 'X'; }},
        Rejection{"PE without its two zero bytes", [](std::vector<uint8_t>& b) { b[0x83] = 1; }},
        Rejection{"ends inside the file header", [](std::vector<uint8_t>& b) { b.resize(0x80 + 4 + 19); }},
        Rejection{"ends inside the optional header", [](std::vector<uint8_t>& b) { b.resize(0x80 + 24 + 95); }},
        Rejection{"21 sections", [](std::vector<uint8_t>& b) { SetSectionCount(b, 21); }},
        Rejection{"65535 sections", [](std::vector<uint8_t>& b) { SetSectionCount(b, 0xffff); }},
        Rejection{"section table cut short", [](std::vector<uint8_t>& b) { b.resize(0x80 + 248 + 3 * 40 - 1); }},
        // The high half of the 32-bit field is not read: 0x10000 is read as 0.
        Rejection{"header offset 65536", [](std::vector<uint8_t>& b) { b[60] = 0; b[61] = 0; b[62] = 1; }}));

TEST(ReadPeHeaders, ReadsOnlyTheLow16BitsOfTheHeaderOffset)
{
    std::vector<uint8_t> bytes = Image();
    bytes[62] = 0x01; // 0x00010080
    PeHeaders headers;
    ASSERT_TRUE(Reads(bytes, headers));
    EXPECT_EQ(headers.HeaderOffset, 0x80);
}

TEST(ReadPeHeaders, AcceptsTwentySectionsAndNoSection)
{
    PeLayout layout;
    // The same headers object is reused, so the second read must overwrite the count with 0.
    layout.FileSize = 0x800;
    for (uint32_t i = 0; i < 20; ++i)
        layout.Sections.push_back({0x1000 * (i + 1), 0x1000, 0x400, 0x200});
    PeHeaders headers;
    EXPECT_TRUE(Reads(BuildPeImage(layout), headers));
    EXPECT_EQ(headers.NumberOfSections, 20);

    layout.Sections.clear();
    EXPECT_TRUE(Reads(BuildPeImage(layout), headers));
    EXPECT_EQ(headers.NumberOfSections, 0);
}

} // namespace
