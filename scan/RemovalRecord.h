#pragma once
// The scan's removals recorded in the quarantine, when the session has one:
// the file is kept before it is touched, and the outcome recorded after.

#include <string>

#include "scan/ScanSession.h"
#include "system/QuarantineIndex.h"

// Keeps the file at the scan path before its removal; the entry to pass
// to RecordRemoval (0 when nothing was recorded or there is no quarantine).
unsigned KeepBeforeRemoval(ScanSession& session, const std::string& path);

void RecordRemoval(ScanSession& session, unsigned entry, RemovalState removal);
