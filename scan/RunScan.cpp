#include "scan/RunScan.h"

#include "scan/MemoryScanPhase.h"
#include "scan/Questions.h"
#include "scan/WalkDirectory.h"
#include "system/RestartSystem.h"

namespace {

void WalkFixedDrives(ScanSession& session)
{
    // A and B are floppy letters and never tried. A cancelled scan still
    // runs through the letters; each walk then returns at its first entry.
    for (char letter = 'C'; letter <= 'Z'; ++letter) {
        const char root[] = {letter, ':', '\\', '\0'};
        if (GetDriveTypeA(root) != DRIVE_FIXED)
            continue;
        WalkDirectory(session, std::string{letter} + ":\\*.*");
        // The drive's Program Files folder is walked once: here, when the
        // descent never entered it.
        if (session.ProgramFilesPending && !session.ProgramFilesVisited) {
            WalkDirectory(session, session.ProgramFilesPattern);
            session.ProgramFilesPending = false;
        }
    }
}

} // namespace

int RunScan(ScanSession& session)
{
    if (!session.ScanTarget.empty()) {
        MemoryScanPhase(session);
        if (session.ScanTarget == AllFixedDrives)
            WalkFixedDrives(session);
        else
            WalkDirectory(session, session.ScanTarget + "\\*.*");
    }

    session.ScanFinished = true;
    for (const std::string& line : StatisticsBlockLines(session.Statistics))
        SendResultLine(session, line);
    session.StatusText = session.CancelRequested ? "Scanning terminated" : "Scanning completed";
    SendStatusText(session);

    if (session.RestartNeeded &&
        session.ShowMessageDialog(RestartQuestion, ProgramTitle, MB_YESNO | MB_ICONQUESTION) == IDYES)
        RestartSystem();
    return 1;
}
