#include "rescue/DiskImage.h"

#include <strings.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "rescue/ImageInstallation.h"
#include "rescue/TskHandles.h"

namespace {

// NTFS's own files: the MFT's first sixteen entries, and the files of the
// $Extend folder. A mount does not show them, and they are no user's files.
constexpr TSK_INUM_T NtfsFirstUserEntry = 16;
constexpr TSK_INUM_T NtfsRootEntry = 5;
constexpr TSK_INUM_T NtfsExtendEntry = 11;
// Deeper than any real tree: a loop of parent references ends here.
constexpr int MaxPathDepth = 256;
// A badly damaged MFT could fill the screen; the rest are counted.
constexpr int MaxEntryNotes = 10;

// What the library last said went wrong, on one line, and forgotten.
std::string LibraryError()
{
    std::string text = tsk_error_get() ? tsk_error_get() : "";
    tsk_error_reset();
    std::replace(text.begin(), text.end(), '\n', ' ');
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text.empty() ? "unreadable" : text;
}

// The bytes of a file's unnamed data stream, read through the library.
class ImageFileSource final : public ByteSource {
public:
    ImageFileSource(TSK_FS_FILE* file, uint64_t size) : file_(file), size_(size) {}

    uint64_t Size() const override { return size_; }

    bool ReadAt(uint64_t offset, void* destination, size_t count) override
    {
        auto* bytes = static_cast<char*>(destination);
        while (count > 0) {
            const ssize_t got = tsk_fs_file_read(file_, static_cast<TSK_OFF_T>(offset), bytes, count,
                                                 TSK_FS_FILE_READ_FLAG_NONE);
            if (got <= 0) {
                tsk_error_reset();
                return false;
            }
            bytes += got;
            offset += static_cast<uint64_t>(got);
            count -= static_cast<size_t>(got);
        }
        return true;
    }

private:
    TSK_FS_FILE* file_;
    uint64_t size_;
};

template <typename Naming>
class ImageFile final : public VolumeFile {
public:
    ImageFile(TSK_FS_FILE* file, Naming naming) : file_(file), naming_(std::move(naming)) {}

