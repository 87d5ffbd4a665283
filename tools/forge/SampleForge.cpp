/*
 * Builds minimal 32-bit PE files that match an exact-size signature record, plus variants that
 * just miss it, and derives a record back from an image. ForgeSample tries entry points, collects
 * the byte spans the entry code and the record's two probes occupy, lets PlaceSections group them
 * into sections, renders the headers with BuildPeImage and then writes entry code and both
 * patterns at the file offsets those sections map them to. ForgeNearMiss changes one size or probe
 * byte of that result, using the probe offsets ForgeSample stored. RecordForImage goes the other
 * way, reading headers through the engine's reader to take patterns at the entry point and 24
 * bytes past it.
 */
#include "tools/forge/SampleForge.h"

#include "engine/PeHeaders.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t SectionAlignment = 0x1000;
constexpr uint32_t FileAlignment = 0x200;
constexpr uint32_t HeadersSize = 0x400;
// Points of interest closer than this share a section.
constexpr uint32_t SectionGap = 0x4000;
constexpr uint32_t EntryCodeLength = 16;

uint32_t AlignUp(uint64_t value, uint32_t alignment)
{
    // AlignUp(0x1234, 0x200) gives 0x1400; a value already aligned stays as it is. The result is
    // truncated to 32 bits.
    return static_cast<uint32_t>((value + alignment - 1) / alignment * alignment);
}

void Put16(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    Put16(bytes, at, value & 0xffff);
    Put16(bytes, at + 2, value >> 16);
}

struct Span {
    uint64_t Start;
    uint64_t End;
};

// Sections for the given spans of relative virtual address, packed one after
// the other in the file behind the headers. Returns the bytes of section
// data that the layout needs.
uint64_t PlaceSections(const std::vector<Span>& spans, PeLayout& layout)
{
    std::vector<Span> groups;
    for (const Span& span : spans) {
        // Spans must arrive sorted by start. A span beginning less than 0x4000 past the current
        // group's end widens it: spans 0x2000-0x2010 and 0x5000-0x5010 form one group ending at
        // 0x5010.
        if (!groups.empty() && span.Start < groups.back().End + SectionGap)
            groups.back().End = std::max(groups.back().End, span.End);
        else
            groups.push_back(span);
    }
    layout.Sections.clear();
    uint64_t rawPointer = HeadersSize;
    for (const Span& group : groups) {
        // The section starts at the group's start rounded down to a page and its raw size reaches
        // the group's end rounded to file alignment: a group 0x2010-0x2050 gives address 0x2000
        // and raw size 0x200.
        const uint32_t va = static_cast<uint32_t>(group.Start / SectionAlignment * SectionAlignment);
        const uint32_t rawSize = AlignUp(group.End - va, FileAlignment);
        layout.Sections.push_back({va, AlignUp(rawSize, SectionAlignment),
                                   static_cast<uint32_t>(rawPointer), rawSize});
        rawPointer += rawSize;
    }
    // Each section's virtual size reaches the next one, so the first section
    // whose end lies above an address is the one that holds it.
    for (size_t i = 0; i + 1 < layout.Sections.size(); ++i)
        layout.Sections[i].VirtualSize =
            layout.Sections[i + 1].VirtualAddress - layout.Sections[i].VirtualAddress;
    // Only the section data behind the headers is counted; ForgeSample compares this figure to
    // pick the tightest layout.
    return rawPointer - HeadersSize;
}

} // namespace

