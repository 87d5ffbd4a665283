#pragma once
// What a hive file's base block says before anything else is read from it.

#include "engine/ByteReader.h"

enum class HiveHeaderState {
    Clean,
    // The two sequence numbers differ: Windows was not shut down cleanly and
    // a transaction log holds changes the hive does not have yet.
    PendingLogs,
    NotAHive, // too short for a base block, or no "regf" at its start
};

HiveHeaderState ReadHiveHeader(ByteReader& reader);
