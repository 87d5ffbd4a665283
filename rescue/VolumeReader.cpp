/*
 * Adapts WalkTree to the volume interface for a mounted folder. Each regular file the walk finds
 * is wrapped as a VolumeFile and handed on, and its bytes are opened through PosixFileSource only
 * when the visitor asks.
 */
#include "rescue/VolumeReader.h"

#include <cerrno>
#include <cstring>

#include "rescue/TreeWalker.h"
#include "scan/PosixFileSource.h"

namespace {

class MountedFile final : public VolumeFile {
public:
    MountedFile(const std::string& path, uint64_t length) : path_(path), length_(length) {}

    uint64_t Length() const override { return length_; }
    std::string Path() const override { return path_; }

    std::unique_ptr<ByteSource> Open(std::string& reason) const override
    {
        auto file = std::make_unique<PosixFileSource>();
        if (file->Open(path_))
            return file;
        // When the open fails, the text for errno is given as the reason.
        reason = std::strerror(errno);
        return nullptr;
    }

private:
    // Refers to the walk's path instead of copying it, so a MountedFile is usable only within the
    // File call that hands it over.
    const std::string& path_;
    uint64_t length_;
};

class FolderAdapter final : public TreeVisitor {
public:
    explicit FolderAdapter(VolumeVisitor& visitor) : visitor_(visitor) {}

    void EnterFolder(const std::string& path) override { visitor_.EnterFolder(path); }
    void File(const std::string& path, uint64_t size) override { visitor_.File(MountedFile(path, size)); }
    void CannotRead(const std::string& path, const std::string& reason) override
    {
        visitor_.CannotRead(path, reason);
    }

private:
    VolumeVisitor& visitor_;
};

} // namespace

bool WalkFolderVolume(const std::string& root, VolumeVisitor& visitor)
{
    FolderAdapter adapter(visitor);
    // Uses the default number of listing threads; every visitor call still comes on this thread.
    return WalkTree(root, adapter);
}