std::vector<uint8_t> BuildPeImage(const PeLayout& layout)
{
    // The file is zero-filled to FileSize, and each part is written only where it fits, so a small
    // FileSize still yields bytes.
    std::vector<uint8_t> bytes(layout.FileSize, 0);
    auto fits = [&](uint64_t at, uint64_t count) { return at + count <= bytes.size(); };
    if (fits(0, 64)) {
        bytes[0] = 'M';
        bytes[1] = 'Z';
        Put32(bytes, 60, layout.HeaderOffset);
    }
    const size_t pe = layout.HeaderOffset;
    // 248 bytes hold the signature, the 20-byte file header and the 224-byte optional header; the
    // section table follows them.
    if (!fits(pe, 248))
        return bytes;
    std::memcpy(&bytes[pe], "PE\0\0", 4);
    Put16(bytes, pe + 4, 0x14c); // i386
    Put16(bytes, pe + 6, static_cast<uint32_t>(layout.Sections.size()));
    Put16(bytes, pe + 20, 224);    // SizeOfOptionalHeader
    Put16(bytes, pe + 22, 0x0102); // executable, 32-bit
    const size_t opt = pe + 24;
    Put16(bytes, opt, 0x10b); // PE32
    Put32(bytes, opt + 16, layout.AddressOfEntryPoint);
    Put32(bytes, opt + 28, 0x400000); // ImageBase
    Put32(bytes, opt + 32, SectionAlignment);
    Put32(bytes, opt + 36, FileAlignment);
    Put16(bytes, opt + 40, 4); // operating system 4.0
    Put16(bytes, opt + 48, 4); // subsystem 4.0
    // The image size is the highest section end rounded up to a page, or the headers rounded up
    // when there are no sections.
    uint32_t imageSize = AlignUp(layout.SizeOfHeaders, SectionAlignment);
    for (const ForgedSection& section : layout.Sections)
        imageSize = std::max(imageSize, AlignUp(uint64_t{section.VirtualAddress} + section.VirtualSize,
                                                SectionAlignment));
    Put32(bytes, opt + 56, imageSize);
    Put32(bytes, opt + 60, layout.SizeOfHeaders);
    Put16(bytes, opt + 68, 2); // Windows GUI
    Put32(bytes, opt + 72, 0x100000); // stack reserve
    Put32(bytes, opt + 76, 0x1000);
    Put32(bytes, opt + 80, 0x100000); // heap reserve
    Put32(bytes, opt + 84, 0x1000);
    Put32(bytes, opt + 92, 16); // NumberOfRvaAndSizes
    size_t entry = pe + 248;
    for (size_t i = 0; i < layout.Sections.size() && fits(entry, 40); ++i, entry += 40) {
        const ForgedSection& section = layout.Sections[i];
        // The remaining name bytes are zero, giving ".s0", ".s1" and so on; the digit wraps after
        // 9.
        const char name[8] = {'.', 's', static_cast<char>('0' + i % 10)};
        std::memcpy(&bytes[entry], name, sizeof name);
        Put32(bytes, entry + 8, section.VirtualSize);
        Put32(bytes, entry + 12, section.VirtualAddress);
        Put32(bytes, entry + 16, section.SizeOfRawData);
        Put32(bytes, entry + 20, section.PointerToRawData);
        // The first section is marked as executable, readable code; the others as readable,
        // writable initialized data.
        Put32(bytes, entry + 36, i == 0 ? 0x60000020 : 0xC0000040); // code; data
    }
    return bytes;
}

std::optional<ForgedSample> ForgeSample(const SignatureRecord& record)
{
    // Only records that require an exact, positive size can be forged.
    if (record.sizeMode != SizeModeExact || record.fileSize <= 0)
        return std::nullopt;
    const int64_t lowest = std::min<int64_t>({0, record.offset1, record.offset2});
    // Pages are added so the lowest probe still lands at page 0x1000 or above: offset1 = -0x1800
    // gives entry page 0x3000, putting that probe at 0x1800 plus the offset within the page.
    const uint64_t entryPage = SectionAlignment + AlignUp(static_cast<uint64_t>(-lowest), SectionAlignment);

    // The entry point's place inside its page decides how much section data
    // the probes need; take the tightest.
    std::optional<PeLayout> best;
    uint64_t bestData = 0;
    // 256 candidate entry points, 16 bytes apart across the page.
    for (uint32_t inPage = 0; inPage < SectionAlignment; inPage += 16) {
        const uint64_t ep = entryPage + inPage;
        std::vector<Span> spans = {{ep, ep + EntryCodeLength},
                                   {ep + record.offset1, ep + record.offset1 + PatternLength},
                                   {ep + record.offset2, ep + record.offset2 + PatternLength}};
        std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.Start < b.Start; });
        // Spans beyond 32 bits cannot be expressed as relative virtual addresses.
        if (spans.back().End > UINT32_MAX)
            return std::nullopt;
        PeLayout layout;
        layout.AddressOfEntryPoint = static_cast<uint32_t>(ep);
        const uint64_t data = PlaceSections(spans, layout);
        // Strict less-than keeps the earliest entry point among equally tight layouts.
        if (!best || data < bestData) {
            best = layout;
            bestData = data;
        }
    }
    // At least one byte of overlay stays, so the size-minus-one near miss
    // cuts no section data.
    if (HeadersSize + bestData >= static_cast<uint64_t>(record.fileSize))
        return std::nullopt;

    ForgedSample sample;
    sample.Layout = *best;
    sample.Layout.FileSize = static_cast<uint64_t>(record.fileSize);
    sample.Bytes = BuildPeImage(sample.Layout);
    auto fileOffset = [&](uint32_t rva) -> uint32_t {
        for (const ForgedSection& section : sample.Layout.Sections) {
            // Every span lies inside its group's raw data, so the entry point and both probes each
            // find a section here.
            if (rva >= section.VirtualAddress && rva - section.VirtualAddress < section.SizeOfRawData)
                return rva - section.VirtualAddress + section.PointerToRawData;
        }
        return 0;
    };
    const uint32_t ep = sample.Layout.AddressOfEntryPoint;
    // Three bytes of the 16 reserved for entry code.
    const uint8_t entryCode[] = {0x31, 0xc0, 0xc3}; // xor eax, eax; ret
    std::memcpy(&sample.Bytes[fileOffset(ep)], entryCode, sizeof entryCode);
    sample.Probe1Offset = fileOffset(ep + static_cast<uint32_t>(record.offset1));
    sample.Probe2Offset = fileOffset(ep + static_cast<uint32_t>(record.offset2));
    // Written after the entry code, so a probe at offset 0 overwrites it with the record's
    // pattern, as the record requires.
    std::memcpy(&sample.Bytes[sample.Probe1Offset], record.pattern1, PatternLength);
    std::memcpy(&sample.Bytes[sample.Probe2Offset], record.pattern2, PatternLength);
    return sample;
}

