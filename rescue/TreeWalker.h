#pragma once
// Walks a folder tree from Linux the way the Windows walk does: the files of
// a folder first, then its subfolders, each walked whole before the next.
// Names are taken in case-insensitive order, so that a tree gives the same
// order on every file system. Symbolic links are never followed, so a link
// can neither lead the walk out of the tree nor round in a circle.

#include <cstdint>
#include <string>

// What the walk meets, in walk order.
class TreeVisitor {
public:
    virtual ~TreeVisitor() = default;
    // Before the files of the folder.
    virtual void EnterFolder(const std::string& path) = 0;
    // A regular file and its length as the folder lists it.
    virtual void File(const std::string& path, uint64_t size) = 0;
    // A folder or file that cannot be walked or examined; the walk goes on.
    virtual void CannotRead(const std::string& path, const std::string& reason) = 0;
};

// One listing thread for each processor.
unsigned DefaultListingThreads();

// Walks `root`: a folder is walked whole, a regular file is visited alone.
// False when `root` itself cannot be read, is missing, is a symbolic link
// or is neither a folder nor a regular file (the visitor has been told why).
// Anything unreadable further down is only reported to the visitor.
// Folders are listed ahead on `listingThreads` threads besides the caller's
// (none: every folder is listed when the walk reaches it); the visitor is
// only ever called on the caller's thread, in walk order.
bool WalkTree(const std::string& root, TreeVisitor& visitor, unsigned listingThreads = DefaultListingThreads());
