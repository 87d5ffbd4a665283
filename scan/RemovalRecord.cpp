/*
 * Each helper works without a quarantine: keeping then returns entry 0 and recording does nothing,
 * while the registry value is still deleted.
 */
#include "scan/RemovalRecord.h"

#include "system/QuarantineStore.h"
#include "system/Registry.h"

unsigned KeepBeforeRemoval(ScanSession& session, const std::string& path)
{
    return session.Quarantine ? session.Quarantine->KeepFile(path) : 0;
}

void RecordRemoval(ScanSession& session, unsigned entry, RemovalState removal)
{
    if (session.Quarantine)
        session.Quarantine->SetRemoval(entry, removal);
}

bool RemoveRegistryValue(ScanSession& session, HKEY root, const std::string& key, const std::string& name,
                         REGSAM view)
{
    // The value is kept before its deletion, so the quarantine holds what was there even when the
    // deletion fails.
    const unsigned kept = session.Quarantine ? session.Quarantine->KeepValue(root, key, name, view) : 0;
    const bool deleted = DeleteRegistryValue(root, key, name, view);
    RecordRemoval(session, kept, deleted ? RemovalState::Removed : RemovalState::Failed);
    return deleted;
}