const char* NearMissName(NearMiss kind)
{
    switch (kind) {
    case NearMiss::SizePlusOne:
        return "size+1";
    case NearMiss::SizeMinusOne:
        return "size-1";
    case NearMiss::Probe1Byte:
        return "probe1";
    case NearMiss::Probe2Byte:
        return "probe2";
    }
    // Reached only for a value outside the four enumerators.
    return "?";
}

std::vector<uint8_t> ForgeNearMiss(const ForgedSample& sample, NearMiss kind)
{
    std::vector<uint8_t> bytes = sample.Bytes;
    switch (kind) {
    case NearMiss::SizePlusOne:
        // One extra zero byte fails the exact size while both probes stay intact.
        bytes.push_back(0);
        break;
    case NearMiss::SizeMinusOne:
        // Drops the last byte, which ForgeSample keeps as overlay so no section data is cut.
        bytes.pop_back();
        break;
    case NearMiss::Probe1Byte:
        // Flips the low bit of the pattern's middle byte, so only a full comparison tells it from
        // the original.
        bytes[sample.Probe1Offset + PatternLength / 2] ^= 0x01;
        break;
    case NearMiss::Probe2Byte:
        bytes[sample.Probe2Offset + PatternLength / 2] ^= 0x01;
        break;
    }
    return bytes;
}

std::optional<SignatureRecord> RecordForImage(const std::vector<uint8_t>& image, const std::string& name)
{
    constexpr int32_t SecondProbe = 24;
    MemoryByteSource source(image);
    ByteReader reader(source);
    PeHeaders headers;
    // The name must leave room for a terminator; the record is zero-initialized below, so the
    // copied name ends in NUL.
    if (name.size() >= SignatureNameLength || !ReadPeHeaders(reader, headers))
        return std::nullopt;
    SignatureRecord record{};
    std::memcpy(record.name, name.data(), name.size());
    record.offset1 = 0;
    record.offset2 = SecondProbe;
    // The image size is stored as a 32-bit signed value.
    record.fileSize = static_cast<int32_t>(image.size());
    record.sizeMode = SizeModeExact;
    const uint32_t ep = headers.AddressOfEntryPoint;
    if (!reader.Read(RvaToFileOffset(ep, headers), record.pattern1, PatternLength) ||
        !reader.Read(RvaToFileOffset(ep + SecondProbe, headers), record.pattern2, PatternLength))
        return std::nullopt;
    return record;
}

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    // An empty vector writes nothing, so success then rests only on fclose.
    const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose runs even after a failed write, so the opened file is always closed; a failing close,
    // which can flush buffered data, also counts as failure.
    return std::fclose(file) == 0 && written;
}
