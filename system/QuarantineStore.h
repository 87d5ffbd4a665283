#pragma once
// Keeps what a scan removes: the Win32 shell around the quarantine's
// portable record. Before each removal the caller hands the thing to the
// store, which copies it and records it in the run's index as pending;
// after the removal the caller tells how it went. The index is written whole
// under a temporary name, flushed and renamed after every change, so that an
// interruption at any moment leaves every removed thing in place or
// recorded. Nothing here stops a removal: what cannot be kept is recorded
// as not kept, and what cannot be recorded is a warning.

#include <functional>
#include <string>
#include <vector>

#include "system/QuarantineAccess.h"
#include "system/QuarantineIndex.h"

// The computer's quarantine folder: Tidor\Quarantine in the Windows folder.
std::string DefaultQuarantineFolder();

// What the store has to say: warnings (nothing kept, no record written) go
// to the user; the rest is for the log only.
struct QuarantineMessage {
    bool Warning = false;
    std::string Text;
};

// The moments a test may stop the program at, to show that an interruption
// there loses nothing.
enum class QuarantineStep {
    Recorded, // copied and recorded, not yet removed
    Updating, // removed, the index not yet updated
};

class QuarantineStore {
public:
    // `folder` is the quarantine folder (ANSI), `program` the running
    // program's name for the index. Paths handed in are the scan's: UTF-8
    // with the wide functions when `wide`, ANSI otherwise. Nothing is made
    // on the disk before the first entry.
    QuarantineStore(std::string folder, std::string program, bool wide);

    // Before a file's removal: copies its bytes (read with full sharing),
    // its attributes and times, and records it as pending. The entry's
    // sequence number; 0 when not even a record could be made.
    unsigned KeepFile(const std::string& path);

    // Before a registry value's or key's removal: records the value (its
    // type number and data as stored) or the key's whole subtree as
    // pending. `key` and `name` are ANSI, as the scan's registry calls take
    // them; `view` is the access flag the removal uses (0 or one of
    // Wow64.h's). The entry's sequence number; 0 when there is nothing to
    // remove (the value or key does not exist) or not even a record could
    // be made. What cannot be read is recorded as not kept.
    unsigned KeepValue(HKEY root, const std::string& key, const std::string& name, REGSAM view);
    unsigned KeepKey(HKEY root, const std::string& key, REGSAM view);

    // After the removal of entry `sequence` (0 is ignored).
    void SetRemoval(unsigned sequence, RemovalState removal);

    // What happened since the last call.
    std::vector<QuarantineMessage> TakeMessages();

    // The run's folder; empty until the first entry made it.
    const std::string& RunFolder() const { return runFolder_; }

    // A test seam: called at each step, where a test may end the program.
    std::function<void(QuarantineStep)> StepHook;

private:
    bool StartRun();
    bool MakeRoom(uint64_t bytes, std::string& why);
    bool KeepCopy(const std::string& path, QuarantineEntry& entry, std::string& why);
    unsigned Record(QuarantineEntry entry);
    void WriteIndex();
    void Say(bool warning, const std::string& text);
    void Step(QuarantineStep step);

    std::string folder_;
    bool wide_;
    QuarantineRun run_;
    std::string runFolder_;
    bool runFailed_ = false;
    std::vector<QuarantineMessage> messages_;
    QuarantineAccess access_;
};
