#include "scan/MemoryScanPhase.h"

#include <cstdlib>

#include "scan/Disinfection.h"
#include "scan/Questions.h"
#include "scan/WalkDirectory.h"
#include "system/ProcessKill.h"
#include "system/ProcessList.h"
#include "system/RestartSystem.h"
#include "system/Services.h"
#include "system/WindowsVersion.h"

namespace {

// Tests one image with the walk's own handlers; true when it is infected.
bool ImageIsInfected(ScanSession& session, const ProcessImage& process)
{
    const std::string image = session.Files.FromAnsi(process.ImagePath);
    if (session.Files.Attributes(image) == INVALID_FILE_ATTRIBUTES)
        return false;
    WalkDirectory(session, image);
    return session.InfectedFlag;
}

// Hands the image of an ended process back to the handlers, which remove
// (or rename, or leave) it with the "System Memory" line before its own.
void RemoveEndedImage(ScanSession& session, const ProcessImage& process)
{
    session.MemoryRescanAction = session.UserAction;
    WalkDirectory(session, session.Files.FromAnsi(process.ImagePath));
    session.MemoryRescanAction = 0;
}

bool ActsOnFiles(int action)
{
    return action == ActionRemove || action == ActionRename || action == ActionRemoveToo;
}

// A process that cannot be ended may be a service of the same name: stop it
// and keep it from starting again. When even that fails, only a restart
// can free the image.
bool StopAsService(ScanSession& session, const ProcessImage& process)
{
    const int generation = GetNtGeneration();
    if (generation != NtGeneration4 && generation != NtGeneration5)
        return false;
    const std::string service = ServiceNameOfImage(process.ImagePath);
    const bool stopped = StopService(service, 1) == 1;
    DeleteServiceKeys(service, session.Quarantine);
    if (!stopped)
        session.RestartNeeded = 1;
    return stopped;
}

} // namespace

bool ScanProcessesToolhelp(ScanSession& session)
{
    const std::optional<std::vector<ProcessImage>> processes = ListProcessesToolhelp();
    if (!processes)
        return false;
    bool found = false;
    for (const ProcessImage& process : *processes) {
        if (!ImageIsInfected(session, process))
            continue;
        found = true;
        if (session.UserAction == ActionLeave)
            continue;
        session.EndProcess(process.ProcessId);
        RemoveEndedImage(session, process);
    }
    return found;
}

bool ScanProcessesPsapi(ScanSession& session)
{
    const std::optional<std::vector<ProcessImage>> processes = ListProcessesPsapi(true);
    if (!processes)
        return false;
    bool found = false;
    for (const ProcessImage& process : *processes) {
        if (!ImageIsInfected(session, process))
            continue;
        found = true;
        if (!ActsOnFiles(session.UserAction))
            continue;
        // A second attempt only when the first was refused: after a success
        // the process is gone and the attempt would fail for no reason.
        const bool ended = session.EndProcess(process.ProcessId) || session.EndProcess(process.ProcessId) ||
                           StopAsService(session, process);
        if (ended)
            RemoveEndedImage(session, process);
        else
            session.ImagesLeftRunning.push_back({session.Files.FromAnsi(process.ImagePath), session.DetectionName});
    }
    return found;
}

void MemoryScanPhase(ScanSession& session)
{
    const int family = GetOsFamily();
    session.MemoryScanMode = true;
    if (family == OsFamily9x) {
        ScanProcessesToolhelp(session);
    } else if (family == OsFamilyNT && ScanProcessesPsapi(session) && session.RestartNeeded == 1) {
        const int answer =
            session.ShowMessageDialog(FoundInMemoryQuestion, ProgramTitle, MB_OKCANCEL | MB_ICONINFORMATION);
        if (answer != IDIGNORE) {
            // An infected process still runs: the walk would meet its image
            // in use. The user restarts and runs the program again.
            if (answer == IDOK)
                RestartSystem();
            std::exit(0);
        }
        // Ignore, the unattended answer: nobody will run the program again
        // after the restart, so the restart itself removes the images, and
        // the walk goes on.
        for (const InfectedImage& image : session.ImagesLeftRunning) {
            session.StatusText = session.Files.Display(image.Path);
            ActOnInfectedFile(session, image.Path, image.DetectionName);
        }
    }
    session.MemoryScanMode = false;
}