    uint64_t Length() const override { return static_cast<uint64_t>(file_->meta->size); }
    std::string Path() const override { return naming_(); }
    std::unique_ptr<ByteSource> Open(std::string&) const override
    {
        return std::make_unique<ImageFileSource>(file_, Length());
    }

private:
    TSK_FS_FILE* file_;
    Naming naming_;
};

// The name an NTFS entry has in its parent folder, and that parent: the
// first the library lists (a file with several links shows under one).
const TSK_FS_META_NAME_LIST* PrimaryName(const TSK_FS_META* meta)
{
    return meta ? meta->name2 : nullptr;
}

// Put together from the parent references, up to the root; a parent that is
// gone or reused since shows as "?".
std::string NtfsPath(TSK_FS_INFO* fileSystem, const TSK_FS_META* meta)
{
    std::vector<std::string> names;
    const TSK_FS_META_NAME_LIST* name = PrimaryName(meta);
    TskFileHandle parent;
    for (int depth = 0; name && depth < MaxPathDepth; ++depth) {
        names.emplace_back(name->name);
        if (name->par_inode == NtfsRootEntry)
            break;
        const uint32_t expectedSequence = name->par_seq;
        parent.reset(tsk_fs_file_open_meta(fileSystem, nullptr, name->par_inode));
        if (!parent || !parent->meta || parent->meta->seq != expectedSequence) {
            tsk_error_reset();
            names.emplace_back("?");
            break;
        }
        name = PrimaryName(parent->meta);
        if (!name)
            names.emplace_back("?");
    }
    std::string path;
    for (auto part = names.rbegin(); part != names.rend(); ++part)
        path += "/" + *part;
    return path;
}

// One volume's walk, with the state its callbacks share.
struct VolumeWalk {
    VolumeVisitor& Visitor;
    TSK_FS_INFO* FileSystem;
    std::string Prefix; // IMAGE//pN
    bool Complete = true;
    // NTFS: the entry expected next, to see those the library skipped as
    // damaged; and how many were noted.
    TSK_INUM_T NextEntry = 0;
    int EntryNotes = 0;
    uint64_t DamagedEntries = 0;
    // NTFS: the files named as an installation's files are, met on the way.
    std::vector<TSK_INUM_T> InstallationCandidates;
};

// More files named as an installation's hives than any volume holds.
constexpr size_t MaxInstallationCandidates = 10000;

void NoteDamagedEntries(VolumeWalk& walk, TSK_INUM_T first, TSK_INUM_T end)
{
    if (end <= first)
        return;
    walk.Complete = false;
    walk.DamagedEntries += end - first;
    if (walk.EntryNotes++ < MaxEntryNotes) {
        const std::string range = end - first == 1 ? "MFT entry " + std::to_string(first)
                                                   : "MFT entries " + std::to_string(first) + "-" +
                                                         std::to_string(end - 1);
        walk.Visitor.CannotRead(walk.Prefix, range + ": damaged");
    }
}

TSK_WALK_RET_ENUM NtfsEntry(TSK_FS_FILE* file, void* context)
{
    VolumeWalk& walk = *static_cast<VolumeWalk*>(context);
    TSK_FS_INFO* fileSystem = walk.FileSystem;
    const TSK_FS_META* meta = file->meta;
    NoteDamagedEntries(walk, walk.NextEntry, meta->addr);
    walk.NextEntry = meta->addr + 1;
    walk.Visitor.EntriesRead(meta->addr - fileSystem->first_inum + 1, fileSystem->last_inum - fileSystem->first_inum);
    if (!(meta->flags & TSK_FS_META_FLAG_ALLOC) || meta->type != TSK_FS_META_TYPE_REG ||
        meta->addr < NtfsFirstUserEntry || !meta->name2 || meta->name2->par_inode == NtfsExtendEntry)
        return TSK_WALK_CONT;
    if (HasInstallationFileName(meta->name2->name) &&
        walk.InstallationCandidates.size() < MaxInstallationCandidates)
        walk.InstallationCandidates.push_back(meta->addr);
    const std::string& prefix = walk.Prefix;
    walk.Visitor.File(ImageFile(file, [&] { return prefix + NtfsPath(fileSystem, meta); }));
    return TSK_WALK_CONT;
}

void WalkNtfs(VolumeWalk& walk)
{
    TSK_FS_INFO* fileSystem = walk.FileSystem;
    // The last entry is the library's own folder of orphans, which it
    // would first have to find by walking every folder.
    const TSK_INUM_T end = fileSystem->last_inum;
    walk.NextEntry = fileSystem->first_inum;
    const auto flags = static_cast<TSK_FS_META_FLAG_ENUM>(TSK_FS_META_FLAG_ALLOC | TSK_FS_META_FLAG_UNALLOC);
    if (tsk_fs_meta_walk(fileSystem, fileSystem->first_inum, end - 1, flags, NtfsEntry, &walk) != 0) {
        walk.Visitor.CannotRead(walk.Prefix, "MFT: " + LibraryError());
        walk.Complete = false;
        return;
    }
    NoteDamagedEntries(walk, walk.NextEntry, end);
    if (walk.EntryNotes > MaxEntryNotes)
        walk.Visitor.CannotRead(walk.Prefix, std::to_string(walk.DamagedEntries) + " MFT entries damaged in all");
}

constexpr const char* FatVolumeLabelMark = " (Volume Label Entry)";
// Folders nested deeper than this are damage (a folder that holds itself).
constexpr size_t MaxFatDepth = 256;

bool EndsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Where a folder's listing starts on the volume; none for an empty folder.
std::optional<TSK_DADDR_T> FirstBlock(TSK_FS_FILE* folder)
{
    const TSK_FS_ATTR* content = folder ? tsk_fs_file_attr_get(folder) : nullptr;
    if (!content || !(content->flags & TSK_FS_ATTR_NONRES) || !content->nrd.run) {
        tsk_error_reset();
        return std::nullopt;
    }
    return content->nrd.run->addr;
}

// Folder by folder, each one's files before its subfolders, so that a
// folder that cannot be read is noted by its name (the library's own walk
// passes over it in silence). A damaged volume can give two folder entries
// the same clusters, a folder its own parent's: such a folder is listed
// once, as its first name, or a tree of a few entries would be walked an
// exponential number of times.
void WalkFat(VolumeWalk& walk)
{
    TSK_FS_INFO* fileSystem = walk.FileSystem;
    struct Folder {
        TSK_INUM_T Address;
        std::string Path; // below the volume, ending in '/'
        size_t Depth;
    };
    std::vector<Folder> pending = {{fileSystem->root_inum, "/", 0}};
    std::unordered_map<TSK_DADDR_T, std::string> listed; // first block, path
    while (!pending.empty()) {
        const Folder folder = std::move(pending.back());
        pending.pop_back();
        const TskFolderHandle listing(tsk_fs_dir_open_meta(fileSystem, folder.Address));
        if (!listing) {
            walk.Visitor.CannotRead(walk.Prefix + folder.Path, LibraryError());
            walk.Complete = false;
            continue;
        }
        if (const std::optional<TSK_DADDR_T> start = FirstBlock(listing->fs_file)) {
            const auto [earlier, first] = listed.emplace(*start, folder.Path);
            if (!first) {
                walk.Visitor.Skipped(walk.Prefix + folder.Path,
                                     "the same folder as " + walk.Prefix + earlier->second + ", scanned there");
                continue;
            }
        }
        walk.Visitor.EnterFolder(walk.Prefix + folder.Path);
        std::vector<Folder> subfolders;
        const size_t count = tsk_fs_dir_getsize(listing.get());
        for (size_t i = 0; i < count; ++i) {
            const TskFileHandle file(tsk_fs_dir_get(listing.get(), i));
            const TSK_FS_NAME* name = file ? file->name : nullptr;
            const TSK_FS_META* meta = file ? file->meta : nullptr;
            if (!name || !name->name || !(name->flags & TSK_FS_NAME_FLAG_ALLOC) || !meta ||
                std::strcmp(name->name, ".") == 0 || std::strcmp(name->name, "..") == 0 ||
                // The library's own entries for the boot record, the FATs and
                // its orphans, and the volume's label, listed as an empty file.
                meta->addr + 4 > fileSystem->last_inum ||
                (meta->size == 0 && EndsWith(name->name, FatVolumeLabelMark)))
                continue;
            const std::string path = folder.Path + name->name;
            if (name->type == TSK_FS_NAME_TYPE_DIR && meta->type == TSK_FS_META_TYPE_DIR) {
                if (folder.Depth + 1 < MaxFatDepth) {
                    subfolders.push_back({meta->addr, path + "/", folder.Depth + 1});
                } else {
                    walk.Visitor.CannotRead(walk.Prefix + path, "folders nested too deep");
                    walk.Complete = false;
                }
            } else if (name->type == TSK_FS_NAME_TYPE_REG && meta->type == TSK_FS_META_TYPE_REG) {
                const std::string shown = walk.Prefix + path;
                walk.Visitor.File(ImageFile(file.get(), [&] { return shown; }));
            }
        }
        tsk_error_reset();
        pending.insert(pending.end(), subfolders.rbegin(), subfolders.rend());
    }
}

// Scans one opened file system; false when anything of it was not read.
bool WalkFileSystem(TSK_FS_INFO* fileSystem, const std::string& prefix, VolumeVisitor& visitor)
{
    const bool ntfs = TSK_FS_TYPE_ISNTFS(fileSystem->ftype);
    if (!ntfs && !(TSK_FS_TYPE_ISFAT(fileSystem->ftype) && fileSystem->ftype != TSK_FS_TYPE_EXFAT)) {
        visitor.Skipped(prefix, std::string("a volume of type ") + tsk_fs_type_toname(fileSystem->ftype) +
                                    ", not scanned");
        return true;
    }
    VolumeWalk walk{visitor, fileSystem, prefix, true, 0, 0, 0, {}};
    // What lies past the image's end reads as nothing: whatever of the
    // volume is there is scanned, but the scan is not whole.
    const uint64_t volumeEnd = static_cast<uint64_t>(fileSystem->offset) +
                               static_cast<uint64_t>(fileSystem->block_count) * fileSystem->block_size;
    const uint64_t imageSize = static_cast<uint64_t>(fileSystem->img_info->size);
    if (volumeEnd > imageSize) {
        visitor.CannotRead(prefix, "the image ends " + std::to_string(volumeEnd - imageSize) +
                                       " bytes before the volume does: truncated");
        walk.Complete = false;
    }
    const CopyNote note = [&](const std::string& path, const std::string& reason) {
        visitor.CannotRead(prefix + path, reason);
        walk.Complete = false;
    };
    visitor.VolumeStart(prefix);
    std::unique_ptr<InstallationCopy> installation;
    if (ntfs) {
        // Found on the way through the MFT: the library lists an NTFS
        // folder only after mapping every entry's parent, which would cost
        // a second pass over the MFT and memory for every file.
        WalkNtfs(walk);
        std::vector<VolumeEntry> files;
        for (const TSK_INUM_T address : walk.InstallationCandidates) {
            const TskFileHandle file(tsk_fs_file_open_meta(fileSystem, nullptr, address));
            if (!file || !file->meta) {
                tsk_error_reset();
                continue;
            }
            const std::string path = NtfsPath(fileSystem, file->meta);
            if (IsInstallationFile(path))
                files.push_back({address, path});
        }
        installation = CopyInstallation(fileSystem, files, note);
        visitor.VolumeInstallation(installation ? installation->Root() : std::string());
    } else {
        installation = CopyInstallation(fileSystem, ListInstallationFiles(fileSystem), note);
        visitor.VolumeInstallation(installation ? installation->Root() : std::string());
        WalkFat(walk);
    }
    visitor.VolumeEnd();
    return walk.Complete;
}

// The number Linux gives the partition: a DOS table's logical drives are 5
// on, in the order of their tables; every other entry is its slot plus one.
unsigned PartitionNumber(const TSK_VS_PART_INFO* part)
{
    if (part->vs->vstype == TSK_VS_TYPE_DOS && part->table_num > 0)
        return 4u + static_cast<unsigned>(part->table_num);
    return static_cast<unsigned>(part->slot_num) + 1u;
}

bool WalkPartitions(TSK_VS_INFO* volumes, const std::string& image, const DiskImageOptions& options,
                    VolumeVisitor& visitor)
{
    bool complete = true;
    bool partitionFound = false;
    for (TSK_PNUM_T i = 0; i < volumes->part_count; ++i) {
        const TSK_VS_PART_INFO* part = tsk_vs_part_get(volumes, i);
        if (!part || !(part->flags & TSK_VS_PART_FLAG_ALLOC))
            continue;
        const unsigned number = PartitionNumber(part);
        if (options.Partition && *options.Partition != number)
            continue;
        partitionFound = true;
        const std::string prefix = image + "//p" + std::to_string(number);
        const TskFileSystemHandle fileSystem(tsk_fs_open_vol(part, TSK_FS_TYPE_DETECT));
        if (!fileSystem) {
            visitor.CannotRead(prefix, "cannot open the partition (" + std::string(part->desc ? part->desc : "") +
                                           "): " + LibraryError());
            complete = false;
            continue;
        }
        if (!WalkFileSystem(fileSystem.get(), prefix, visitor))
            complete = false;
    }
    if (options.Partition && !partitionFound) {
        visitor.CannotRead(image, "no partition " + std::to_string(*options.Partition));
        return false;
    }
    return complete;
}

// The container, told by its own marks. Each format is opened as what it
// is: the library's own detection tries them all in turn, and some of the
// libraries it tries leak on a file that is not theirs.
TSK_IMG_TYPE_ENUM ImageTypeOf(const std::string& image)
{
    std::ifstream file(image, std::ios::binary);
    char head[24] = {};
    file.read(head, sizeof head);
    const std::string start(head, static_cast<size_t>(file.gcount()));
    auto startsWith = [&](const std::string& mark) { return start.compare(0, mark.size(), mark) == 0; };
    if (startsWith(std::string("EVF\x09\x0d\x0a\xff\x00", 8)))
        return TSK_IMG_TYPE_EWF_EWF;
    if (startsWith("KDMV") || startsWith("# Disk DescriptorFile"))
        return TSK_IMG_TYPE_VMDK_VMDK;
    if (startsWith("conectix") || startsWith("vhdxfile"))
        return TSK_IMG_TYPE_VHD_VHD;
    // A fixed VHD is its disk's bytes and a footer.
    constexpr std::streamoff FooterSize = 512;
    char footer[8] = {};
    file.clear();
    if (file.seekg(-FooterSize, std::ios::end) && file.read(footer, sizeof footer) &&
        std::string(footer, sizeof footer) == "conectix")
        return TSK_IMG_TYPE_VHD_VHD;
    return TSK_IMG_TYPE_RAW;
}

bool IsOctal(char c)
{
    return c >= '0' && c <= '7';
}

} // namespace

