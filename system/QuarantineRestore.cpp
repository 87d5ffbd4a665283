#include "system/QuarantineRestore.h"

#include "system/QuarantineAccess.h"
#include "system/QuarantineFiles.h"
#include "system/QuarantineTransform.h"
#include "system/RegistryCopy.h"
#include "system/RestoreDecision.h"
#include "system/SystemFunction.h"
#include "system/WideText.h"

namespace {

constexpr size_t PieceSize = 65536;

// Reads a file through, giving each piece to `take` with its offset.
template <typename Take>
bool ReadThrough(HANDLE file, Take take)
{
    std::vector<uint8_t> buffer(PieceSize);
    uint64_t offset = 0;
    DWORD got = 0;
    while (ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
        if (got == 0)
            return true;
        take(buffer.data(), got, offset);
        offset += got;
    }
    return false;
}

std::optional<PresentFile> FileAt(const std::string& path, bool wide)
{
    if (!PathExists(path, wide))
        return std::nullopt;
    PresentFile present;
    const FileHandle file = OpenToRead(path, wide);
    if (!file)
        return present;
    present.readable = ReadThrough(file.Get(), [&](uint8_t* bytes, DWORD count, uint64_t) {
        present.checksum = QuarantineChecksum(bytes, count, present.checksum);
        present.size += count;
    });
    return present;
}

// Whether the copy decodes to the recorded length and checksum.
bool CopyChecks(const std::string& copyPath, const QuarantineEntry& entry)
{
    const FileHandle copy = OpenToRead(copyPath, false);
    uint64_t size = 0;
    uint32_t checksum = 0;
    const bool read = copy && ReadThrough(copy.Get(), [&](uint8_t* bytes, DWORD count, uint64_t offset) {
        TransformQuarantineBytes(bytes, count, offset);
        checksum = QuarantineChecksum(bytes, count, checksum);
        size += count;
    });
    return read && size == entry.size && checksum == entry.checksum;
}

// Makes the folders above `path` that are missing.
void MakeFoldersAbove(const std::string& path, bool wide)
{
    using CreateDirectoryWFunction = BOOL(WINAPI*)(LPCWSTR, LPSECURITY_ATTRIBUTES);
    const auto createDirectoryW =
        LookupFunction<CreateDirectoryWFunction>(GetModuleHandleA("kernel32.dll"), "CreateDirectoryW");
    // From the first separator after the drive or the share's name.
    for (size_t at = path.find('\\', 3); at != std::string::npos; at = path.find('\\', at + 1)) {
        const std::string folder = path.substr(0, at);
        if (PathExists(folder, wide))
            continue;
        if (wide && createDirectoryW)
            createDirectoryW(ToWide(folder, CP_UTF8).c_str(), nullptr);
        else if (!wide)
            CreateDirectoryA(folder.c_str(), nullptr);
    }
}

FILETIME FileTimeOf(uint64_t count)
{
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(count);
    time.dwHighDateTime = static_cast<DWORD>(count >> 32);
    return time;
}

bool SetAttributes(const std::string& path, bool wide, DWORD attributes)
{
    return (wide ? SetFileAttributesW(ToWide(path, CP_UTF8).c_str(), attributes)
                 : SetFileAttributesA(path.c_str(), attributes)) != FALSE;
}

bool DeleteScanFile(const std::string& path, bool wide)
{
    return (wide ? DeleteFileW(ToWide(path, CP_UTF8).c_str()) : DeleteFileA(path.c_str())) != FALSE;
}

// Writes the decoded copy to `path`, which must not exist; false, with
// nothing left at the path, when that fails.
bool WriteBack(const std::string& copyPath, const std::string& path, bool wide)
{
    MakeFoldersAbove(path, wide);
    bool whole = false;
    {
        const FileHandle copy = OpenToRead(copyPath, false);
        FileHandle target = CreateToWrite(path, wide);
        if (!copy || !target)
            return false;
        bool written = true;
        whole = ReadThrough(copy.Get(), [&](uint8_t* bytes, DWORD count, uint64_t offset) {
            TransformQuarantineBytes(bytes, count, offset);
            written = written && WriteAll(target.Get(), bytes, count);
        }) && written && FlushFileBuffers(target.Get());
    }
    if (!whole)
        DeleteScanFile(path, wide);
    return whole;
}

// The recorded times and attributes, after the check has read the file (a
// read may move its access time).
bool SetTimesAndAttributes(const std::string& path, bool wide, const QuarantineEntry& entry)
{
    {
        const FileHandle file(wide ? CreateFileW(ToWide(path, CP_UTF8).c_str(), GENERIC_WRITE, 0, nullptr,
                                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)
                                   : CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                                 FILE_ATTRIBUTE_NORMAL, nullptr));
        const FILETIME created = FileTimeOf(entry.created);
        const FILETIME accessed = FileTimeOf(entry.accessed);
        const FILETIME written = FileTimeOf(entry.written);
        if (!file || !SetFileTime(file.Get(), entry.created ? &created : nullptr,
                                  entry.accessed ? &accessed : nullptr, entry.written ? &written : nullptr))
            return false;
    }
    return SetAttributes(path, wide, entry.attributes ? entry.attributes : FILE_ATTRIBUTE_NORMAL);
}

