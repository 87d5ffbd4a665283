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

// The installation files of the volume, when its WINDOWS or WINNT folder
// holds System32/config/SOFTWARE and SYSTEM, or SYSTEM.DAT (names in any
// case): the machine hives, every profile's NTUSER.DAT below "Documents and
// Settings" and "Users", the hosts file and SYSTEM.DAT. Null when there is
// no installation, or with a note when the copy cannot be made.
std::unique_ptr<InstallationCopy> CopyInstallation(TSK_FS_INFO* fileSystem, const CopyNote& note);
