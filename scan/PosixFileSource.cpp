/*
 * POSIX reading for the matcher: Open accepts only regular files and caches their length, and
 * ReadAt reads at an offset without moving a shared file position.
 */
#include "scan/PosixFileSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

PosixFileSource::~PosixFileSource()
{
    if (descriptor_ >= 0)
        close(descriptor_);
}

bool PosixFileSource::Open(const std::string& path)
{
    // Reopening closes the earlier descriptor first, so one object can be reused for many files.
    if (descriptor_ >= 0)
        close(descriptor_);
    // Non-blocking, so that a FIFO met on the way cannot hang the scan.
    descriptor_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat status;
    if (descriptor_ < 0 || fstat(descriptor_, &status) != 0 || !S_ISREG(status.st_mode)) {
        if (descriptor_ >= 0)
            close(descriptor_);
        descriptor_ = -1;
        return false;
    }
    size_ = static_cast<uint64_t>(status.st_size);
    return true;
}

bool PosixFileSource::ReadAt(uint64_t offset, void* destination, size_t count)
{
    auto* bytes = static_cast<char*>(destination);
    // pread may return fewer bytes than asked; the loop resumes where it stopped, and end of file
    // (0) counts as failure.
    while (count > 0) {
        const ssize_t got = pread(descriptor_, bytes, count, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        offset += static_cast<uint64_t>(got);
        count -= static_cast<size_t>(got);
    }
    return true;
}
