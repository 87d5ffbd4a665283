#pragma once
// The few POSIX file calls that the offline cleaning's readers and writers
// share: a folder's names, an owner for a descriptor, whole writes, and
// flushing a folder so that a rename in it outlives a power cut.

#include <unistd.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// Every name in the folder but "." and "..", in the order the system lists
// them; none when the folder cannot be listed.
std::vector<std::string> FolderNames(const std::string& folder);

// A move-only owner of a file descriptor; -1 when it holds none.
class UniqueDescriptor {
public:
    UniqueDescriptor() = default;
    explicit UniqueDescriptor(int descriptor) : descriptor_(descriptor) {}
    UniqueDescriptor(const UniqueDescriptor&) = delete;
    UniqueDescriptor& operator=(const UniqueDescriptor&) = delete;
    UniqueDescriptor(UniqueDescriptor&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
    UniqueDescriptor& operator=(UniqueDescriptor&& other) noexcept
    {
        if (this != &other) {
            Reset();
            descriptor_ = std::exchange(other.descriptor_, -1);
        }
        return *this;
    }
    ~UniqueDescriptor() { Reset(); }

    int Get() const { return descriptor_; }
    explicit operator bool() const { return descriptor_ >= 0; }

    // Closes the descriptor; false (errno set) when the close reports an
    // error, which on some file systems is the first word of a failed write.
    bool Reset()
    {
        if (descriptor_ < 0)
            return true;
        const bool closed = close(descriptor_) == 0;
        descriptor_ = -1;
        return closed;
    }

private:
    int descriptor_ = -1;
};

// Writes `count` bytes whole, going on after an interruption by a signal;
// false with errno set otherwise.
bool WriteWhole(int descriptor, const void* bytes, size_t count);

// Flushes the folder that `path` lies in. Some file systems (a FUSE mount
// among them) cannot flush a folder; a rename there is still whole.
void FlushFolder(const std::string& path);
