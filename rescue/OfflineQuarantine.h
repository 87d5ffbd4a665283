#pragma once
// Keeps what tidor-scan removes, in the quarantine format of the Windows
// programs, so that a removal from an offline installation can be undone by
// tidorcmd once that Windows runs again. The POSIX shell around the
// quarantine's portable record, in the same order of writing as on Windows:
// before each removal the thing is copied (the copy written and flushed)
// and recorded as pending (the index written whole under a temporary name,
// flushed and renamed over the index); after the removal the index is
// written again with the outcome. An interruption at any moment leaves every
// removed thing in place or recorded. Nothing here stops a removal: a copy
// that cannot be written is recorded as not kept, and what cannot be
// recorded at all is a warning.
//
// Run folders are made readable by their owner alone (tidor-scan runs as
// root), and so are the copies and the index.

#include <functional>
#include <string>

#include "rescue/OfflinePaths.h"
#include "system/QuarantineIndex.h"

class OfflineQuarantine {
public:
    // Where the store's warnings and notes go (a line each, for stderr).
    using Note = std::function<void(const std::string& text)>;

    // `folder` is the quarantine folder, made with its missing parents at
    // the first entry; `computer` is what the run line names. Nothing is
    // made on the disk before the first entry.
    OfflineQuarantine(std::string folder, std::string computer, Note note);
    OfflineQuarantine(const OfflineQuarantine&) = delete;
    OfflineQuarantine& operator=(const OfflineQuarantine&) = delete;

    // Before the removal of the file at `hostPath`: copies its bytes, its
    // attributes and times, and records it as pending under `recordedPath`
    // (its Windows path, or the host's where there is none). The entry's
    // sequence number; 0 when not even a record could be made.
    unsigned KeepFile(const std::string& hostPath, const std::string& recordedPath);

    // Before the removal of a registry value, or of a key with everything
    // below it (`subtree`, the key first). A value whose live place is not
    // known is recorded all the same with `notKept` saying why: a restore
    // leaves it, and a person can read what it held.
    unsigned KeepValue(const LiveRegistryKey& where, const QuarantinedValue& value, const std::string& notKept = "");
    unsigned KeepKey(const LiveRegistryKey& where, std::vector<QuarantinedKey> subtree);

    // After the removal of entry `sequence` (0 is ignored).
    void SetRemoval(unsigned sequence, RemovalState removal);

    // The run's folder; empty until the first entry made it.
    const std::string& RunFolder() const { return runFolder_; }

private:
    bool StartRun();
    bool MakeRoom(uint64_t bytes, std::string& why);
    bool KeepCopy(const std::string& hostPath, QuarantineEntry& entry, std::string& why);
    unsigned Record(QuarantineEntry entry, const std::string& what);
    void WriteIndex();

    std::string folder_;
    Note note_;
    QuarantineRun run_;
    std::string runFolder_;
    bool runFailed_ = false;
};