bool LooksLikeDiskImage(const std::string& path)
{
    struct stat status;
    if (stat(path.c_str(), &status) == 0 && S_ISBLK(status.st_mode))
        return true;
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos)
        return false;
    const std::string extension = path.substr(dot + 1);
    for (const char* known : {"img", "ima", "raw", "dd", "001", "e01", "vmdk", "vhd", "vhdx"}) {
        if (strcasecmp(extension.c_str(), known) == 0)
            return true;
    }
    return false;
}

std::optional<std::string> MountPointInTable(const std::string& mountinfo, unsigned major, unsigned minor)
{
    const std::string device = std::to_string(major) + ":" + std::to_string(minor);
    std::istringstream lines(mountinfo);
    std::string line;
    while (std::getline(lines, line)) {
        // mount id, parent id, major:minor, root, mount point, ...
        std::istringstream fields(line);
        std::string id, parentId, numbers, root, mountPoint;
        if (!(fields >> id >> parentId >> numbers >> root >> mountPoint) || numbers != device)
            continue;
        std::string decoded;
        for (size_t i = 0; i < mountPoint.size(); ++i) {
            if (mountPoint[i] == '\\' && i + 3 < mountPoint.size() && IsOctal(mountPoint[i + 1]) &&
                IsOctal(mountPoint[i + 2]) && IsOctal(mountPoint[i + 3])) {
                decoded += static_cast<char>(std::stoi(mountPoint.substr(i + 1, 3), nullptr, 8));
                i += 3;
            } else {
                decoded += mountPoint[i];
            }
        }
        return decoded;
    }
    return std::nullopt;
}

