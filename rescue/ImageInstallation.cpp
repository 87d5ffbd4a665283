#include "rescue/ImageInstallation.h"

#include <strings.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "rescue/TskHandles.h"

namespace {

namespace fs = std::filesystem;

// Hives run to a few hundred megabytes; a length beyond this is damage.
constexpr TSK_OFF_T MaxCopiedFile = TSK_OFF_T{1} << 30;
constexpr size_t CopyChunk = 1 << 20;
// The profiles folders hold one folder per user; more is damage.
constexpr size_t MaxProfiles = 10000;

struct Entry {
    TSK_INUM_T Address = 0;
    std::string Name; // as on the volume
};

bool IsKind(const TSK_FS_NAME* name, bool folder)
{
    return (name->flags & TSK_FS_NAME_FLAG_ALLOC) &&
           name->type == (folder ? TSK_FS_NAME_TYPE_DIR : TSK_FS_NAME_TYPE_REG);
}

// The folder's entries of the kind asked for, "." and ".." left out.
std::vector<Entry> Entries(TSK_FS_INFO* fileSystem, TSK_INUM_T folder, bool folders)
{
    std::vector<Entry> entries;
    const TskFolderHandle listing(tsk_fs_dir_open_meta(fileSystem, folder));
    if (!listing) {
        tsk_error_reset();
        return entries;
    }
    const size_t count = tsk_fs_dir_getsize(listing.get());
    for (size_t i = 0; i < count; ++i) {
        const TSK_FS_NAME* name = tsk_fs_dir_get_name(listing.get(), i);
        if (!name || !name->name || !IsKind(name, folders) || std::strcmp(name->name, ".") == 0 ||
            std::strcmp(name->name, "..") == 0)
            continue;
        entries.push_back({name->meta_addr, name->name});
    }
    return entries;
}

// As the mount's lookup does: the name spelt exactly wins, then the first
// in byte order of those that differ only in case.
std::optional<Entry> Find(TSK_FS_INFO* fileSystem, TSK_INUM_T folder, const std::string& name, bool isFolder)
{
    std::optional<Entry> found;
    for (Entry& entry : Entries(fileSystem, folder, isFolder)) {
        if (entry.Name == name)
            return entry;
        if (strcasecmp(entry.Name.c_str(), name.c_str()) == 0 && (!found || entry.Name < found->Name))
            found = std::move(entry);
    }
    return found;
}

class Copier {
public:
    Copier(TSK_FS_INFO* fileSystem, std::string root, const CopyNote& note)
        : fileSystem_(fileSystem), root_(std::move(root)), note_(note)
    {
    }

    // Follows `names` (folders, then a file) from `folder`, and copies the
    // file there under the names found. False when it is not there.
    bool CopyPath(TSK_INUM_T folder, std::string relative, const std::vector<std::string>& names)
    {
        for (size_t i = 0; i < names.size(); ++i) {
            const bool last = i + 1 == names.size();
            const std::optional<Entry> entry = Find(fileSystem_, folder, names[i], !last);
            if (!entry)
                return false;
            relative += "/" + entry->Name;
            folder = entry->Address;
        }
        CopyFile(folder, relative);
        return true;
    }

private:
    void CopyFile(TSK_INUM_T address, const std::string& relative)
    {
        const TskFileHandle file(tsk_fs_file_open_meta(fileSystem_, nullptr, address));
        if (!file || !file->meta) {
            note_(relative, "cannot open it: " + LastError());
            return;
        }
        const TSK_OFF_T size = file->meta->size;
        if (size < 0 || size > MaxCopiedFile) {
            note_(relative, "damaged length");
            return;
        }
        const fs::path target = root_ + relative;
        std::error_code error;
        fs::create_directories(target.parent_path(), error);
        std::ofstream copy(target, std::ios::binary);
        std::vector<char> chunk(CopyChunk);
        for (TSK_OFF_T offset = 0; offset < size;) {
            const size_t want = static_cast<size_t>(std::min<TSK_OFF_T>(size - offset, CopyChunk));
            const ssize_t got = tsk_fs_file_read(file.get(), offset, chunk.data(), want, TSK_FS_FILE_READ_FLAG_NONE);
            if (got <= 0) {
                note_(relative, LastError());
                copy.close();
                fs::remove(target, error);
                return;
            }
            copy.write(chunk.data(), got);
            offset += got;
        }
        if (!copy.flush()) {
            note_(relative, "cannot copy it into memory");
            copy.close();
            fs::remove(target, error);
        }
    }

    static std::string LastError()
    {
        const char* text = tsk_error_get();
        std::string reason = text ? text : "unreadable";
        tsk_error_reset();
        std::replace(reason.begin(), reason.end(), '\n', ' ');
        return reason;
    }

    TSK_FS_INFO* fileSystem_;
    std::string root_;
    const CopyNote& note_;
};

// The Windows folder and whether it holds an installation of either family.
std::optional<Entry> WindowsFolder(TSK_FS_INFO* fileSystem)
{
    for (const char* name : {"WINDOWS", "WINNT"}) {
        const std::optional<Entry> windows = Find(fileSystem, fileSystem->root_inum, name, true);
        if (!windows)
            continue;
        const std::optional<Entry> system32 = Find(fileSystem, windows->Address, "System32", true);
        const std::optional<Entry> config = system32 ? Find(fileSystem, system32->Address, "config", true)
                                                     : std::nullopt;
        if ((config && Find(fileSystem, config->Address, "SOFTWARE", false) &&
             Find(fileSystem, config->Address, "SYSTEM", false)) ||
            Find(fileSystem, windows->Address, "SYSTEM.DAT", false))
            return windows;
    }
    return std::nullopt;
}

} // namespace

InstallationCopy::~InstallationCopy()
{
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

std::unique_ptr<InstallationCopy> CopyInstallation(TSK_FS_INFO* fileSystem, const CopyNote& note)
{
    const std::optional<Entry> windows = WindowsFolder(fileSystem);
    if (!windows)
        return nullptr;
    std::string pattern = "/dev/shm/tidor-scan-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        note("/" + windows->Name, std::string("cannot copy the installation's registry into memory (/dev/shm): ") +
                                      std::strerror(errno));
        return nullptr;
    }
    // The canonical name, as the scan compares roots by it.
    char* resolved = realpath(pattern.c_str(), nullptr);
    auto copy = std::make_unique<InstallationCopy>(resolved ? resolved : pattern);
    std::free(resolved);

    Copier copier(fileSystem, copy->Root(), note);
    const std::string windowsPath = "/" + windows->Name;
    for (const char* hive : {"SOFTWARE", "SYSTEM"})
        copier.CopyPath(windows->Address, windowsPath, {"System32", "config", hive});
    copier.CopyPath(windows->Address, windowsPath, {"System32", "drivers", "etc", "hosts"});
    copier.CopyPath(windows->Address, windowsPath, {"SYSTEM.DAT"});
    copier.CopyPath(windows->Address, windowsPath, {"hosts"});
    for (const char* profiles : {"Documents and Settings", "Users"}) {
        const std::optional<Entry> folder = Find(fileSystem, fileSystem->root_inum, profiles, true);
        if (!folder)
            continue;
        std::vector<Entry> users = Entries(fileSystem, folder->Address, true);
        users.resize(std::min(users.size(), MaxProfiles));
        for (const Entry& user : users)
            copier.CopyPath(user.Address, "/" + folder->Name + "/" + user.Name, {"NTUSER.DAT"});
    }
    return copy;
}
