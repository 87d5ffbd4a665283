#pragma once
// After each detection below an offline installation, what the Windows
// program does to the running system, done to the installation's files:
// its hosts file goes to the encoded-mail detector, and the trojan's values
// leave the registry hives. Beyond the program, where offline it is safe:
// the Run values of every user's hive, and the service keys of every
// control set whose ImagePath starts the infected file.
//
// On a 64-bit installation the Run, RunServices and Uninstall keys are also
// cleaned in the 32-bit programs' view, below Wow6432Node in SOFTWARE and
// below Software\Wow6432Node in a user's hive; there System32 means SysWOW64.
// Service keys hold native paths in either case.
//
// The hives are read into memory at the first detection and stay open.
// Report only, changes are made in memory alone, so that what one detection
// would remove is not reported again by the next. With removal, each
// detection's changes are written before its lines are shown: a hive that
// cannot be written shows none, and says why.
//
// With a quarantine, each file is kept before its removal, and each value
// and key is recorded before it leaves the hive in memory, under the name
// the live registry gives it; the record says "removed" once the hive is
// written, and "failed" when it could not be.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rescue/Hive.h"
#include "rescue/HiveCommit.h"
#include "rescue/Installation.h"
#include "rescue/OfflinePaths.h"
#include "rescue/OfflineQuarantine.h"
#include "scan/ScanStatistics.h"
#include "system/AutostartMatch.h"

// Where the cleanup's words go.
class CleanupOutput {
public:
    virtual ~CleanupOutput() = default;
    // A result line.
    virtual void Line(const std::string& text) = 0;
    // A note on stderr that makes the exit status 2: a hive left alone.
    virtual void Problem(const std::string& text) = 0;
    // A note on stderr that is no fault: where a backup was kept, a file
    // that could not be removed (its result line says so).
    virtual void Remark(const std::string& text) = 0;
};

struct CleanupOptions {
    bool Remove = false;
    // Where removals are kept; null to keep none.
    OfflineQuarantine* Quarantine = nullptr;
    // Where the tests stop the program: a backup or a new hive written
    // whole but not yet under its name.
    HiveWriteSeam BeforeBackupPlaced;
    HiveWriteSeam BeforeRename;
};

class OfflineCleanup {
public:
    OfflineCleanup(Installation installation, CleanupOptions options, ScanStatistics& statistics,
                   CleanupOutput& output);
    OfflineCleanup(const OfflineCleanup&) = delete;
    OfflineCleanup& operator=(const OfflineCleanup&) = delete;

    const Installation& Where() const { return installation_; }

    // A detection, before the action on the infected file: the hosts file,
    // the value named by the last one removed, the autostart values that
    // start `infectedPath` (its Windows path), then the users' Run values
    // and the service keys.
    void BeforeAction(const std::string& detectionName, const std::string& infectedPath);
    // The infected file's own result line, in its place among the others.
    void AddFileLine(const std::string& text);
    // The infected file was removed (report only: would have been): the
    // program's uninstall artifact goes.
    void AfterRemoval();
    // Writes what this detection changed and shows its lines.
    void Finish();

private:
    struct HiveState {
        std::string Path;
        std::string ProfilePath; // a user's hive: the profile's Windows path
        HiveHandle Handle;       // null when the hive is not to be used
        bool Changed = false;
        bool BackedUp = false;
        // Where the hive lies in the live registry: HKLM\SOFTWARE,
        // HKLM\SYSTEM, or HKU\ and the user's SID (empty when the profile
        // list names none for the profile).
        std::string LiveRoot;
        std::string LiveKey;
        // The quarantine's entries for the changes not yet written.
        std::vector<unsigned> Kept;
    };
    struct PendingLine {
        std::string Text;
        HiveState* Hive; // null for a file's line
    };

    void OpenHives();
    HiveState LoadHive(const std::string& path, const std::string& profilePath);
    void Fail(HiveState& hive, const std::string& reason);
    // The user's SID that the SOFTWARE hive's profile list gives for the
    // profile at `profilePath` (its Windows path); empty when none does.
    std::string ProfileSid(const std::string& profilePath) const;
    // Records in the quarantine what is about to leave the hive.
    void KeepValues(HiveState& hive, const std::string& keyPath, const std::vector<HiveValue>& values,
                    const std::vector<size_t>& chosen);
    void KeepKey(HiveState& hive, const std::string& keyPath, hive_node_h key);
    void SetRemoval(HiveState& hive, RemovalState removal);
    void CheckHostsFile();
    // Removes the values of the key that `pick` chooses, each with its line
    // naming `lineName`. The names removed, in order; empty on failure.
    template <typename Pick>
    std::vector<std::string> RemoveValuesOf(HiveState& hive, const std::string& keyPath, const std::string& lineName,
                                            Pick pick);
    void RemoveNamedValue(HiveState& hive, const std::string& keyPath, const std::string& valueName,
                          const std::string& lineName);
    void CleanAutostartByImage(HiveState& hive, const std::string& keyPath, bool machine, RegistryView view);
    // The views of the registry the installation has: the native one, and
    // on a 64-bit installation the 32-bit one.
    std::vector<RegistryView> Views() const;
    // %SystemRoot%, %windir% and %SystemDrive% of the installation.
    OfflineVariables MachineVariables() const;
    // The control sets that Select names, in order; null when the SYSTEM
    // hive fails.
    std::optional<std::vector<uint32_t>> ControlSets();
    // Whether a service key's ImagePath starts the infected file.
    bool StartsInfectedFile(hive_h* handle, const std::vector<HiveValue>& serviceValues) const;
    void CleanServices();
    void AddRegistryLine(HiveState& hive, const std::string& lineName, const std::string& where);

    Installation installation_;
    CleanupOptions options_;
    ScanStatistics& statistics_;
    CleanupOutput& output_;
    bool opened_ = false;
    bool sixtyFourBit_ = false;
    // SOFTWARE, SYSTEM, then the users'; the vector never grows once filled.
    std::vector<HiveState> hives_;
    HiveState* software_ = nullptr;
    HiveState* system_ = nullptr;
    std::string infectedPath_;
    std::string lastRemovedValue_;
    std::vector<PendingLine> pending_;
};
