#include "scan/RemovalRecord.h"

#include "system/QuarantineStore.h"

unsigned KeepBeforeRemoval(ScanSession& session, const std::string& path)
{
    return session.Quarantine ? session.Quarantine->KeepFile(path) : 0;
}

void RecordRemoval(ScanSession& session, unsigned entry, RemovalState removal)
{
    if (session.Quarantine)
        session.Quarantine->SetRemoval(entry, removal);
}
