#include "scan/FileHandlerTable.h"

#include "engine/Matcher.h"
#include "scan/FileByteSource.h"

const FileHandlerEntry FileHandlerTable[] = {
    {"W32/Quol.Trojan ", MatchAndDisinfect},
    {nullptr, nullptr},
};

int MatchAndDisinfect(ScanSession& session, const char*, const std::string& path, uint64_t knownSize)
{
    if (session.Statistics.FilesInfected == 0)
        session.LastRemovedValue.clear();
    session.InfectedFlag = false;

    // A length that no record accepts needs no look inside the file.
    if (knownSize != UnknownFileSize && !SizeFitsAnyRecord(knownSize))
        return 0;

    const SignatureRecord* record;
    {
        FileByteSource file;
        if (!file.Open(path))
            return 0;
        session.InfectedPath = path;
        ByteReader reader(file);
        record = FindMatchingRecord(reader);
    }
    if (!record) {
        session.InfectedPath.clear();
        return 0;
    }

    ++session.Statistics.FilesInfected;
    session.DetectionName = record->name;
    session.StatusText = path;
    if (session.MemoryScanMode)
        session.InfectedFlag = true;
    return 1;
}