std::optional<std::string> MountPointOfDevice(const std::string& path)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0 || !S_ISBLK(status.st_mode))
        return std::nullopt;
    std::ifstream table("/proc/self/mountinfo");
    std::ostringstream text;
    text << table.rdbuf();
    return MountPointInTable(text.str(), major(status.st_rdev), minor(status.st_rdev));
}

bool WalkDiskImage(const std::string& image, const DiskImageOptions& options, VolumeVisitor& visitor)
{
    const MountLookup& mountPointOf = options.MountPointOf ? options.MountPointOf : MountLookup(MountPointOfDevice);
    if (const std::optional<std::string> mountPoint = mountPointOf(image)) {
        visitor.CannotRead(image, "mounted on " + *mountPoint +
                                      ", and its contents change underneath a raw read; scan the mount instead");
        return false;
    }
    const TskImageHandle disk(tsk_img_open_utf8_sing(image.c_str(), ImageTypeOf(image), 0));
    if (!disk) {
        visitor.CannotRead(image, "cannot open as a disk image: " + LibraryError());
        return false;
    }
    // GPT before MBR, as a GPT disk's protective MBR would pass for one; the
    // library's own detection, which tries both, leaks on a GPT disk.
    for (const TSK_VS_TYPE_ENUM table : {TSK_VS_TYPE_GPT, TSK_VS_TYPE_DOS}) {
        if (const TskVolumeSystemHandle volumes{tsk_vs_open(disk.get(), 0, table)})
            return WalkPartitions(volumes.get(), image, options, visitor);
        tsk_error_reset();
    }
    if (options.Partition) {
        visitor.CannotRead(image, "no partition table, so no partition " + std::to_string(*options.Partition));
        return false;
    }
    const TskFileSystemHandle fileSystem(tsk_fs_open_img(disk.get(), 0, TSK_FS_TYPE_DETECT));
    if (!fileSystem) {
        visitor.CannotRead(image, "neither a partition table nor a volume found: " + LibraryError());
        return false;
    }
    return WalkFileSystem(fileSystem.get(), image + "//volume", visitor);
}
