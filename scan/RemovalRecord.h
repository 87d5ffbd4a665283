#pragma once
// The scan's removals recorded in the quarantine, when the session has one:
// the file is kept before it is touched, and the outcome recorded after.

#include <windows.h>

#include <string>

#include "scan/ScanSession.h"
#include "system/QuarantineIndex.h"

// Keeps the file at the scan path before its removal; the entry to pass
// to RecordRemoval (0 when nothing was recorded or there is no quarantine).
unsigned KeepBeforeRemoval(ScanSession& session, const std::string& path);

void RecordRemoval(ScanSession& session, unsigned entry, RemovalState removal);

// Deletes one registry value (ANSI names; `view` the access flag of the
// registry view, or 0), kept first and its outcome recorded. False when the
// key cannot be opened for writing or the value cannot be deleted.
bool RemoveRegistryValue(ScanSession& session, HKEY root, const std::string& key, const std::string& name,
                         REGSAM view);
