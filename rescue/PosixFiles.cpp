/*
 * Implements the shared POSIX helpers: listing a folder's names, writing a buffer in full despite
 * short writes and signals, and flushing a folder after changes to its names.
 */
#include "rescue/PosixFiles.h"

#include <dirent.h>
#include <fcntl.h>

#include <cerrno>
#include <memory>

#include "rescue/OfflinePaths.h"

std::vector<std::string> FolderNames(const std::string& folder)
{
    std::vector<std::string> names;
    // closedir runs on every return. An unopenable folder gives an empty list, and a read error
    // midway just ends the list.
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(folder.c_str()), closedir);
    if (!listing)
        return names;
    while (const dirent* entry = readdir(listing.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    return names;
}

bool WriteWhole(int descriptor, const void* bytes, size_t count)
{
    const auto* at = static_cast<const char*>(bytes);
    while (count != 0) {
        // write can store fewer bytes than asked; the loop moves past what was written and writes
        // the rest.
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
    // A failure to open or flush the folder is not reported.
    const UniqueDescriptor folder(open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder)
        fsync(folder.Get());
}
