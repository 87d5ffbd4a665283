#pragma once
// A volume's files as the scan sees them, whichever way the volume is read:
// a mounted folder walked through the system, or a disk image read through
// The Sleuth Kit. Each file's path and length come first, for the size index
// to rule out nearly every file unopened; its bytes are read only when asked.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/ByteReader.h"

// A file met by a volume's walk; valid only during the call that hands it over.
class VolumeFile {
public:
    virtual ~VolumeFile() = default;
    // As the listing or the file's metadata gives it.
    virtual uint64_t Length() const = 0;
    // The path the result lines show. An image's files are named only when
    // asked, for their name is put together from their parent folders.
    virtual std::string Path() const = 0;
    // The file's bytes; null with `reason` set when they cannot be read.
    virtual std::unique_ptr<ByteSource> Open(std::string& reason) const = 0;
};

// What a volume's walk meets, in its order.
class VolumeVisitor {
public:
    virtual ~VolumeVisitor() = default;
    // A folder walk: before the files of the folder.
    virtual void EnterFolder(const std::string& path) = 0;
    virtual void File(const VolumeFile& file) = 0;
    // Something that cannot be read; the walk goes on.
    virtual void CannotRead(const std::string& path, const std::string& reason) = 0;
    // Something not scanned that is no fault: a partition of another file
    // system, say.
    virtual void Skipped(const std::string& path, const std::string& reason) = 0;
    // An image's volume: its start, the installation found on it, and its
    // end. `installation` is a folder on this system standing for the
    // volume's root and holding a copy of the files of the Windows
    // installation there (empty when there is none); it is given once, before
    // the volume's files or after them all, and goes at the volume's end.
    virtual void VolumeStart(const std::string& prefix) = 0;
    virtual void VolumeInstallation(const std::string& installation) = 0;
    virtual void VolumeEnd() = 0;
    // A walk over a table of known length (an NTFS volume's MFT): how many
    // of its entries are read.
    virtual void EntriesRead(uint64_t read, uint64_t total) = 0;
};

// The mounted-folder side: walks `root` as WalkTree does and hands over its
// regular files, opened through the system when asked. False when `root`
// itself cannot be read (the visitor has been told why).
bool WalkFolderVolume(const std::string& root, VolumeVisitor& visitor);
