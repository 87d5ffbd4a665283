#pragma once
// Decides whether one file is a member of the family and by which record.

#include <cstdint>

#include "engine/ByteReader.h"
#include "engine/PeHeaders.h"
#include "engine/SignatureRecord.h"
#include "engine/SignatureTable.h"

// Both probes of the record, at the entry point plus its offsets, hold its
// patterns. The size test is not part of this.
bool ProbesMatch(ByteReader& reader, const PeHeaders& headers, const SignatureRecord& record);

// The first record of `table` (ended by an empty name) that matches the file:
// size test, then both probes. Null for a clean, unreadable or non-PE file.
const SignatureRecord* FindMatchingRecord(ByteReader& reader,
                                          const SignatureRecord* table = SignatureTable);
