/*
 * Copies each file, registry value or key into a quarantine run before the scan removes it, and
 * keeps the run's index current. StartRun makes the quarantine folder and a run folder only when
 * the first entry is recorded. KeepFile, KeepValue and KeepKey fill in an entry and pass it to
 * Record, which numbers it, appends it to run_ and rewrites the index; SetRemoval later records
 * how the removal went. Failures never stop the caller: they become entries marked not kept, or
 * messages queued for TakeMessages.
 */
#include "system/QuarantineStore.h"

#include <utility>

#include "system/QuarantineFiles.h"
#include "system/QuarantineNames.h"
#include "system/QuarantineSpace.h"
#include "system/QuarantineTransform.h"
#include "system/RegistryCopy.h"

namespace {

// Run folders begun in the same second are told apart by a number.
constexpr int MaxRunAttempts = 99;

// Joins FILETIME's two 32-bit halves into one count, high half on top, which is the form the index
// stores times in.
uint64_t FileTimeCount(const FILETIME& time)
{
    return uint64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime;
}

std::string ErrorText(const char* what, DWORD error)
{
    return std::string(what) + " (error " + std::to_string(error) + ")";
}

// An existing folder counts as made, so later runs reuse it. The security attributes apply only to
// a folder this call creates.
bool MakeFolder(const std::string& folder, SECURITY_ATTRIBUTES* security = nullptr)
{
    return CreateDirectoryA(folder.c_str(), security) || GetLastError() == ERROR_ALREADY_EXISTS;
}

} // namespace

std::string DefaultQuarantineFolder()
{
    char folder[MAX_PATH];
    const UINT length = GetWindowsDirectoryA(folder, sizeof folder);
    // GetWindowsDirectoryA returns 0 on failure and the needed size when the buffer is too short,
    // so both cases give an empty folder.
    if (length == 0 || length >= sizeof folder)
        return std::string();
    std::string windows(folder, length);
    if (windows.back() != '\\')
        windows += '\\';
    return windows + QuarantineFolderBelowWindows;
}

QuarantineStore::QuarantineStore(std::string folder, std::string program, bool wide)
    : folder_(std::move(folder)), wide_(wide)
{
    run_.program = std::move(program);
}

