#pragma once
// The handlers the walk offers every file to, in order, until one of them
// claims it by returning non-zero.

#include <cstdint>
#include <string>

#include "scan/ScanSession.h"

// The walk knows a file's length from its directory entry; a handler given
// this value must find the length out itself.
constexpr uint64_t UnknownFileSize = UINT64_MAX;

using FileHandler = int (*)(ScanSession& session, const char* familyName, const std::string& path,
                            uint64_t knownSize);

struct FileHandlerEntry {
    const char* FamilyName;
    FileHandler Handler;
};

// Ended by an all-zero entry.
extern const FileHandlerEntry FileHandlerTable[];

// Tests the file against the signature table; on a hit counts it, records
// what was found and where, and acts on it. 1 for a hit, 0 for a file that is
// clean, unreadable or no PE file.
int MatchAndDisinfect(ScanSession& session, const char* familyName, const std::string& path,
                      uint64_t knownSize);