std::string Shown(const std::string& indexPath)
{
    return FromWide(ToWide(indexPath, CP_UTF8), CP_ACP);
}

const char* Why(RestoreAction action)
{
    switch (action) {
    case RestoreAction::Conflict:
        return "something else is at its place";
    case RestoreAction::NotKept:
        return "it was not kept";
    case RestoreAction::CopyDamaged:
        return "its copy is damaged";
    case RestoreAction::AwaitsRestart:
        return "it is still in place and waits for removal at the restart; restore it after the restart";
    default:
        return "it could not be written back";
    }
}

// What a registry entry's restore came to: the action decided, and after a
// PutBack whether the entry is back and reads back as recorded.
struct RegistryRestore {
    RestoreAction action = RestoreAction::PutBack;
    bool back = false;
};

RegistryRestore RestoreValue(const QuarantineEntry& entry, HKEY root, REGSAM view, bool wide)
{
    QuarantinedValue found;
    const LONG read = ReadStoredValue(root, entry.key, entry.value.name, view, wide, found);
    // What cannot be read may be something else: nothing is written over it.
    if (read != ERROR_SUCCESS && read != ERROR_FILE_NOT_FOUND)
        return {};
    const RestoreAction action =
        DecideValueRestore(entry, read == ERROR_SUCCESS ? std::optional<QuarantinedValue>(found) : std::nullopt);
    if (action != RestoreAction::PutBack)
        return {action, false};
    // The key may have gone with the value.
    const bool written = MakeStoredKey(root, entry.key, view, wide) == ERROR_SUCCESS &&
                         WriteStoredValue(root, entry.key, entry.value, view, wide) == ERROR_SUCCESS;
    QuarantinedValue readBack;
    const bool back = written &&
                      ReadStoredValue(root, entry.key, entry.value.name, view, wide, readBack) == ERROR_SUCCESS &&
                      DecideValueRestore(entry, readBack) == RestoreAction::AlreadyInPlace;
    // What was written but does not check is ours to take away.
    if (written && !back)
        DeleteStoredValue(root, entry.key, entry.value.name, view, wide);
    return {RestoreAction::PutBack, back};
}

RegistryRestore RestoreKey(const QuarantineEntry& entry, HKEY root, REGSAM view, bool wide)
{
    std::vector<QuarantinedKey> found;
    const LONG read = ReadStoredSubtree(root, entry.key, view, wide, found);
    // A key that is missing reads as nothing at all; one that was read only
    // in part (a subkey went meanwhile) may hold values to keep.
    const bool missing = read == ERROR_FILE_NOT_FOUND && found.empty();
    if (read != ERROR_SUCCESS && !missing)
        return {};
    const KeyRestorePlan plan =
        PlanKeyRestore(entry, missing ? std::nullopt : std::optional<std::vector<QuarantinedKey>>(found));
    if (plan.action != RestoreAction::PutBack)
        return {plan.action, false};
    bool written = true;
    for (const std::string& path : plan.keysToMake)
        written = written && MakeStoredKey(root, JoinedKeyPath(entry.key, path), view, wide) == ERROR_SUCCESS;
    for (const auto& [path, value] : plan.valuesToWrite)
        written = written && WriteStoredValue(root, JoinedKeyPath(entry.key, path), value, view, wide) == ERROR_SUCCESS;
    // A key half written stays so: the entry stays too, and a later restore
    // makes only what is still missing.
    std::vector<QuarantinedKey> readBack;
    const bool back = written && ReadStoredSubtree(root, entry.key, view, wide, readBack) == ERROR_SUCCESS &&
                      PlanKeyRestore(entry, readBack).action == RestoreAction::AlreadyInPlace;
    return {RestoreAction::PutBack, back};
}