bool QuarantineStore::StartRun()
{
    // Once a run folder exists, every later entry shares it. Once making one has failed, it is not
    // tried again, so the failure is reported only once.
    if (!runFolder_.empty())
        return true;
    if (runFailed_)
        return false;
    // The folder's parent first: Tidor itself may be missing.
    const size_t parent = folder_.rfind('\\');
    if (parent != std::string::npos)
        MakeFolder(folder_.substr(0, parent));
    // An empty folder name counts as a failure before any call is made with it.
    if (folder_.empty() || !MakeFolder(folder_, access_.Attributes())) {
        runFailed_ = true;
        Say(true, ErrorText(("cannot make the quarantine folder " + folder_).c_str(), GetLastError()));
        return false;
    }
    // The removal goes on all the same: a detected trojan must go.
    if (!access_.Narrow(folder_))
        Say(true, ErrorText(("cannot narrow the access list of the quarantine folder " + folder_).c_str(),
                            GetLastError()));

    SYSTEMTIME now;
    GetLocalTime(&now);
    // The run id is the local time to the second plus an attempt number. A folder that already
    // exists moves on to the next number, any other error stops at once, and 99 taken numbers fail
    // the run.
    for (int attempt = 1; attempt <= MaxRunAttempts; ++attempt) {
        const std::string id =
            QuarantineRunId(now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, attempt);
        const std::string runFolder = folder_ + "\\" + id;
        if (CreateDirectoryA(runFolder.c_str(), access_.Attributes())) {
            run_.id = id;
            run_.time = QuarantineRunTime(now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond);
            // GetComputerNameA takes the buffer size and gives back the name's length without its
            // NUL. If it fails, the computer name is left empty.
            char name[MAX_COMPUTERNAME_LENGTH + 1];
            DWORD length = sizeof name;
            run_.computer = GetComputerNameA(name, &length) ? std::string(name, length) : std::string();
            runFolder_ = runFolder;
            return true;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    runFailed_ = true;
    Say(true, ErrorText(("cannot make a run folder in " + folder_).c_str(), GetLastError()));
    return false;
}

// Every run folder, this one included, is measured afresh on each call, so the plan works from the
// sizes now on the disk.
bool QuarantineStore::MakeRoom(uint64_t bytes, std::string& why)
{
    std::vector<QuarantineRunSize> runs;
    for (const std::string& id : ListQuarantineRunIds(folder_))
        runs.push_back({id, QuarantineRunBytes(folder_ + "\\" + id)});
    const QuarantineSpacePlan plan = PlanQuarantineSpace(runs, run_.id, bytes);
    // Only a plan that fits names runs to drop. A drop that fails is only logged, and the copy
    // still goes ahead.
    for (const std::string& id : plan.drop) {
        if (RemoveQuarantineRun(folder_ + "\\" + id))
            Say(false, "the quarantine dropped its oldest run " + id + " to stay within 200 MB");
        else
            Say(false, "the quarantine could not drop its oldest run " + id);
    }
    if (!plan.fits)
        why = "the quarantine would pass 200 MB";
    return plan.fits;
}

// Reads the file once: its length and checksum come from the very bytes the
// copy holds, so a file that changes meanwhile still yields a copy that
// checks.
bool QuarantineStore::KeepCopy(const std::string& path, QuarantineEntry& entry, std::string& why)
{
    const FileHandle original = OpenToRead(path, wide_);
    if (!original) {
        why = ErrorText("cannot read the file", GetLastError());
        return false;
    }
    // Attributes and times are taken from the open handle, so they describe the same file whose
    // bytes are read.
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(original.Get(), &information)) {
        why = ErrorText("cannot read the file's times", GetLastError());
        return false;
    }
    entry.attributes = information.dwFileAttributes;
    entry.created = FileTimeCount(information.ftCreationTime);
    entry.accessed = FileTimeCount(information.ftLastAccessTime);
    entry.written = FileTimeCount(information.ftLastWriteTime);
    // This size is used only to make room. The size stored in the entry comes from the bytes
    // actually read.
    const uint64_t size = uint64_t{information.nFileSizeHigh} << 32 | information.nFileSizeLow;
    if (!MakeRoom(size, why))
        return false;

    const std::string copyPath = runFolder_ + "\\" + entry.stored;
    // The copy is opened with no sharing, and CREATE_ALWAYS replaces any leftover copy of the same
    // name.
    FileHandle copy(
        CreateFileA(copyPath.c_str(), GENERIC_WRITE, 0, access_.Attributes(), CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                    nullptr));
    if (!copy) {
        why = ErrorText("cannot write the copy", GetLastError());
        return false;
    }
    uint64_t offset = 0;
    uint32_t checksum = 0;
    bool written = true;
    std::vector<uint8_t> buffer(65536);
    DWORD got = 0;
    // The loop ends at end of file, where ReadFile succeeds with 0 bytes, or after the first
    // failed write.
    while (written && ReadFile(original.Get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) &&
           got != 0) {
        // The checksum covers the original bytes, so it must be taken before the transform changes
        // the buffer in place.
        checksum = QuarantineChecksum(buffer.data(), got, checksum);
        // Passing the offset keeps the key running on across pieces, so the stored bytes are the
        // same however the file was split into reads.
        TransformQuarantineBytes(buffer.data(), got, offset);
        offset += got;
        written = WriteAll(copy.Get(), buffer.data(), got);
    }
    // FlushFileBuffers puts the copy on the disk before the index can call it kept.
    if (!written || !FlushFileBuffers(copy.Get())) {
        why = ErrorText("cannot write the copy", GetLastError());
        // The handle is closed first: it was opened with no sharing, so deleting the copy while it
        // is open would fail.
        copy.Reset();
        DeleteFileA(copyPath.c_str());
        return false;
    }
    // The size and checksum describe exactly what was copied, even if the file changed after its
    // size was taken.
    entry.size = offset;
    entry.checksum = checksum;
    return true;
}

unsigned QuarantineStore::KeepFile(const std::string& path)
{
    if (!StartRun()) {
        Say(true, "not kept in the quarantine: " + IndexPath(path, wide_));
        return 0;
    }
    QuarantineEntry entry;
    // The number is set here only to name the copy. Record later sets the same value, since no
    // entry is added in between.
    entry.sequence = static_cast<unsigned>(run_.entries.size() + 1);
    entry.kind = QuarantineKind::File;
    entry.path = IndexPath(path, wide_);
    entry.stored = QuarantineCopyName(entry.sequence);
    std::string why;
    if (!KeepCopy(path, entry, why)) {
        entry.copy = CopyState::NotKept;
        // An entry that was not kept names no stored copy; its note holds the reason.
        entry.stored.clear();
        entry.note = why;
        Say(true, "not kept in the quarantine: " + entry.path + ": " + why);
    }
    return Record(std::move(entry));
}

unsigned QuarantineStore::KeepValue(HKEY root, const std::string& key, const std::string& name, REGSAM view)
{
    QuarantineEntry entry;
    entry.kind = QuarantineKind::Value;
    entry.root = RegistryRootName(root);
    entry.key = IndexPath(key, false);
    entry.view = QuarantineViewOfAccess(view);
    entry.value.name = IndexPath(name, false);
    const LONG read = ReadStoredValue(root, entry.key, entry.value.name, view, wide_, entry.value);
    // A value that does not exist has nothing to remove, so no entry is made and the caller gets
    // 0.
    if (read == ERROR_FILE_NOT_FOUND)
        return 0;
    if (read != ERROR_SUCCESS) {
        entry.copy = CopyState::NotKept;
        // Anything partly read is thrown away: only the name stays, with type 0 and no data.
        entry.value = {entry.value.name, 0, {}};
        entry.note = ErrorText("cannot read the value", read);
        Say(true, "not kept in the quarantine: " + QuarantineEntryPlace(entry) + ": " + entry.note);
    }
    return Record(std::move(entry));
}

unsigned QuarantineStore::KeepKey(HKEY root, const std::string& key, REGSAM view)
{
    QuarantineEntry entry;
    entry.kind = QuarantineKind::Key;
    entry.root = RegistryRootName(root);
    entry.key = IndexPath(key, false);
    entry.view = QuarantineViewOfAccess(view);
    const LONG read = ReadStoredSubtree(root, entry.key, view, wide_, entry.subtree);
    // Not found counts as absent only when nothing of the subtree was read. A key that vanishes
    // partway through is recorded as not kept.
    if (read == ERROR_FILE_NOT_FOUND && entry.subtree.empty())
        return 0;
    if (read != ERROR_SUCCESS) {
        // The index names the key itself even when nothing of it was read.
        entry.copy = CopyState::NotKept;
        // One key with an empty path, which stands for the key itself, and no values.
        entry.subtree = {{std::string(), {}}};
        entry.note = ErrorText("cannot read the key", read);
        Say(true, "not kept in the quarantine: " + QuarantineEntryPlace(entry) + ": " + entry.note);
    }
    return Record(std::move(entry));
}

// Adds the entry as the run's next and writes the index: from here on the
// removal may go ahead.
unsigned QuarantineStore::Record(QuarantineEntry entry)
{
    // StartRun is called here as well because KeepValue and KeepKey never call it.
    if (!StartRun()) {
        Say(true, "not kept in the quarantine: " + QuarantineEntryPlace(entry));
        return 0;
    }
    entry.sequence = static_cast<unsigned>(run_.entries.size() + 1);
    run_.entries.push_back(std::move(entry));
    // The index is written before the Recorded step, so a test that stops there finds the entry on
    // the disk as pending.
    WriteIndex();
    Step(QuarantineStep::Recorded);
    return run_.entries.back().sequence;
}

void QuarantineStore::SetRemoval(unsigned sequence, RemovalState removal)
{
    // The Keep functions return 0 when no entry was made, so 0 updates nothing.
    QuarantineEntry* entry = sequence == 0 ? nullptr : FindQuarantineEntry(run_, sequence);
    if (!entry)
        return;
    // The step comes before the change, so a stop here leaves the index showing the entry as still
    // pending.
    Step(QuarantineStep::Updating);
    entry->removal = removal;
    WriteIndex();
}

std::vector<QuarantineMessage> QuarantineStore::TakeMessages()
{
    // Hands back the queued messages and empties the queue, so each message is given out once.
    return std::exchange(messages_, {});
}

void QuarantineStore::WriteIndex()
{
    // A failed write only warns. The entry stays in run_, and the next write that succeeds
    // includes it.
    if (!WriteQuarantineIndexFile(runFolder_, run_, access_.Attributes()))
        Say(true, ErrorText(("cannot write the quarantine index in " + runFolder_).c_str(), GetLastError()));
}

void QuarantineStore::Say(bool warning, const std::string& text)
{
    messages_.push_back({warning, text});
}

void QuarantineStore::Step(QuarantineStep step)
{
    if (StepHook)
        StepHook(step);
}
