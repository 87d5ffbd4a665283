#pragma once
// Writes the smallest registry hive the offline cleaning tests start from:
// a base block and one bin holding a root key with a security record, no
// values and no subkeys. Keys and values are then added through hivex,
// which cannot make a hive from nothing.

#include <cstddef>
#include <cstdint>
#include <vector>

// Where the base block keeps its two sequence numbers: equal after a clean
// shutdown, different while a transaction log holds changes not yet in the
// hive.
constexpr size_t HivePrimarySequenceOffset = 4;
constexpr size_t HiveSecondarySequenceOffset = 8;

// Two 4096-byte blocks: the base block and one bin.
std::vector<uint8_t> ForgeEmptyHive();

// Sets both sequence numbers and the base block's checksum to match them.
// The hive must hold at least a base block.
void SetHiveSequenceNumbers(std::vector<uint8_t>& hive, uint32_t primary, uint32_t secondary);
