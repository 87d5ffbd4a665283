#include "scan/RemoveAtRestart.h"

#include <windows.h>

#include <optional>
#include <utility>

#include "scan/WininitText.h"
#include "system/UniqueHandle.h"
#include "system/WindowsVersion.h"

namespace {

// wininit.ini is a few lines; a larger file is not one we rewrite.
constexpr DWORD MaxWininitSize = 1024 * 1024;
constexpr UINT WindowsFolderBufferSize = 350;

// The 9x family has no call that replaces a file by another in one step
// (MoveFileEx is an empty stub there). So the new text goes into a file of
// its own beside the old one, written whole and flushed; then the old file
// is renamed aside and the new one renamed into its place. A power cut
// leaves the old file in place, or the new one, or, between the two
// renames, both whole under these names, which the next change finishes.
// What makes that safe: an old copy exists only while the new text beside
// it is whole. It is made only after the new text is flushed, and every
// change drops a leftover old copy before it writes new text.
// The names are 8.3 ones, as the 9x family's FAT folders want.
constexpr const char* NewTextName = "\\wininit.tdn";
constexpr const char* OldTextName = "\\wininit.tdo";

std::string WindowsFolder()
{
    char folder[WindowsFolderBufferSize];
    const UINT length = GetWindowsDirectoryA(folder, sizeof folder);
    return length == 0 || length >= sizeof folder ? std::string() : std::string(folder, length);
}

enum class Presence { Present, Absent, Unknown };

// Only a file the system says is not found counts as absent.
Presence PresenceOf(const std::string& path)
{
    if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES)
        return Presence::Present;
    return GetLastError() == ERROR_FILE_NOT_FOUND ? Presence::Absent : Presence::Unknown;
}

bool DeletedOrAbsent(const std::string& path)
{
    return DeleteFileA(path.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
}

// The old text; an empty optional inside when there is no file. Null when
// the file is there but cannot be read whole (held by another program,
// refused, too large): then it must not be touched.
std::optional<std::optional<std::string>> ReadExisting(const std::string& path)
{
    const FileHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        if (GetLastError() == ERROR_FILE_NOT_FOUND)
            return std::optional<std::string>();
        return std::nullopt;
    }
    const DWORD size = GetFileSize(file.Get(), nullptr);
    if (size == INVALID_FILE_SIZE || size > MaxWininitSize)
        return std::nullopt;
    std::string text(size, '\0');
    DWORD read = 0;
    if (size > 0 && (!ReadFile(file.Get(), &text[0], size, &read, nullptr) || read != size))
        return std::nullopt;
    return std::optional<std::string>(std::move(text));
}

