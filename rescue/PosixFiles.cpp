#include "rescue/PosixFiles.h"

#include <fcntl.h>

#include <cerrno>

#include "rescue/OfflinePaths.h"

bool WriteWhole(int descriptor, const void* bytes, size_t count)
{
    const auto* at = static_cast<const char*>(bytes);
    while (count != 0) {
        const ssize_t put = write(descriptor, at, count);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        at += put;
        count -= static_cast<size_t>(put);
    }
    return true;
}

void FlushFolder(const std::string& path)
{
    const UniqueDescriptor folder(open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder)
        fsync(folder.Get());
}
