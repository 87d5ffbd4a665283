#include "scan/Disinfection.h"

#include <optional>

#include "scan/RemovalRecord.h"
#include "scan/RemoveAtRestart.h"
#include "scan/ResultLines.h"
#include "system/Registry.h"

namespace {

constexpr const char* UninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\rhcjg7j0e38v";
constexpr const char* RunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

// Deletes the value only when its text names `program`. Null when the value
// is missing; otherwise whether nothing failed.
std::optional<bool> DeleteValueNaming(ScanSession& session, const char* key, const char* value, const char* program,
                                      REGSAM view)
{
    const std::optional<std::string> text = ReadRegistryString(HKEY_LOCAL_MACHINE, key, value, view);
    if (!text)
        return std::nullopt;
    if (text->find(program) == std::string::npos)
        return true;
    return RemoveRegistryValue(session, HKEY_LOCAL_MACHINE, key, value, view);
}

void Report(ScanSession& session, Outcome outcome, const std::string& path, const std::string& detectionName)
{
    SendResultLine(session, ResultLineText(outcome, session.Files.Display(path), detectionName));
}

} // namespace

void RenameInfectedFile(ScanSession& session, const std::string& path, const std::string& detectionName)
{
    const std::optional<std::string> renamed = RenamedPath(path, session.Files.Wide());
    if (renamed && session.Files.Move(path, *renamed)) {
        ++session.Statistics.FilesRenamed;
        Report(session, Outcome::Renamed, path, detectionName);
    } else {
        Report(session, Outcome::RenameFailed, path, detectionName);
    }
}

namespace {

void Remove(ScanSession& session, const std::string& path, const std::string& detectionName)
{
    // Archive only: read-only, hidden and system would refuse the delete.
    const FileSystem& files = session.Files;
    const unsigned kept = KeepBeforeRemoval(session, path);
    if (!files.SetAttributes(path, FILE_ATTRIBUTE_ARCHIVE)) {
        RecordRemoval(session, kept, RemovalState::Failed);
        Report(session, Outcome::UnableToRemove, path, detectionName);
        return;
    }
    // A running program holds its image: end it and try once more.
    const bool deleted =
        files.Delete(path) || (KillProcessByImage(files.Display(path), session.ShowNotice) && files.Delete(path));
    if (deleted) {
        RecordRemoval(session, kept, RemovalState::Removed);
        ++session.Statistics.FilesRemoved;
        RemoveUninstallArtifact(session);
        Report(session, Outcome::Removed, path, detectionName);
        return;
    }
    Report(session, Outcome::UnableToRemove, path, detectionName);
    // Only a removal that was really scheduled asks for a restart, and one
    // that could not be scheduled does not take back an earlier one's.
    if (ScheduleDeleteAtRestart(files, path)) {
        RecordRemoval(session, kept, RemovalState::AtRestart);
        session.RestartNeeded = 1;
        ++session.Statistics.FilesScheduled;
    } else {
        RecordRemoval(session, kept, RemovalState::Failed);
    }
}

} // namespace

int RemoveUninstallArtifact(ScanSession& session)
{
    // On 64-bit Windows a 32-bit installer writes to the 32-bit view: each
    // view is cleaned on its own.
    int removed = 0;
    for (const RegistryViewAccess& view : RegistryViews()) {
        const std::optional<bool> uninstall =
            DeleteValueNaming(session, UninstallKey, "UninstallString", "uninstall.exe", view.Access);
        if (!uninstall || !*uninstall)
            continue;
        const std::optional<bool> autostart =
            DeleteValueNaming(session, RunKey, "SMrhcjg7j0e38v", "rhcjg7j0e38v.exe", view.Access);
        if (autostart && *autostart)
            removed = 1;
    }
    return removed;
}

void ActOnInfectedFile(ScanSession& session, const std::string& path, const std::string& detectionName)
{
    switch (session.UserAction) {
    case ActionRemove:
    case ActionRemoveToo:
        Remove(session, path, detectionName);
        break;
    case ActionRename:
        RenameInfectedFile(session, path, detectionName);
        break;
    case ActionLeave:
        Report(session, Outcome::LeftBySetting, path, detectionName);
        break;
    default:
        break;
    }
}
