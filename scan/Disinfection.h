#pragma once
// What is done with an infected file, by UserAction, and the one result
// line that reports it.

#include <string>

#include "scan/ScanSession.h"

// Removes (100, 102), renames (101) or leaves and reports (103) the file;
// any other action does nothing and writes nothing. A file that cannot be
// removed even after its process was ended is scheduled for removal at the
// next start, and RestartNeeded is set when that succeeded.
void ActOnInfectedFile(ScanSession& session, const std::string& path, const std::string& detectionName);

// Renames the file as its action asks (setup.exe becomes setup.Vxe) and
// reports it.
void RenameInfectedFile(ScanSession& session, const std::string& path, const std::string& detectionName);

// After a removal: deletes the trojan's uninstall command and its autostart
// value, each only when its text names the trojan's own program. 1 when the
// autostart value was looked at to the end, 0 when a key or value was
// missing or a deletion failed. What it deletes goes through the session's
// quarantine.
int RemoveUninstallArtifact(ScanSession& session);
