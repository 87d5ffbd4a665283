#include "rescue/HiveHeader.h"

#include <cstring>

namespace {

// The base block, and the bin that must follow it for a root key to exist.
constexpr uint64_t MinimumHiveLength = 0x2000;

} // namespace

HiveHeaderState ReadHiveHeader(ByteReader& reader)
{
    uint8_t header[12];
    if (reader.Size() < MinimumHiveLength || !reader.Read(0, header, sizeof header) ||
        std::memcmp(header, "regf", 4) != 0)
        return HiveHeaderState::NotAHive;
    return LoadU32(header + 4) == LoadU32(header + 8) ? HiveHeaderState::Clean : HiveHeaderState::PendingLogs;
}
