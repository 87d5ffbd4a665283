#pragma once

#include <string>

#include "scan/ScanSession.h"

// Walks the folder of `pattern` (a folder followed by "\*.*"): its files
// first, each counted and offered to the file handlers, then its subfolders,
// depth first. In MemoryScanMode `pattern` is the path of one file, which is
// offered to the handlers without being counted.
// Returns 0 when cancelled, -1 when a pattern has no folder part, else the
// number of files scanned so far.
int WalkDirectory(ScanSession& session, const std::string& pattern);

// Serves at most one waiting window message between files, so the window
// stays alive during the scan; Esc asks whether to stop it.
void PumpMessages(ScanSession& session);
