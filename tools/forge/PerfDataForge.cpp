/*
 * Lays out a performance data block byte by byte. BuildBlock appends the data block header, one
 * object header, a counter definition per title, then for each instance its header and name
 * followed by its counter block, recording where each part starts so tests can corrupt it
 * afterwards. Append grows the buffer with zeros and returns an offset rather than a pointer, so
 * recorded places stay valid when the vector's storage moves. CounterPlace ties each definition's
 * offset to where the counter blocks hold that value. AsciiOnly converts instance names for the
 * listing, failing on any code unit of 128 or more.
 */
#include "tools/forge/PerfDataForge.h"

namespace PerfForge {

void PutU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

size_t Append(std::vector<uint8_t>& bytes, size_t count)
{
    const size_t at = bytes.size();
    bytes.resize(at + count);
    return at;
}

uint32_t CounterPlace(size_t i)
{
    // Counter 0 sits at 4 and counter 2 at 12; CounterPlace(counters) is also the counter block's
    // length, 16 for three counters.
    return static_cast<uint32_t>(4 + 4 * i);
}

Block BuildBlock(const BlockLayout& layout)
{
    Block block;
    std::vector<uint8_t>& b = block.bytes;
    Append(b, DataBlockSize);
    // Only the low byte of each UTF-16 unit is written; the high bytes stay zero from Append,
    // giving "PERF" in UTF-16LE over the first 8 bytes.
    const char16_t signature[] = u"PERF";
    for (size_t i = 0; i < 4; ++i)
        b[2 * i] = static_cast<uint8_t>(signature[i]);
    PutU32(b, DataBlockHeaderLength, DataBlockSize);
    PutU32(b, DataBlockNumObjectTypes, 1);

    const size_t counters = layout.counterTitles.size();
    block.object = Append(b, ObjectSize);
    // The definition length covers the object header and all its counter definitions: three
    // counters give 64 + 120 = 184.
    PutU32(b, block.object + ObjectDefinitionLength,
           static_cast<uint32_t>(ObjectSize + counters * CounterDefinitionSize));
    PutU32(b, block.object + ObjectHeaderLength, ObjectSize);
    PutU32(b, block.object + ObjectNumCounters, static_cast<uint32_t>(counters));
    PutU32(b, block.object + ObjectNumInstances, static_cast<uint32_t>(layout.instances.size()));

    for (size_t i = 0; i < counters; ++i) {
        const size_t at = Append(b, CounterDefinitionSize);
        PutU32(b, at, CounterDefinitionSize);
        PutU32(b, at + CounterNameTitleIndex, layout.counterTitles[i]);
        PutU32(b, at + CounterOffset, CounterPlace(i));
        block.counterDefinitions.push_back(at);
    }

    const uint32_t counterBlockSize = CounterPlace(counters);
    for (size_t k = 0; k < layout.instances.size(); ++k) {
        const std::u16string& name = layout.instances[k].name;
        // The length includes the terminating NUL: "ab" takes 6 bytes.
        const size_t nameBytes = (name.size() + 1) * 2;
        // Rounded up to a multiple of 8: 24 + 6 = 30 becomes 32. The terminator and padding come
        // from Append's zeros.
        const size_t instanceSize = (InstanceHeaderSize + nameBytes + 7) / 8 * 8;
        const size_t at = Append(b, instanceSize);
        PutU32(b, at, static_cast<uint32_t>(instanceSize));
        PutU32(b, at + InstanceNameOffset, InstanceHeaderSize);
        PutU32(b, at + InstanceNameLength, static_cast<uint32_t>(nameBytes));
        for (size_t i = 0; i < name.size(); ++i) {
            b[at + InstanceHeaderSize + 2 * i] = static_cast<uint8_t>(name[i]);
            b[at + InstanceHeaderSize + 2 * i + 1] = static_cast<uint8_t>(name[i] >> 8);
        }
        block.instances.push_back(at);

        // Every other counter holds a value unlike any id, so reading the
        // wrong one shows.
        const size_t counterBlock = Append(b, counterBlockSize);
        PutU32(b, counterBlock, counterBlockSize);
        for (size_t i = 0; i < counters; ++i) {
            const uint32_t title = layout.counterTitles[i];
            PutU32(b, counterBlock + CounterPlace(i),
                   title == IdProcess ? layout.instances[k].id : title * 1000 + static_cast<uint32_t>(k));
        }
        block.counterBlocks.push_back(counterBlock);
    }
    // The total runs from the object's start to the end of the last counter block, so it can only
    // be written once everything is appended.
    PutU32(b, block.object + ObjectTotalByteLength, static_cast<uint32_t>(b.size() - block.object));
    return block;
}

std::optional<std::string> AsciiOnly(const std::u16string& name)
{
    std::string text;
    for (const char16_t unit : name) {
        // One unit of 128 or more fails the whole name rather than being replaced.
        if (unit >= 128)
            return std::nullopt;
        text += static_cast<char>(unit);
    }
    return text;
}

} // namespace PerfForge
