#pragma once
// After every detection: the hosts file is checked for the encoded-mail
// form of infection, and the autostart values that start the trojan are
// removed.

#include <windows.h>

#include <string>

#include "scan/ScanSession.h"
#include "system/Registry.h"

// Always 1.
int CleanSystemEntries(ScanSession& session, const std::string& detectionName);

// Deletes every value of the key that starts InfectedPath, each with its
// line; LastRemovedValue names the last one. The key is looked at in the
// registry view `view`.
void CleanAutostartByImage(ScanSession& session, HKEY root, const std::string& subKey,
                           const RegistryViewAccess& view = {0, RegistryView::Native});

// The system's hosts file: in the system folder's drivers\etc on NT, in the
// Windows folder on the 9x family; empty on other systems.
std::string HostsFilePath();

// Tests the file with the encoded-mail detector and acts on a hit by
// UserAction (removal deletes the file directly). 1 for a hit.
int MatchEncodedMail(ScanSession& session, const std::string& familyName, const std::string& path);
