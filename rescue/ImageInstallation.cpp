/*
 * Finds a Windows installation's registry hives and hosts files on a volume through The Sleuth
 * Kit, and copies them into a private folder below /dev/shm under their volume paths.
 * InstallationPatterns describes each wanted path as a series of name steps. IsInstallationFile
 * matches a path against those steps, and ListInstallationFiles walks the volume's folders by them
 * through Collect. CopyInstallation first checks with MakeAnInstallation that the files found form
 * an installation, then copies each one with CopyFile and reports through the note callback any
 * file it cannot copy. The returned InstallationCopy deletes the whole folder when destroyed.
 */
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
// Files are read 1 MiB at a time, so even a large hive never needs its whole length in memory at
// once.
constexpr size_t CopyChunk = 1 << 20;
// Entries of one kind taken from one folder; more is damage.
constexpr size_t MaxListedEntries = 100000;

// A folder entry as Entries returns it: the metadata address that Collect descends into or
// records, and the name as spelt on the volume.
struct Entry {
    TSK_INUM_T Address = 0;
    std::string Name; // as on the volume
};

// Where the offline cleaning looks, folder by folder from the root; an
// empty step takes any folder (a profile).
using NameStep = std::vector<const char*>;
// Each pattern is matched one step per folder level. The first matches paths such as
// WINDOWS/System32/config/SOFTWARE; the last matches Users/<any profile>/NTUSER.DAT, its empty
// step taking every profile folder.
const std::vector<NameStep> InstallationPatterns[] = {
    {{"WINDOWS", "WINNT"}, {"System32"}, {"config"}, {"SOFTWARE", "SYSTEM"}},
    {{"WINDOWS", "WINNT"}, {"System32"}, {"drivers"}, {"etc"}, {"hosts"}},
    {{"WINDOWS", "WINNT"}, {"SYSTEM.DAT", "hosts"}},
    {{"Documents and Settings", "Users"}, {}, {"NTUSER.DAT"}},
};

// Case is ignored, so "WinNT" passes the step {"WINDOWS", "WINNT"}.
bool Takes(const NameStep& step, const std::string& name)
{
    return step.empty() ||
           std::any_of(step.begin(), step.end(), [&](const char* known) { return strcasecmp(known, name.c_str()) == 0; });
}

