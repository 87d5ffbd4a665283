#include "tools/tidor-scan/TreeWalker.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

struct FileEntry {
    std::string Name;
    uint64_t Size;
};

struct Listing {
    std::vector<FileEntry> Files;
    std::vector<std::string> Subfolders;
};

// Case is ignored as the Windows side ignores it; names that differ only in
// case keep their byte order, so the order is the same on every run.
bool NameBefore(const std::string& a, const std::string& b)
{
    const int folded = strcasecmp(a.c_str(), b.c_str());
    return folded != 0 ? folded < 0 : a < b;
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    return folder.empty() || folder.back() != '/' ? folder + '/' + name : folder + name;
}

// Lists a folder's regular files with their lengths and its subfolders.
// O_NOFOLLOW: a link put in the folder's place since its parent was listed
// is not entered. The entry type spares a stat for folders and links; a
// regular file needs one for its length, taken relative to the open folder.
bool ListFolder(const std::string& path, TreeVisitor& visitor, Listing& listing)
{
    const int descriptor = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR* folder = descriptor < 0 ? nullptr : fdopendir(descriptor);
    if (!folder) {
        const int error = errno;
        if (descriptor >= 0)
            close(descriptor);
        visitor.CannotRead(path, std::strerror(error));
        return false;
    }
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(folder);
        if (!entry)
            break;
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        unsigned char type = entry->d_type;
        struct stat status;
        if (type == DT_REG || type == DT_UNKNOWN) {
            if (fstatat(dirfd(folder), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
                visitor.CannotRead(JoinPath(path, name), std::strerror(errno));
                continue;
            }
            type = S_ISREG(status.st_mode) ? DT_REG : S_ISDIR(status.st_mode) ? DT_DIR : DT_UNKNOWN;
        }
        if (type == DT_REG)
            listing.Files.push_back({name, static_cast<uint64_t>(status.st_size)});
        else if (type == DT_DIR)
            listing.Subfolders.push_back(name);
    }
    // A listing that breaks off is reported, and what it gave is still walked.
    if (errno != 0)
        visitor.CannotRead(path, std::strerror(errno));
    closedir(folder);
    std::sort(listing.Files.begin(), listing.Files.end(),
              [](const FileEntry& a, const FileEntry& b) { return NameBefore(a.Name, b.Name); });
    std::sort(listing.Subfolders.begin(), listing.Subfolders.end(), NameBefore);
    return true;
}

} // namespace

bool WalkTree(const std::string& root, TreeVisitor& visitor)
{
    struct stat status;
    if (lstat(root.c_str(), &status) != 0) {
        visitor.CannotRead(root, std::strerror(errno));
        return false;
    }
    if (S_ISREG(status.st_mode)) {
        visitor.File(root, static_cast<uint64_t>(status.st_size));
        return true;
    }
    if (S_ISLNK(status.st_mode)) {
        visitor.CannotRead(root, "a symbolic link, not followed");
        return false;
    }
    if (!S_ISDIR(status.st_mode)) {
        visitor.CannotRead(root, "neither a folder nor a regular file");
        return false;
    }

    // Folders still to walk, on a stack of their own rather than the call
    // stack, so that no depth of tree can overflow it. Subfolders go on last
    // first and so come off in order, each walked whole before the next.
    std::vector<std::string> pending = {root};
    for (bool first = true; !pending.empty(); first = false) {
        const std::string folder = std::move(pending.back());
        pending.pop_back();
        Listing listing;
        if (!ListFolder(folder, visitor, listing)) {
            if (first)
                return false;
            continue;
        }
        visitor.EnterFolder(folder);
        for (const FileEntry& file : listing.Files)
            visitor.File(JoinPath(folder, file.Name), file.Size);
        for (auto name = listing.Subfolders.rbegin(); name != listing.Subfolders.rend(); ++name)
            pending.push_back(JoinPath(folder, *name));
    }
    return true;
}