// A value or key entry, in the view it was removed from.
RegistryRestore RestoreRegistryEntry(const QuarantineEntry& entry, bool wide)
{
    const std::optional<HKEY> root = RegistryRootOf(entry.root);
    if (!root)
        return {};
    const REGSAM view = AccessOfQuarantineView(entry.view);
    return entry.kind == QuarantineKind::Value ? RestoreValue(entry, *root, view, wide)
                                               : RestoreKey(entry, *root, view, wide);
}

} // namespace

std::vector<ListedQuarantineRun> ListQuarantine(const std::string& folder)
{
    std::vector<ListedQuarantineRun> runs;
    for (const std::string& id : ListQuarantineRunIds(folder))
        runs.push_back({id, ReadQuarantineIndexFile(folder + "\\" + id)});
    return runs;
}

RestoreOutcome RestoreQuarantineRun(const std::string& folder, const std::string& id, bool wide,
                                    const DetectFunction& detect)
{
    RestoreOutcome outcome;
    const std::string runFolder = folder + "\\" + id;
    std::optional<QuarantineIndexReading> reading = ReadQuarantineIndexFile(runFolder);
    if (!reading) {
        outcome.NotRestored.push_back("run " + id + ": its index cannot be read");
        return outcome;
    }

    QuarantineRun left = reading->run;
    left.entries.clear();
    std::vector<std::string> copiesDone;
    for (const QuarantineEntry& entry : reading->run.entries) {
        if (entry.kind != QuarantineKind::File) {
            const std::string place = Shown(QuarantineEntryPlace(entry));
            const RegistryRestore done = RestoreRegistryEntry(entry, wide);
            if (done.action == RestoreAction::PutBack && done.back) {
                outcome.Restored.push_back("restored: " + place);
            } else if (done.action == RestoreAction::AlreadyInPlace) {
                outcome.Restored.push_back("in place: " + place);
            } else {
                outcome.NotRestored.push_back("not restored: " + place + ": " + Why(done.action));
                left.entries.push_back(entry);
            }
            continue;
        }
        const std::string path = ScanPath(entry.path, wide);
        const std::string copyPath = entry.stored.empty() ? std::string() : runFolder + "\\" + entry.stored;
        const std::optional<PresentFile> present = FileAt(path, wide);
        const bool copyChecks = !present && entry.copy == CopyState::Kept && CopyChecks(copyPath, entry);
        const RestoreAction action = DecideFileRestore(entry, present, copyChecks);
        if (action == RestoreAction::PutBack) {
            bool back = WriteBack(copyPath, path, wide);
            const std::optional<PresentFile> written = back ? FileAt(path, wide) : std::nullopt;
            back = written && IsOriginalFile(entry, *written);
            // Matched before the times are set: reading moves the access time.
            const std::string detection = back && detect ? detect(path) : std::string();
            back = back && SetTimesAndAttributes(path, wide, entry);
            // What was written but does not check is ours to take away.
            if (!back && written)
                DeleteScanFile(path, wide);
            if (back) {
                outcome.Restored.push_back("restored: " + Shown(entry.path));
                if (!detection.empty())
                    outcome.Warnings.push_back("restored " + Shown(entry.path) + ", which is infected with " +
                                               detection + ": the next scan removes it again");
            } else {
                outcome.NotRestored.push_back("not restored: " + Shown(entry.path) + ": " +
                                              Why(RestoreAction::PutBack));
                left.entries.push_back(entry);
                continue;
            }
        } else if (action == RestoreAction::AlreadyInPlace) {
            outcome.Restored.push_back("in place: " + Shown(entry.path));
        } else {
            outcome.NotRestored.push_back("not restored: " + Shown(entry.path) + ": " + Why(action));
            left.entries.push_back(entry);
            continue;
        }
        if (!copyPath.empty())
            copiesDone.push_back(copyPath);
    }

    // A damaged index is left as it is: rewriting it would lose the lines
    // that could not be read. Its restored entries find their originals in
    // place next time and leave then.
    if (reading->Damaged()) {
        outcome.NotRestored.push_back("run " + id + ": its index is damaged (" +
                                      std::to_string(reading->damagedLines) +
                                      " lines unreadable) and is left as it is");
        return outcome;
    }
    if (left.entries.empty()) {
        if (!RemoveQuarantineRun(runFolder))
            outcome.Warnings.push_back("the emptied run " + id + " could not be removed");
        return outcome;
    }
    QuarantineAccess access;
    if (!WriteQuarantineIndexFile(runFolder, left, access.Attributes())) {
        outcome.Warnings.push_back("run " + id + ": its index could not be updated");
        return outcome;
    }
    for (const std::string& copyPath : copiesDone)
        DeleteFileA(copyPath.c_str());
    return outcome;
}
