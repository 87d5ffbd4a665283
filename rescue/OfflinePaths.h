#pragma once
// The path arithmetic of an offline installation: what a file below the
// volume's root is called while Windows runs, and what the registry's
// commands mean when their environment is not there to expand them.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "system/QuarantineIndex.h"

// The folder a Linux path lies in ("." for a bare name).
std::string FolderOf(const std::string& path);

// The Windows path of `path` on the volume mounted at `root` that Windows
// gives the letter `drive`: /mnt/c/WINDOWS/x.exe becomes C:\WINDOWS\x.exe.
// Names keep their case. Null when `path` does not lie below `root`.
std::optional<std::string> WindowsPathOf(const std::string& root, char drive, const std::string& path);

// Environment strings (%NAME%, name compared without regard to case) that
// the installation's own values give. Unknown names stay as they are, as
// Windows leaves them. Null when the result is longer than a path may be.
using OfflineVariables = std::vector<std::pair<std::string, std::string>>;
std::optional<std::string> ExpandOffline(const std::string& text, const OfflineVariables& variables);

// A service's ImagePath as the service manager reads it: \SystemRoot\ and a
// path relative to the Windows folder (system32\drivers\x.sys) are below
// `systemRoot`, and \??\ only marks a full path. Other texts stay as they are.
std::string ResolveImagePath(const std::string& imagePath, const std::string& systemRoot);

// Where a key of an offline hive lies in the registry while Windows runs:
// `root` ("HKLM" or "HKU") and the hive's key there, `hiveKey` ("SOFTWARE",
// "SYSTEM", or a user's SID; empty when it is not known), for `keyPath`
// below the hive's root. On a
// 64-bit installation a key below SOFTWARE's Wow6432Node, or below a user's
// Software\Wow6432Node, is the 32-bit programs' view of the key without it;
// every other key there is in the native view.
struct LiveRegistryKey {
    std::string Root;
    std::string Key;
    QuarantineView View = QuarantineView::Only;

    bool operator==(const LiveRegistryKey& other) const
    {
        return Root == other.Root && Key == other.Key && View == other.View;
    }
};
LiveRegistryKey LiveKeyOf(const std::string& root, const std::string& hiveKey, const std::string& keyPath,
                          bool sixtyFourBit);
