/*
 * Copies files into a run folder under the quarantine folder, and keeps that run's index on disk
 * in step with every entry. The first entry of any kind makes the run folder through StartRun.
 * KeepFile also copies the file's bytes, transformed, once MakeRoom has weighed the existing runs
 * against the file's length. Every entry goes through Record, which numbers it from 1 and rewrites
 * the whole index, and SetRemoval rewrites the index again with the outcome. A failure to make the
 * run folder is latched, so later entries are only reported and return 0.
 */
#include "rescue/OfflineQuarantine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <utility>
#include <vector>

#include "rescue/PosixFiles.h"
#include "system/QuarantineNames.h"
#include "system/QuarantineSpace.h"
#include "system/QuarantineTransform.h"

namespace {

// Run folders begun in the same second are told apart by a number.
constexpr int MaxRunAttempts = 99;

// What a file without NTFS attributes of its own is given: an ordinary
// file, and read-only when its owner may not write it.
constexpr uint32_t ArchiveAttribute = 0x20;
constexpr uint32_t ReadOnlyAttribute = 0x01;

// Seconds from 1601-01-01, where FILETIME counts from, to 1970-01-01.
constexpr int64_t FileTimeEpochSeconds = 11644473600;

// Appends the system's text for `error`, so that EACCES, for example, gives "cannot read the file
// (Permission denied)".
std::string ErrorText(const std::string& what, int error)
{
    return what + " (" + std::strerror(error) + ")";
}

// Converts a POSIX time to 100-nanosecond ticks since 1601. The Unix epoch itself (0 s, 0 ns)
// gives 11644473600 × 10000000 = 116444736000000000, and 500 ns adds 5; a time before 1601 gives 0
// instead of wrapping.
uint64_t FileTimeCount(const timespec& time)
{
    const int64_t seconds = static_cast<int64_t>(time.tv_sec) + FileTimeEpochSeconds;
    if (seconds < 0)
        return 0;
    return static_cast<uint64_t>(seconds) * 10000000u + static_cast<uint64_t>(time.tv_nsec) / 100u;
}

// ntfs-3g hands the file's own NTFS attributes and creation time out as
// extended attributes, in the machine's byte order; another file system
// has neither.
template <typename Number>
bool NtfsAttribute(int file, const char* name, Number& number)
{
    // True only when the attribute holds exactly as many bytes as `Number`; a missing or
    // differently sized attribute leaves the caller to fall back.
    return fgetxattr(file, name, &number, sizeof number) == static_cast<ssize_t>(sizeof number);
}

bool IsFolder(const std::string& path)
{
    struct stat status;
    // lstat, so a symbolic link that bears a run's name is not counted as a run folder.
    return lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Adds up the lengths of the regular files that lie directly in the folder; subfolders and links
// add nothing.
uint64_t RunBytes(const std::string& runFolder)
{
    uint64_t total = 0;
    for (const std::string& name : FolderNames(runFolder)) {
        struct stat status;
        if (lstat((runFolder + "/" + name).c_str(), &status) == 0 && S_ISREG(status.st_mode))
            total += static_cast<uint64_t>(status.st_size);
    }
    return total;
}

// Unlinks each name without going deeper, so a run that holds a subfolder keeps it, and the final
// rmdir then fails with errno set for MakeRoom to report.
bool RemoveRun(const std::string& runFolder)
{
    for (const std::string& name : FolderNames(runFolder))
        unlink((runFolder + "/" + name).c_str());
    return rmdir(runFolder.c_str()) == 0;
}

} // namespace

OfflineQuarantine::OfflineQuarantine(std::string folder, std::string computer, Note note)
    : folder_(std::move(folder)), note_(std::move(note))
{
    run_.program = "tidor-scan";
    run_.computer = std::move(computer);
}

bool OfflineQuarantine::StartRun()
{
    // A run once made serves every later entry, and a failure is latched, so the folder is tried
    // only once.
    if (!runFolder_.empty())
        return true;
    if (runFailed_)
        return false;
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    if (error) {
        runFailed_ = true;
        note_("cannot make the quarantine folder " + folder_ + " (" + error.message() + ")");
        return false;
    }
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    const int year = local.tm_year + 1900, month = local.tm_mon + 1;
    // The run id is the local time to the second plus an attempt number. When a folder of that id
    // exists (EEXIST), the next number is tried, up to 99, and any other mkdir error ends the
    // search.
    for (int attempt = 1; attempt <= MaxRunAttempts; ++attempt) {
        const std::string id =
            QuarantineRunId(year, month, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, attempt);
        const std::string runFolder = folder_ + "/" + id;
        if (mkdir(runFolder.c_str(), 0700) == 0) {
            run_.id = id;
            run_.time = QuarantineRunTime(year, month, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
            runFolder_ = runFolder;
            // Flushes the quarantine folder so that the new run folder's entry outlives a power
            // cut.
            FlushFolder(runFolder_);
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    runFailed_ = true;
    // errno is still that of the last mkdir, and so EEXIST when all 99 ids were taken.
    note_(ErrorText("cannot make a run folder in " + folder_, errno));
    return false;
}

bool OfflineQuarantine::MakeRoom(uint64_t bytes, std::string& why)
{
    // Only names that pass IsQuarantineRunId and are real folders are weighed.
    std::vector<QuarantineRunSize> runs;
    for (const std::string& name : FolderNames(folder_)) {
        if (IsQuarantineRunId(name) && IsFolder(folder_ + "/" + name))
            runs.push_back({name, RunBytes(folder_ + "/" + name)});
    }
    // The current run's id and the size needed go in with the runs; the plan decides which runs to
    // drop and whether `bytes` then fits.
    const QuarantineSpacePlan plan = PlanQuarantineSpace(runs, run_.id, bytes);
    for (const std::string& id : plan.drop) {
        // A run that cannot be removed is only reported; whether the copy goes ahead still rests
        // on plan.fits.
        if (RemoveRun(folder_ + "/" + id))
            note_("the quarantine dropped its oldest run " + id + " to stay within 200 MB");
        else
            note_(ErrorText("the quarantine could not drop its oldest run " + id, errno));
    }
    if (!plan.fits)
        why = "the quarantine would pass 200 MB";
    return plan.fits;
}

// Reads the file once: its length and checksum come from the very bytes the
// copy holds.
bool OfflineQuarantine::KeepCopy(const std::string& hostPath, QuarantineEntry& entry, std::string& why)
{
    // O_NOFOLLOW makes a symbolic link at hostPath fail to open, so its target is never copied.
    const UniqueDescriptor original(open(hostPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat status;
    if (!original || fstat(original.Get(), &status) != 0) {
        why = ErrorText("cannot read the file", errno);
        return false;
    }
    // The fallback gives 0x20 to a file its owner may write and 0x21 to one the owner may not
    // write.
    if (!NtfsAttribute(original.Get(), "system.ntfs_attrib", entry.attributes))
        entry.attributes = ArchiveAttribute | ((status.st_mode & S_IWUSR) ? 0 : ReadOnlyAttribute);
    // Without the attribute, the creation time is recorded as 0.
    if (!NtfsAttribute(original.Get(), "system.ntfs_crtime", entry.created))
        entry.created = 0;
    entry.accessed = FileTimeCount(status.st_atim);
    entry.written = FileTimeCount(status.st_mtim);
    // Room is asked for the length fstat gave, while the size recorded is what the loop below
    // actually reads.
    if (!MakeRoom(static_cast<uint64_t>(status.st_size), why))
        return false;

    const std::string copyPath = runFolder_ + "/" + entry.stored;
    // O_EXCL refuses to open an existing file of that name instead of overwriting it.
    UniqueDescriptor copy(open(copyPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!copy) {
        why = ErrorText("cannot write the copy", errno);
        return false;
    }
    uint64_t offset = 0;
    uint32_t checksum = 0;
    std::vector<uint8_t> buffer(65536);
    bool whole = true;
    for (;;) {
        const ssize_t got = read(original.Get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            why = ErrorText("cannot read the file", errno);
            whole = false;
            break;
        }
        if (got == 0)
            break;
        const auto count = static_cast<size_t>(got);
        // The checksum is taken over the original bytes before TransformQuarantineBytes changes
        // the buffer in place, and the transform is given each chunk's position in the file.
        checksum = QuarantineChecksum(buffer.data(), count, checksum);
        TransformQuarantineBytes(buffer.data(), count, offset);
        offset += count;
        if (!WriteWhole(copy.Get(), buffer.data(), count)) {
            why = ErrorText("cannot write the copy", errno);
            whole = false;
            break;
        }
    }
    // The copy counts as whole only once both fsync and close succeed, since close can report a
    // failed write.
    if (whole && (fsync(copy.Get()) != 0 || !copy.Reset())) {
        why = ErrorText("cannot write the copy", errno);
        whole = false;
    }
    // A partial copy is closed and deleted, so nothing half-written stays in the run.
    if (!whole) {
        copy.Reset();
        unlink(copyPath.c_str());
        return false;
    }
    // A 70000-byte file, for example, is read as 65536 and then 4464 bytes, and 70000 is recorded.
    entry.size = offset;
    entry.checksum = checksum;
    return true;
}

unsigned OfflineQuarantine::KeepFile(const std::string& hostPath, const std::string& recordedPath)
{
    // The run folder must exist before KeepCopy builds the copy's path from runFolder_.
    if (!StartRun()) {
        note_("not kept in the quarantine: " + recordedPath);
        return 0;
    }
    QuarantineEntry entry;
    entry.kind = QuarantineKind::File;
    // This is the number Record will give the entry, since nothing is recorded in between, so the
    // copy's stored name matches the entry's sequence.
    entry.sequence = static_cast<unsigned>(run_.entries.size() + 1);
    entry.path = recordedPath;
    entry.stored = QuarantineCopyName(entry.sequence);
    std::string why;
    if (!KeepCopy(hostPath, entry, why)) {
        // A failed copy is still recorded, with no stored name and with the reason, so the entry
        // exists even with no bytes to restore.
        entry.copy = CopyState::NotKept;
        entry.stored.clear();
        entry.note = why;
        note_("not kept in the quarantine: " + recordedPath + ": " + why);
    }
    return Record(std::move(entry), recordedPath);
}

unsigned OfflineQuarantine::KeepValue(const LiveRegistryKey& where, const QuarantinedValue& value,
                                      const std::string& notKept)
{
    QuarantineEntry entry;
    entry.kind = QuarantineKind::Value;
    entry.root = where.Root;
    entry.key = where.Key;
    entry.view = where.View;
    entry.value = value;
    const std::string what = where.Root + "\\" + where.Key + "\\" + value.name;
    // A non-empty notKept marks the entry as not kept and carries the reason; the entry is
    // recorded all the same.
    if (!notKept.empty()) {
        entry.copy = CopyState::NotKept;
        entry.note = notKept;
        note_("not kept in the quarantine: " + what + ": " + notKept);
    }
    return Record(std::move(entry), what);
}

unsigned OfflineQuarantine::KeepKey(const LiveRegistryKey& where, std::vector<QuarantinedKey> subtree)
{
    QuarantineEntry entry;
    entry.kind = QuarantineKind::Key;
    entry.root = where.Root;
    entry.key = where.Key;
    entry.view = where.View;
    entry.subtree = std::move(subtree);
    return Record(std::move(entry), where.Root + "\\" + where.Key);
}

unsigned OfflineQuarantine::Record(QuarantineEntry entry, const std::string& what)
{
    if (!StartRun()) {
        note_("not kept in the quarantine: " + what);
        return 0;
    }
    // Sequences run from 1 in the order of recording, which leaves 0 to mean that no record was
    // made.
    entry.sequence = static_cast<unsigned>(run_.entries.size() + 1);
    run_.entries.push_back(std::move(entry));
    // The whole index is rewritten after each entry; a failed write is only noted, and the
    // sequence is still returned.
    WriteIndex();
    return run_.entries.back().sequence;
}

void OfflineQuarantine::SetRemoval(unsigned sequence, RemovalState removal)
{
    // Both 0, which the Keep calls return on failure, and an unknown sequence are ignored.
    QuarantineEntry* entry = sequence == 0 ? nullptr : FindQuarantineEntry(run_, sequence);
    if (!entry)
        return;
    entry->removal = removal;
    WriteIndex();
}

void OfflineQuarantine::WriteIndex()
{
    const std::string text = WriteQuarantineIndex(run_);
    // The text is written under a temporary name, flushed, closed and renamed over the index, so
    // the index on disk is always either the old one or the new one whole; any failure removes the
    // temporary file.
    const std::string temporary = runFolder_ + "/" + QuarantineIndexTemporaryName;
    UniqueDescriptor file(open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    const bool written =
        file && WriteWhole(file.Get(), text.data(), text.size()) && fsync(file.Get()) == 0 && file.Reset() &&
        rename(temporary.c_str(), (runFolder_ + "/" + QuarantineIndexName).c_str()) == 0;
    if (!written) {
        // errno is saved before Reset and unlink can change it.
        const int error = errno;
        file.Reset();
        unlink(temporary.c_str());
        note_(ErrorText("cannot write the quarantine index in " + runFolder_, error));
        return;
    }
    // The temporary file's folder is the run folder, and flushing it makes the rename last.
    FlushFolder(temporary);
}
