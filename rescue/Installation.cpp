/*
 * Locates a Windows installation's folders and files on a mounted volume, matching each name
 * without regard to case. FindEntry is the one lookup behind FindFolder and FindFile: it tries the
 * exact spelling first, then the names that differ only in case, in byte order. It checks each
 * entry's kind with lstat, so links never count. RecognizeInstallation and
 * InstallationOfWindowsFolder build an Installation. The remaining functions derive hive, profile,
 * quarantine and hosts paths from its Root and WindowsFolder, and several of them fall back to the
 * expected spelling where a folder is missing.
 */
#include "rescue/Installation.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>

#include "rescue/OfflinePaths.h"
#include "rescue/PosixFiles.h"
#include "system/QuarantineNames.h"

namespace {

enum class EntryKind { Folder, File };

// lstat describes a link itself, so a symbolic link is neither a folder nor a file here, and a
// missing path is neither.
bool IsKind(const std::string& path, EntryKind kind)
{
    struct stat status;
    if (lstat(path.c_str(), &status) != 0)
        return false;
    return kind == EntryKind::Folder ? S_ISDIR(status.st_mode) : S_ISREG(status.st_mode);
}

// Adds a slash only when `folder` lacks one: "/" with "x" gives "/x", and "a" with "x" gives
// "a/x".
std::string Join(const std::string& folder, const std::string& name)
{
    return folder.empty() || folder.back() != '/' ? folder + '/' + name : folder + name;
}

std::optional<std::string> FindEntry(const std::string& folder, const std::string& name, EntryKind kind)
{
    // The exact spelling is tried first, so the common case costs one lstat and no listing.
    const std::string exact = Join(folder, name);
    if (IsKind(exact, kind))
        return exact;
    std::vector<std::string> names;
    for (const std::string& found : FolderNames(folder)) {
        if (strcasecmp(found.c_str(), name.c_str()) == 0)
            names.push_back(found);
    }
    // Sorting makes the choice among names that differ only in case the same on every run:
    // "Config" is taken before "config".
    std::sort(names.begin(), names.end());
    for (const std::string& found : names) {
        if (IsKind(Join(folder, found), kind))
            return Join(folder, found);
    }
    return std::nullopt;
}

// Folder names in byte order, links left out.
std::vector<std::string> Subfolders(const std::string& folder)
{
    std::vector<std::string> names;
    for (const std::string& name : FolderNames(folder)) {
        if (IsKind(Join(folder, name), EntryKind::Folder))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string WithoutTrailingSlash(std::string path)
{
    // A lone "/" is kept: "/mnt//" becomes "/mnt", while "/" stays "/".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::optional<std::string> ConfigFolder(const std::string& windowsFolder)
{
    const std::optional<std::string> system32 = FindFolder(windowsFolder, "System32");
    // Null when either System32 or its config folder is missing.
    return system32 ? FindFolder(*system32, "config") : std::nullopt;
}

std::optional<InstallationFamily> FamilyOf(const std::string& windowsFolder)
{
    // NT is checked first, so a folder holding both the NT hives and SYSTEM.DAT counts as NT.
    if (const std::optional<std::string> config = ConfigFolder(windowsFolder)) {
        if (FindFile(*config, "SOFTWARE") && FindFile(*config, "SYSTEM"))
            return InstallationFamily::Nt;
    }
    if (FindFile(windowsFolder, "SYSTEM.DAT"))
        return InstallationFamily::Win9x;
    return std::nullopt;
}

} // namespace

std::optional<std::string> FindFolder(const std::string& folder, const std::string& name)
{
    return FindEntry(folder, name, EntryKind::Folder);
}

std::optional<std::string> FindFile(const std::string& folder, const std::string& name)
{
    return FindEntry(folder, name, EntryKind::File);
}

std::optional<Installation> RecognizeInstallation(const std::string& root, char drive)
{
    // A root that is a link, or is missing, is not taken.
    if (!IsKind(root, EntryKind::Folder))
        return std::nullopt;
    // WINDOWS is tried before WINNT. A folder that matches by name but holds no hives lets the
    // search go on to the next name.
    for (const char* name : {"WINDOWS", "WINNT"}) {
        const std::optional<std::string> windows = FindFolder(root, name);
        if (!windows)
            continue;
        if (const std::optional<InstallationFamily> family = FamilyOf(*windows))
            return Installation{WithoutTrailingSlash(root), *windows, drive, *family};
    }
    return std::nullopt;
}

std::optional<Installation> InstallationOfWindowsFolder(const std::string& windowsFolder, char drive)
{
    const std::string folder = WithoutTrailingSlash(windowsFolder);
    struct stat status;
    // The folder named may be a link (to a mounted volume's folder): the
    // person chose it.
    if (stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return std::nullopt;
    const size_t slash = folder.rfind('/');
    // "/mnt/c/WINDOWS" gives "/mnt/c", "/WINDOWS" gives "/", and a bare "WINDOWS" gives ".".
    std::string root = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
    // No hive is required here. The folder is taken as 9x only when it has no System32/config and
    // does hold SYSTEM.DAT; otherwise it is taken as NT.
    const InstallationFamily family =
        !ConfigFolder(folder) && FindFile(folder, "SYSTEM.DAT") ? InstallationFamily::Win9x : InstallationFamily::Nt;
    return Installation{root, folder, drive, family};
}

bool IsSixtyFourBit(const Installation& installation)
{
    // A 9x installation never counts as 64-bit, whatever its folder holds.
    return installation.Family == InstallationFamily::Nt &&
           FindFolder(installation.WindowsFolder, "SysWOW64").has_value();
}

std::string SystemRoot(const Installation& installation)
{
    // When no Windows path can be formed for the folder, the drive letter with \WINDOWS is used,
    // e.g. C:\WINDOWS.
    return WindowsPathOf(installation.Root, installation.Drive, installation.WindowsFolder)
        .value_or(std::string(1, installation.Drive) + ":\\WINDOWS");
}

std::string MachineHivePath(const Installation& installation, const std::string& name)
{
    // Each level falls back to the plain spelling when it is missing, so a path is always
    // returned, e.g. .../WINDOWS/System32/config/SOFTWARE when config does not exist.
    const std::optional<std::string> system32 = FindFolder(installation.WindowsFolder, "System32");
    const std::string system32Path = system32.value_or(Join(installation.WindowsFolder, "System32"));
    const std::optional<std::string> config = FindFolder(system32Path, "config");
    const std::string configPath = config.value_or(Join(system32Path, "config"));
    return FindFile(configPath, name).value_or(Join(configPath, name));
}

std::string Win9xRegistryPath(const Installation& installation)
{
    return FindFile(installation.WindowsFolder, "SYSTEM.DAT").value_or(Join(installation.WindowsFolder, "SYSTEM.DAT"));
}

std::vector<UserHive> UserHives(const Installation& installation)
{
    std::vector<UserHive> hives;
    for (const char* profiles : {"Documents and Settings", "Users"}) {
        const std::optional<std::string> folder = FindFolder(installation.Root, profiles);
        if (!folder)
            continue;
        // Profile folders are taken in byte order. A profile without NTUSER.DAT, or one whose
        // Windows path cannot be formed, is skipped.
        for (const std::string& name : Subfolders(*folder)) {
            const std::string profile = Join(*folder, name);
            const std::optional<std::string> hive = FindFile(profile, "NTUSER.DAT");
            const std::optional<std::string> windowsPath =
                WindowsPathOf(installation.Root, installation.Drive, profile);
            if (hive && windowsPath)
                hives.push_back({*hive, *windowsPath});
        }
    }
    return hives;
}

std::string QuarantineFolderOf(const Installation& installation)
{
    const std::string below = QuarantineFolderBelowWindows;
    std::string folder = installation.WindowsFolder;
    // Walks the backslash-separated parts in turn; for Tidor\Quarantine, Tidor is resolved first
    // and then Quarantine. Setting `at = end + 1` past the last part ends the loop.
    for (size_t at = 0; at <= below.size();) {
        const size_t end = std::min(below.find('\\', at), below.size());
        const std::string name = below.substr(at, end - at);
        folder = FindFolder(folder, name).value_or(Join(folder, name));
        at = end + 1;
    }
    return folder;
}

std::optional<std::string> HostsFile(const Installation& installation)
{
    // On 9x the hosts file lies directly in the Windows folder.
    if (installation.Family == InstallationFamily::Win9x)
        return FindFile(installation.WindowsFolder, "hosts");
    std::optional<std::string> folder = FindFolder(installation.WindowsFolder, "System32");
    // Once a level is missing, `folder` stays null and no deeper lookup runs.
    for (const char* name : {"drivers", "etc"}) {
        if (folder)
            folder = FindFolder(*folder, name);
    }
    return folder ? FindFile(*folder, "hosts") : std::nullopt;
}
