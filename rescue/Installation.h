#pragma once
// A Windows installation on a mounted volume: where its Windows folder,
// registry hives, user profiles and hosts file lie on Linux, and the drive
// letter its volume has while Windows runs. Names are looked up without
// regard to case, as a mounted NTFS volume may show them in any case, and
// symbolic links (junctions on NTFS) are never followed.

#include <optional>
#include <string>
#include <vector>

enum class InstallationFamily {
    Nt,
    Win9x, // its registry (SYSTEM.DAT, USER.DAT) is another format
};

struct Installation {
    std::string Root;          // the volume's root folder, no trailing '/'
    std::string WindowsFolder; // on Linux
    char Drive = 'C';
    InstallationFamily Family = InstallationFamily::Nt;
};

// The entry `name` of `folder` on Linux, its case ignored, of the kind asked
// for (a folder, or else a regular file); links are not taken. The name
// spelt exactly wins, then the first in byte order.
std::optional<std::string> FindFolder(const std::string& folder, const std::string& name);
std::optional<std::string> FindFile(const std::string& folder, const std::string& name);

// The installation whose volume's root is `root`: an NT one when its Windows
// folder (WINDOWS or WINNT) holds System32/config/SOFTWARE and SYSTEM, a 9x
// one when it holds SYSTEM.DAT. Null otherwise.
std::optional<Installation> RecognizeInstallation(const std::string& root, char drive);

// The installation whose Windows folder is named explicitly; its volume's
// root is the folder's parent. Null when `windowsFolder` is no folder.
std::optional<Installation> InstallationOfWindowsFolder(const std::string& windowsFolder, char drive);

// Whether it is a 64-bit installation: its Windows folder holds SysWOW64,
// the 32-bit programs' system folder.
bool IsSixtyFourBit(const Installation& installation);

// The Windows path of the Windows folder (C:\WINDOWS).
std::string SystemRoot(const Installation& installation);

// Where a machine hive (SOFTWARE, SYSTEM) lies: the file found, or where it
// should be when it is missing.
std::string MachineHivePath(const Installation& installation, const std::string& name);

// 9x: the registry file that says what the installation is.
std::string Win9xRegistryPath(const Installation& installation);

struct UserHive {
    std::string HivePath;     // NTUSER.DAT on Linux
    std::string ProfilePath;  // the profile folder's Windows path
};

// Every profile below "Documents and Settings" and "Users" at the root that
// holds an NTUSER.DAT, in folder order.
std::vector<UserHive> UserHives(const Installation& installation);

// The installation's quarantine folder on Linux, Tidor/Quarantine in its
// Windows folder: the folders found in any case, or spelt so where missing.
std::string QuarantineFolderOf(const Installation& installation);

// The hosts file: System32/drivers/etc/hosts on NT, hosts in the Windows
// folder on 9x. Null when there is none.
std::optional<std::string> HostsFile(const Installation& installation);
