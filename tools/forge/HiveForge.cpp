#include "tools/forge/HiveForge.h"

#include <cstring>

namespace {

constexpr size_t BlockSize = 0x1000;
// The base block's checksum covers the 127 double words before it.
constexpr size_t ChecksumOffset = 0x1FC;
// Offsets inside the bins count from the first bin and pass its header.
constexpr uint32_t RootCell = 0x20;
constexpr uint32_t SecurityCell = 0x78;
constexpr uint32_t RootCellSize = 88;
constexpr uint32_t SecurityCellSize = 48;
constexpr uint32_t NoCell = 0xFFFFFFFF;

void Put16(std::vector<uint8_t>& bytes, size_t at, uint16_t value)
{
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (size_t i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A used cell stores its size negated.
void PutUsedCell(std::vector<uint8_t>& bytes, size_t at, uint32_t size, const char* signature)
{
    Put32(bytes, at, static_cast<uint32_t>(-static_cast<int32_t>(size)));
    std::memcpy(&bytes[at + 4], signature, 2);
}

void PutChecksum(std::vector<uint8_t>& hive)
{
    uint32_t sum = 0;
    for (size_t at = 0; at < ChecksumOffset; at += 4)
        sum ^= static_cast<uint32_t>(hive[at]) | hive[at + 1] << 8 | hive[at + 2] << 16 |
               static_cast<uint32_t>(hive[at + 3]) << 24;
    // Two values are reserved and stand for their neighbours.
    if (sum == 0xFFFFFFFF)
        sum = 0xFFFFFFFE;
    else if (sum == 0)
        sum = 1;
    Put32(hive, ChecksumOffset, sum);
}

} // namespace

std::vector<uint8_t> ForgeEmptyHive()
{
    std::vector<uint8_t> hive(2 * BlockSize, 0);
    std::memcpy(&hive[0], "regf", 4);
    Put32(hive, 20, 1);          // format version 1.3
    Put32(hive, 24, 3);
    Put32(hive, 28, 0);          // a primary hive file
    Put32(hive, 32, 1);          // loaded as it is stored
    Put32(hive, 36, RootCell);
    Put32(hive, 40, BlockSize);  // the bins' total length
    Put32(hive, 44, 1);          // clustering factor

    const size_t bin = BlockSize;
    std::memcpy(&hive[bin], "hbin", 4);
    Put32(hive, bin + 4, 0);     // its offset from the first bin
    Put32(hive, bin + 8, BlockSize);

    const size_t root = bin + RootCell;
    PutUsedCell(hive, root, RootCellSize, "nk");
    const size_t key = root + 4;
    Put16(hive, key + 2, 0x2C);  // the hive's root, not deletable, ASCII name
    Put32(hive, key + 16, NoCell); // parent
    Put32(hive, key + 28, NoCell); // subkey list
    Put32(hive, key + 32, NoCell); // volatile subkey list
    Put32(hive, key + 40, NoCell); // value list
    Put32(hive, key + 44, SecurityCell);
    Put32(hive, key + 48, NoCell); // class name
    Put16(hive, key + 72, 4);
    std::memcpy(&hive[key + 76], "ROOT", 4);

    // The one security record, in a ring of its own, used by the root; new
    // keys share it. Its descriptor is a bare self-relative header.
    const size_t security = bin + SecurityCell;
    PutUsedCell(hive, security, SecurityCellSize, "sk");
    Put32(hive, security + 8, SecurityCell);
    Put32(hive, security + 12, SecurityCell);
    Put32(hive, security + 16, 1); // reference count
    Put32(hive, security + 20, 20); // descriptor length
    hive[security + 24] = 1;        // descriptor revision
    Put16(hive, security + 26, 0x8000); // self-relative

    // The rest of the bin is one free cell.
    const size_t freeCell = security + SecurityCellSize;
    Put32(hive, freeCell, static_cast<uint32_t>(2 * BlockSize - freeCell));

    SetHiveSequenceNumbers(hive, 1, 1);
    return hive;
}

void SetHiveSequenceNumbers(std::vector<uint8_t>& hive, uint32_t primary, uint32_t secondary)
{
    Put32(hive, HivePrimarySequenceOffset, primary);
    Put32(hive, HiveSecondarySequenceOffset, secondary);
    PutChecksum(hive);
}