// Writes a file of our own whole and flushes it to the disk.
bool WriteNewFile(const std::string& path, const std::string& text)
{
    const FileHandle file(
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return false;
    DWORD written = 0;
    return (text.empty() || (WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                             written == text.size())) &&
           FlushFileBuffers(file.Get());
}

bool CopyToTemporaryFolder(const std::string& path)
{
    char temporary[MAX_PATH];
    const DWORD length = GetTempPathA(sizeof temporary, temporary);
    if (length == 0 || length >= sizeof temporary)
        return false;
    const std::string copy = std::string(temporary, length) + "wininit.ini";
    return CopyFileA(path.c_str(), copy.c_str(), FALSE) != FALSE;
}

enum class StepResult { Done, Failed, Stopped };

template <typename Action>
StepResult RunStep(const WininitFaults& faults, WininitStep step, Action action)
{
    const StepFault fault = faults ? faults(step) : StepFault::None;
    if (fault == StepFault::PowerLost)
        return StepResult::Stopped;
    return fault == StepFault::None && action() ? StepResult::Done : StepResult::Failed;
}

class Wininit {
public:
    Wininit(const std::string& folder, const WininitFaults& faults)
        : path_(folder + "\\wininit.ini"), newText_(folder + NewTextName), oldText_(folder + OldTextName),
          faults_(faults)
    {
    }

    // A change cut short between its two renames left no wininit.ini, the
    // old text set aside and the new text whole: put the new one in place.
    // False when the files cannot be told apart.
    bool FinishAnInterruptedChange() const
    {
        const Presence old = PresenceOf(oldText_);
        if (old != Presence::Present)
            return old == Presence::Absent;
        const Presence current = PresenceOf(path_);
        if (current != Presence::Absent)
            return current == Presence::Present;
        // Without new text beside it, the old copy is left from a change
        // whose last step did not run, and the system has carried out and
        // set aside that change's file since: the next change drops it.
        const Presence next = PresenceOf(newText_);
        if (next != Presence::Present)
            return next == Presence::Absent;
        return MoveFileA(newText_.c_str(), path_.c_str()) != FALSE;
    }

    std::optional<std::optional<std::string>> Read() const { return ReadExisting(path_); }

    // There is no wininit.ini. Renaming the new text into place never
    // replaces a file that appears meanwhile.
    bool Create(const std::string& text) const
    {
        if (!WriteNew(text))
            return false;
        const StepResult placed =
            RunStep(faults_, WininitStep::PutNewInPlace, [&] { return MoveFileA(newText_.c_str(), path_.c_str()); });
        if (placed == StepResult::Failed)
            DeleteFileA(newText_.c_str());
        return placed == StepResult::Done;
    }

    bool Replace(const std::string& text) const
    {
        if (!WriteNew(text))
            return false;
        const StepResult setAside =
            RunStep(faults_, WininitStep::SetOldAside, [&] { return MoveFileA(path_.c_str(), oldText_.c_str()); });
        if (setAside == StepResult::Failed)
            DeleteFileA(newText_.c_str());
        if (setAside != StepResult::Done)
            return false;
        const StepResult placed =
            RunStep(faults_, WininitStep::PutNewInPlace, [&] { return MoveFileA(newText_.c_str(), path_.c_str()); });
        // The old file goes back; should even that fail, both stay whole for
        // the next change to finish.
        if (placed == StepResult::Failed && MoveFileA(oldText_.c_str(), path_.c_str()))
            DeleteFileA(newText_.c_str());
        if (placed != StepResult::Done)
            return false;
        // A copy that cannot be dropped now is dropped by the next change.
        RunStep(faults_, WininitStep::DropOldCopy, [&] { return DeleteFileA(oldText_.c_str()) != FALSE; });
        return true;
    }

private:
    // A leftover old copy goes first: beside new text being written it
    // would mark that text as whole.
    bool WriteNew(const std::string& text) const
    {
        if (!DeletedOrAbsent(oldText_))
            return false;
        const StepResult written =
            RunStep(faults_, WininitStep::WriteNewText, [&] { return WriteNewFile(newText_, text); });
        if (written == StepResult::Failed)
            DeleteFileA(newText_.c_str());
        return written == StepResult::Done;
    }

    std::string path_;
    std::string newText_;
    std::string oldText_;
    const WininitFaults& faults_;
};

} // namespace

bool AddWininitRename(const std::string& target, const std::string& source, const WininitFaults& faults)
{
    const std::string folder = WindowsFolder();
    if (folder.empty())
        return false;
    const Wininit wininit(folder, faults);
    if (!wininit.FinishAnInterruptedChange())
        return false;
    const std::optional<std::optional<std::string>> existing = wininit.Read();
    if (!existing)
        return false;
    const std::string text = AddWininitRenameText(*existing, target, source);
    if (!*existing)
        return wininit.Create(text);
    // The copy in the temporary folder stays there, as one more copy of
    // what the user had.
    return CopyToTemporaryFolder(folder + "\\wininit.ini") && wininit.Replace(text);
}

int ScheduleDeleteAtRestart(const FileSystem& files, const std::string& path)
{
    switch (GetOsFamily()) {
    case OsFamilyNT:
        return files.DeleteAtRestart(path) ? 1 : 0;
    case OsFamily9x: {
        char shortPath[MAX_PATH];
        const DWORD length = GetShortPathNameA(path.c_str(), shortPath, sizeof shortPath);
        if (length == 0 || length >= sizeof shortPath)
            return 0;
        return AddWininitRename("NUL", std::string(shortPath, length)) ? 1 : 0;
    }
    default:
        return 0;
    }
}
