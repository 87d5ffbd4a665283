#include "scan/FileHandlerTable.h"

#include "engine/Matcher.h"
#include "scan/Disinfection.h"
#include "scan/FileByteSource.h"
#include "scan/ResultLines.h"
#include "scan/SystemEntries.h"

namespace {

// Gives the ended process time to let go of its image.
constexpr DWORD MemoryRescanPause = 1000;

} // namespace

const FileHandlerEntry FileHandlerTable[] = {
    {"W32/Quol.Trojan ", MatchAndDisinfect},
    {nullptr, nullptr},
};

int MatchAndDisinfect(ScanSession& session, const char* familyName, const std::string& path, uint64_t knownSize)
{
    // The image of a process just ended: known infected, so it is acted on
    // without another look.
    if (session.MemoryRescanAction != 0 && session.MainWindowHandle) {
        session.UserAction = session.MemoryRescanAction;
        SendResultLine(session, SystemMemoryLine);
        Sleep(MemoryRescanPause);
        session.StatusText = session.Files.Display(path);
        ActOnInfectedFile(session, path, familyName);
        return 0;
    }

    if (session.Statistics.FilesInfected == 0)
        session.LastRemovedValue.clear();
    session.InfectedFlag = false;

    // A length that no record accepts needs no look inside the file.
    if (knownSize != UnknownFileSize && !session.TableAcceptsLength(knownSize))
        return 0;

    const SignatureRecord* record;
    {
        FileByteSource file;
        if (!file.Open(session.Files, path))
            return 0;
        session.InfectedPath = session.Files.Display(path);
        ByteReader reader(file);
        record = FindMatchingRecord(reader, session.Table);
    }
    if (!record) {
        session.InfectedPath.clear();
        return 0;
    }

    ++session.Statistics.FilesInfected;
    CleanSystemEntries(session, record->name);
    session.DetectionName = record->name;
    session.StatusText = session.Files.Display(path);
    if (session.MemoryScanMode)
        session.InfectedFlag = true;
    else
        ActOnInfectedFile(session, path, session.DetectionName);
    return 1;
}
