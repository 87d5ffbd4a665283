#pragma once
// Writes performance-data blocks in the 32-bit layout that the NT process
// listing reads, written out independently of the reader: for its tests and
// the fuzzer's seeds. Every counter that is not the id holds a value unlike
// any id, so reading the wrong counter shows.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace PerfForge {

// Counter titles of the process object.
constexpr uint32_t ProcessorTime = 6;
constexpr uint32_t IdProcess = 784;
constexpr uint32_t CreatingProcessId = 1410;

// The parts of the layout and the fields of each that tests change.
constexpr size_t DataBlockSize = 0x40;
constexpr size_t DataBlockHeaderLength = 24;
constexpr size_t DataBlockNumObjectTypes = 28;
constexpr size_t ObjectSize = 64;
constexpr size_t ObjectTotalByteLength = 0;
constexpr size_t ObjectDefinitionLength = 4;
constexpr size_t ObjectHeaderLength = 8;
constexpr size_t ObjectNumCounters = 32;
constexpr size_t ObjectNumInstances = 40;
constexpr size_t CounterDefinitionSize = 40;
constexpr size_t CounterNameTitleIndex = 4;
constexpr size_t CounterOffset = 36;
constexpr size_t InstanceHeaderSize = 24;
constexpr size_t InstanceNameOffset = 16;
constexpr size_t InstanceNameLength = 20;

struct Instance {
    std::u16string name;
    uint32_t id;
};

struct BlockLayout {
    std::vector<Instance> instances;
    std::vector<uint32_t> counterTitles{ProcessorTime, IdProcess, CreatingProcessId};
};

// The bytes, and where each part was put, for cases that then corrupt it.
struct Block {
    std::vector<uint8_t> bytes;
    size_t object = 0;
    std::vector<size_t> counterDefinitions;
    std::vector<size_t> instances;
    std::vector<size_t> counterBlocks;
};

// Writes `value` little-endian over the 4 bytes at `offset`.
void PutU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value);

// Adds `count` zero bytes and answers where they start.
size_t Append(std::vector<uint8_t>& bytes, size_t count);

// Counter i of every counter block sits at 4 + 4 * i, after the block's length.
uint32_t CounterPlace(size_t i);

// The block header, one object with a counter definition for each title, and
// each instance followed by its counter block.
Block BuildBlock(const BlockLayout& layout);

// An instance name converter for the listing: code units below 128
// convert; any other fails, as a code page would that lacks the character.
std::optional<std::string> AsciiOnly(const std::u16string& name);

} // namespace PerfForge