// Splits on '/' and drops empty parts, so "/WINDOWS//hosts/" gives WINDOWS and hosts. The loop
// runs while start <= size so that a last part with no slash after it is still taken.
std::vector<std::string> Components(const std::string& path)
{
    std::vector<std::string> parts;
    for (size_t start = 0; start <= path.size();) {
        const size_t slash = std::min(path.find('/', start), path.size());
        if (slash > start)
            parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

// Only allocated entries count, so deleted names still present in a listing are skipped. `folder`
// asks for directories; otherwise regular files are taken.
bool IsKind(const TSK_FS_NAME* name, bool folder)
{
    return (name->flags & TSK_FS_NAME_FLAG_ALLOC) &&
           name->type == (folder ? TSK_FS_NAME_TYPE_DIR : TSK_FS_NAME_TYPE_REG);
}

// The folder's entries of the kind asked for, "." and ".." left out.
std::vector<Entry> Entries(TSK_FS_INFO* fileSystem, TSK_INUM_T folder, bool folders)
{
    std::vector<Entry> entries;
    // A folder that cannot be opened yields no entries. The library's error is cleared so that a
    // later LastError does not report it.
    const TskFolderHandle listing(tsk_fs_dir_open_meta(fileSystem, folder));
    if (!listing) {
        tsk_error_reset();
        return entries;
    }
    const size_t count = tsk_fs_dir_getsize(listing.get());
    // Entries beyond MaxListedEntries in one listing are ignored.
    for (size_t i = 0; i < count && entries.size() < MaxListedEntries; ++i) {
        const TSK_FS_NAME* name = tsk_fs_dir_get_name(listing.get(), i);
        if (!name || !name->name || !IsKind(name, folders) || std::strcmp(name->name, ".") == 0 ||
            std::strcmp(name->name, "..") == 0)
            continue;
        entries.push_back({name->meta_addr, name->name});
    }
    return entries;
}

// Walks one pattern depth first. At every step but the last it lists only folders; at the last it
// lists only regular files. It recurses into each folder the step takes and builds path as
// "/WINDOWS/System32/..." from the names as spelt on the volume.
void Collect(TSK_FS_INFO* fileSystem, TSK_INUM_T folder, const std::string& path, const std::vector<NameStep>& steps,
             size_t step, std::vector<VolumeEntry>& found)
{
    const bool last = step + 1 == steps.size();
    for (const Entry& entry : Entries(fileSystem, folder, !last)) {
        if (!Takes(steps[step], entry.Name))
            continue;
        if (last)
            found.push_back({entry.Address, path + "/" + entry.Name});
        else
            Collect(fileSystem, entry.Address, path + "/" + entry.Name, steps, step + 1, found);
    }
}

// Takes the library's pending error text and clears it, so the next failure starts fresh. Newlines
// become spaces so that the reason fits on one note line.
std::string LastError()
{
    const char* text = tsk_error_get();
    std::string reason = text ? text : "unreadable";
    tsk_error_reset();
    std::replace(reason.begin(), reason.end(), '\n', ' ');
    return reason;
}

void CopyFile(TSK_FS_INFO* fileSystem, const VolumeEntry& entry, const std::string& root, const CopyNote& note)
{
    const TskFileHandle file(tsk_fs_file_open_meta(fileSystem, nullptr, entry.Address));
    if (!file || !file->meta) {
        note(entry.Path, "cannot open it: " + LastError());
        return;
    }
    const TSK_OFF_T size = file->meta->size;
    if (size < 0 || size > MaxCopiedFile) {
        note(entry.Path, "damaged length");
        return;
    }
    // Prefixing the root keeps the volume path below the copy, e.g.
    // <root>/WINDOWS/System32/config/SOFTWARE, where a lookup on a mounted volume would find it.
    const fs::path target = root + entry.Path;
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    std::ofstream copy(target, std::ios::binary);
    std::vector<char> chunk(CopyChunk);
    for (TSK_OFF_T offset = 0; offset < size;) {
        const size_t want = static_cast<size_t>(std::min<TSK_OFF_T>(size - offset, CopyChunk));
        const ssize_t got = tsk_fs_file_read(file.get(), offset, chunk.data(), want, TSK_FS_FILE_READ_FLAG_NONE);
        // A read returning zero or less ends the copy and deletes the partial file, so no
        // truncated hive is left for the cleaning to read.
        if (got <= 0) {
            note(entry.Path, LastError());
            copy.close();
            fs::remove(target, error);
            return;
        }
        copy.write(chunk.data(), got);
        offset += got;
    }
    if (!copy.flush()) {
        note(entry.Path, "cannot copy it into memory");
        copy.close();
        fs::remove(target, error);
    }
}

// Whether the files hold SOFTWARE and SYSTEM, or SYSTEM.DAT, of one Windows
// folder (its name as on the volume).
bool MakeAnInstallation(const std::vector<VolumeEntry>& files)
{
    // `has` asks whether some file's path is exactly the Windows folder followed by `rest`. The
    // folder's name must match as spelt, while the parts after it ignore case, so SOFTWARE and
    // SYSTEM must lie below one and the same spelling of the Windows folder.
    auto has = [&](const std::string& windows, const std::vector<std::string>& rest) {
        return std::any_of(files.begin(), files.end(), [&](const VolumeEntry& file) {
            const std::vector<std::string> parts = Components(file.Path);
            if (parts.size() != rest.size() + 1 || parts[0] != windows)
                return false;
            for (size_t i = 0; i < rest.size(); ++i) {
                if (strcasecmp(parts[i + 1].c_str(), rest[i].c_str()) != 0)
                    return false;
            }
            return true;
        });
    };
    // Each file's first path component is tried as the Windows folder; files from other patterns,
    // such as those below Users, simply fail the check.
    for (const VolumeEntry& file : files) {
        const std::string windows = Components(file.Path).front();
        if ((has(windows, {"System32", "config", "SOFTWARE"}) && has(windows, {"System32", "config", "SYSTEM"})) ||
            has(windows, {"SYSTEM.DAT"}))
            return true;
    }
    return false;
}

} // namespace

InstallationCopy::~InstallationCopy()
{
    std::error_code ignored;
    // Errors are ignored because a destructor cannot report them.
    fs::remove_all(root_, ignored);
}

bool HasInstallationFileName(const std::string& name)
{
    // Only the last name is compared, whatever folder holds it.
    for (const char* known : {"SOFTWARE", "SYSTEM", "hosts", "SYSTEM.DAT", "NTUSER.DAT"}) {
        if (strcasecmp(known, name.c_str()) == 0)
            return true;
    }
    return false;
}

bool IsInstallationFile(const std::string& path)
{
    const std::vector<std::string> parts = Components(path);
    for (const std::vector<NameStep>& steps : InstallationPatterns) {
        // A path can match only a pattern with exactly as many steps as it has parts.
        if (parts.size() != steps.size())
            continue;
        bool matches = true;
        for (size_t i = 0; i < steps.size() && matches; ++i)
            matches = Takes(steps[i], parts[i]);
        if (matches)
            return true;
    }
    return false;
}

std::vector<VolumeEntry> ListInstallationFiles(TSK_FS_INFO* fileSystem)
{
    std::vector<VolumeEntry> found;
    // Each pattern is walked from the root on its own, so `found` lists files grouped by pattern.
    for (const std::vector<NameStep>& steps : InstallationPatterns)
        Collect(fileSystem, fileSystem->root_inum, "", steps, 0, found);
    return found;
}

std::unique_ptr<InstallationCopy> CopyInstallation(TSK_FS_INFO* fileSystem, const std::vector<VolumeEntry>& files,
                                                   const CopyNote& note)
{
    if (!MakeAnInstallation(files))
        return nullptr;
    std::string pattern = "/dev/shm/tidor-scan-XXXXXX";
    // mkdtemp creates the folder with mode 0700, so only this user can read the copied hives.
    if (!mkdtemp(pattern.data())) {
        note("/", std::string("cannot copy the installation's registry into memory (/dev/shm): ") +
                      std::strerror(errno));
        return nullptr;
    }
    // The canonical name, as the scan compares roots by it.
    char* resolved = realpath(pattern.c_str(), nullptr);
    // When realpath fails, the unresolved name is used.
    auto copy = std::make_unique<InstallationCopy>(resolved ? resolved : pattern);
    std::free(resolved);
    // A file that cannot be copied is noted and skipped; the copy is still returned with whatever
    // could be copied.
    for (const VolumeEntry& file : files)
        CopyFile(fileSystem, file, copy->Root(), note);
    return copy;
}
