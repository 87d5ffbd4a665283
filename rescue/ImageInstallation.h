#pragma once
// A Windows installation on a disk image's volume, made readable to the
// offline cleaning, which works on files: its hives and hosts file are
// copied, under the names they have on the volume, into a private folder
// in memory (below /dev/shm), where they are recognised as on a mount.
// Nothing is written to the image; the copy goes with its owner.

#include <tsk/libtsk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class InstallationCopy {
public:
    explicit InstallationCopy(std::string root) : root_(std::move(root)) {}
    ~InstallationCopy();
    InstallationCopy(const InstallationCopy&) = delete;
    InstallationCopy& operator=(const InstallationCopy&) = delete;

    // The copy's root, standing for the volume's root.
    const std::string& Root() const { return root_; }

private:
    std::string root_;
};

// What cannot be copied: the path on the volume ("/WINDOWS/...") and why.
using CopyNote = std::function<void(const std::string& path, const std::string& reason)>;

// A file of the volume and its path there, "/" first.
struct VolumeEntry {
    TSK_INUM_T Address = 0;
    std::string Path;
};

// The files the offline cleaning reads, by name, whatever their folders:
// a search of the MFT keeps the entries so named, and IsInstallationFile
// then tells which of them lie where an installation keeps them.
bool HasInstallationFileName(const std::string& name);

// Whether `path` is one of the files the offline cleaning reads: below
// WINDOWS or WINNT, System32/config/SOFTWARE and SYSTEM,
// System32/drivers/etc/hosts, SYSTEM.DAT and hosts; and a profile's
// NTUSER.DAT below "Documents and Settings" or "Users". Case is ignored.
bool IsInstallationFile(const std::string& path);

// The installation files of a volume, found by listing its folders: for a
// FAT volume, whose listings cost little. (The library lists an NTFS folder
// only after mapping every MFT entry's parent.)
std::vector<VolumeEntry> ListInstallationFiles(TSK_FS_INFO* fileSystem);

// Copies the files when they make an installation: SOFTWARE and SYSTEM, or
// SYSTEM.DAT, in one Windows folder. Null when they do not, or with a note
// when no copy can be made.
std::unique_ptr<InstallationCopy> CopyInstallation(TSK_FS_INFO* fileSystem, const std::vector<VolumeEntry>& files,
                                                   const CopyNote& note);
