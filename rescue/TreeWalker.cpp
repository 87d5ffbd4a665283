#include "rescue/TreeWalker.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "rescue/ForkGuard.h"

namespace {

struct FileEntry {
    std::string Name;
    uint64_t Size;
};

// Something of the folder that could not be read: the error number, turned
// into text by the walk's own thread (strerror is not safe on others).
struct ListingNote {
    std::string Path;
    int Error;
};

struct Listing {
    bool Opened = false;
    std::vector<FileEntry> Files;
    std::vector<std::string> Subfolders;
    std::vector<ListingNote> Notes;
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
// Touches nothing but the listing, so that any thread can run it.
Listing ListFolder(const std::string& path)
{
    Listing listing;
    const int descriptor = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR* folder = descriptor < 0 ? nullptr : fdopendir(descriptor);
    if (!folder) {
        listing.Notes.push_back({path, errno});
        if (descriptor >= 0)
            close(descriptor);
        return listing;
    }
    listing.Opened = true;
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(folder);
        if (!entry)
            break;
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        unsigned char type = entry->d_type;
        struct stat status;
        if (type == DT_REG || type == DT_UNKNOWN) {
            if (fstatat(dirfd(folder), name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
                // An entry that went since the folder was read (a hive's
                // new copy renamed into place, say) is nothing to scan.
                if (errno != ENOENT)
                    listing.Notes.push_back({JoinPath(path, name), errno});
                continue;
            }
            type = S_ISREG(status.st_mode) ? DT_REG : S_ISDIR(status.st_mode) ? DT_DIR : DT_UNKNOWN;
        }
        if (type == DT_REG)
            listing.Files.push_back({name, static_cast<uint64_t>(status.st_size)});
        else if (type == DT_DIR)
            listing.Subfolders.emplace_back(name);
    }
    // A listing that breaks off is reported, and what it gave is still walked.
    if (errno != 0)
        listing.Notes.push_back({path, errno});
    closedir(folder);
    std::sort(listing.Files.begin(), listing.Files.end(),
              [](const FileEntry& a, const FileEntry& b) { return NameBefore(a.Name, b.Name); });
    std::sort(listing.Subfolders.begin(), listing.Subfolders.end(), NameBefore);
    return listing;
}

// A folder handed to the listers, and its listing once it is made.
struct AdvanceListing {
    std::string Path;
    bool Started = false;
    bool Done = false;
    Listing Result;
};

// Lists folders on worker threads ahead of the walk. Nearly all of a scan's
// time is the stat of each file, which one thread does one at a time; the
// walk hands over the next folders it will enter, and takes their listings
// back in its own order, so what it reports is the same as on one thread.
// The folder handed over last is listed first: the walk hands them over
// from the last needed to the next needed, and a subfolder just found comes
// before the folders handed over earlier.
class FolderListers {
public:
    explicit FolderListers(unsigned threads)
    {
        for (unsigned i = 0; i < threads; ++i)
            threads_.emplace_back([this] { Work(); });
    }

    ~FolderListers()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        workWaiting_.notify_all();
        for (std::thread& thread : threads_)
            thread.join();
    }

    FolderListers(const FolderListers&) = delete;
    FolderListers& operator=(const FolderListers&) = delete;

    std::shared_ptr<AdvanceListing> Start(const std::string& path)
    {
        auto listing = std::make_shared<AdvanceListing>();
        listing->Path = path;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(listing);
        }
        workWaiting_.notify_one();
        return listing;
    }

    // The listing, made by the caller when no lister has started it yet
    // rather than waiting for one to get to it.
    Listing Take(AdvanceListing& listing)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!listing.Started) {
            listing.Started = true;
            lock.unlock();
            return ListFolder(listing.Path);
        }
        listingDone_.wait(lock, [&] { return listing.Done; });
        return std::move(listing.Result);
    }

private:
    void Work()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            workWaiting_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_)
                return;
            // Held until this turn's last allocation and release are done.
            lock.unlock();
            const std::shared_lock<std::shared_mutex> atWork(ForkGuard);
            lock.lock();
            if (stopping_ || queue_.empty())
                continue;
            const std::shared_ptr<AdvanceListing> listing = std::move(queue_.back());
            queue_.pop_back();
            if (listing->Started)
                continue; // taken by the walk itself
            listing->Started = true;
            lock.unlock();
            Listing result = ListFolder(listing->Path);
            lock.lock();
            listing->Result = std::move(result);
            listing->Done = true;
            listingDone_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable workWaiting_;
    std::condition_variable listingDone_;
    std::deque<std::shared_ptr<AdvanceListing>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// A folder still to walk, and its listing when the listers were given it.
struct PendingFolder {
    std::string Path;
    std::shared_ptr<AdvanceListing> Advance;
};

} // namespace

unsigned DefaultListingThreads()
{
    return std::max(1u, std::thread::hardware_concurrency());
}

bool WalkTree(const std::string& root, TreeVisitor& visitor, unsigned listingThreads)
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

    // The next folders in walk order that are listed ahead. Each level of
    // the tree walked into keeps at most this many listings made before it,
    // so memory grows with the depth of the tree, never with its size.
    const size_t lookahead = 2 * size_t{listingThreads};
    FolderListers listers(listingThreads);

    // Folders still to walk, on a stack of their own rather than the call
    // stack, so that no depth of tree can overflow it. Subfolders go on last
    // first and so come off in order, each walked whole before the next.
    std::vector<PendingFolder> pending = {{root, nullptr}};
    for (bool first = true; !pending.empty(); first = false) {
        const PendingFolder folder = std::move(pending.back());
        pending.pop_back();
        const Listing listing = folder.Advance ? listers.Take(*folder.Advance) : ListFolder(folder.Path);
        for (const ListingNote& note : listing.Notes)
            visitor.CannotRead(note.Path, std::strerror(note.Error));
        if (!listing.Opened) {
            if (first)
                return false;
            continue;
        }
        for (auto name = listing.Subfolders.rbegin(); name != listing.Subfolders.rend(); ++name)
            pending.push_back({JoinPath(folder.Path, *name), nullptr});
        // The folders next in walk order are listed while this one's files
        // are tested, the very next one handed over last.
        for (size_t i = pending.size() - std::min(pending.size(), lookahead); i < pending.size(); ++i) {
            if (!pending[i].Advance)
                pending[i].Advance = listers.Start(pending[i].Path);
        }
        visitor.EnterFolder(folder.Path);
        for (const FileEntry& file : listing.Files)
            visitor.File(JoinPath(folder.Path, file.Name), file.Size);
    }
    return true;
}
