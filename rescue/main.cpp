// tidor-scan: scans folder trees from Linux (a mounted Windows volume, a
// share, a backup) with the signature table and matcher of the Windows
// program, and prints the same result lines and statistics block. Below a
// Windows installation it also cleans what the program cleans on a running
// system: the hosts file and the trojan's registry values.
//
//   tidor-scan [--remove [--quarantine DIR]] [--windows DIR] [--drive LETTER] [--] PATH...
//   tidor-scan --list-signatures
//   tidor-scan --help
//   tidor-scan --version

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TidorVersion.h"
#include "engine/Matcher.h"
#include "engine/RecordSizeIndex.h"
#include "engine/SignatureTable.h"
#include "rescue/DiskImage.h"
#include "rescue/Installation.h"
#include "rescue/OfflineCleanup.h"
#include "rescue/OfflinePaths.h"
#include "rescue/OfflineQuarantine.h"
#include "rescue/VolumeReader.h"
#include "scan/ResultLines.h"
#include "scan/ScanStatistics.h"
#include "scan/ShortenPath.h"

namespace {

// Printed whole on stdout by --help; the first two usage lines match what Usage prints to stderr.
constexpr const char* HelpText =
    "usage: tidor-scan [--remove [--quarantine DIR]] [--windows DIR] [--drive LETTER] [--] PATH...\n"
    "       tidor-scan [--image] [--partition N] [--drive LETTER] [--] IMAGE...\n"
    "       tidor-scan --list-signatures\n"
    "       tidor-scan --help\n"
    "       tidor-scan --version\n"
    "\n"
    "Tests every regular file below each PATH against the W32/Quol.Trojan\n"
    "signature table. A folder's files are tested before its subfolders, each\n"
    "folder's names in case-insensitive order; a PATH that is a regular file is\n"
    "tested alone. Symbolic links are never followed, not even a PATH that is\n"
    "one (end a link to a folder with '/' to scan the folder it names). Paths\n"
    "have no length limit of their own, only the system's.\n"
    "\n"
    "Each detection prints one line, the file's path and the detection's name:\n"
    "  report only (default)    PATH     NAME not disinfected as per user's selection\n"
    "  --remove, file deleted   PATH     NAME removed\n"
    "  --remove, delete failed  PATH     NAME Unable to remove\n"
    "The statistics block follows the last PATH. Files are only ever opened for\n"
    "reading; --remove deletes the files that matched and nothing else, and\n"
    "changes an installation's hives as said below.\n"
    "\n"
    "Windows installations. A PATH that is the root of a Windows volume is\n"
    "recognised as an installation when its Windows folder (WINDOWS or WINNT,\n"
    "names in any case) holds System32/config/SOFTWARE and SYSTEM (Windows NT,\n"
    "2000, XP and later), or SYSTEM.DAT (Windows 95, 98, Me).\n"
    "  --windows DIR    DIR is an installation's Windows folder; its parent is\n"
    "                   the volume's root.\n"
    "  --drive LETTER   the letter the volume has while Windows runs (default C).\n"
    "A file found infected below an installation's root is known by its Windows\n"
    "path (C:\\...), and each detection there also cleans the installation:\n"
    "  - its hosts file (System32/drivers/etc/hosts) goes to the encoded-mail\n"
    "    detector, and is removed with --remove when it carries the worm:\n"
    "      PATH     W32/Nyxem.Worm Not Disinfected As Per User's Selection\n"
    "      PATH     W32/Nyxem.Worm removed\n"
    "      PATH     W32/Nyxem.Worm Remove failed\n"
    "  - in the SOFTWARE hive, the Run and RunServices values that start the\n"
    "    infected file, the values named as the last one removed (under Run,\n"
    "    RunServices and the trojan's Uninstall key) and, once the file is\n"
    "    removed, the trojan's uninstall and autostart values;\n"
    "  - the Run values that start it in every user's NTUSER.DAT (below\n"
    "    \"Documents and Settings\" and \"Users\");\n"
    "  - in the SYSTEM hive, the service keys of every control set that Select\n"
    "    names whose ImagePath starts it (a key with subkeys other than Enum and\n"
    "    Security stays).\n"
    "On a 64-bit installation (its Windows folder holds SysWOW64) 32-bit\n"
    "programs keep their values in a view of their own: the SOFTWARE rules also\n"
    "run below Wow6432Node, and the users' below Software\\Wow6432Node where a\n"
    "hive has it; in those values System32 means SysWOW64. Service keys hold\n"
    "the real paths: a 32-bit service's ImagePath names SysWOW64 itself.\n"
    "Each value or key prints one line with the hive and where in it:\n"
    "  report only   System Registry     NAME would be removed     HIVE: KEY\\VALUE\n"
    "  --remove      System Registry     NAME removed     HIVE: KEY\\VALUE\n"
    "Report only, no hive is written. With --remove a hive is changed only by\n"
    "removing what matched: before its first change the hive is copied to\n"
    "HIVE.tidor-backup beside it (HIVE.tidor-backup.1, .2, ... when that\n"
    "exists; an earlier backup is never written over, and a copy gets the name\n"
    "only once it is whole) and a note on stderr names the copy; each change is\n"
    "written to a new file in the same folder, flushed, opened again and\n"
    "compared with what was meant, and only then renamed over the hive. An\n"
    "interruption leaves the old hive or the new one; it may leave a file\n"
    "HIVE.tidor-XXXXXX beside it, which may be deleted.\n"
    "To undo, copy the backup over the hive.\n"
    "\n"
    "Quarantine. With --remove, each file is copied before it is removed, and\n"
    "each registry value and service key is recorded before it leaves its\n"
    "hive, in the format of tidor.exe and tidorcmd (docs/quarantine.md), so\n"
    "that a removal can be undone. Below an installation the run goes into\n"
    "its quarantine, Tidor/Quarantine in its Windows folder, with Windows paths\n"
    "and the registry's live names (HKLM\\SOFTWARE, HKLM\\SYSTEM, HKU\\SID):\n"
    "\"tidorcmd /restore\" puts it back once that Windows runs again. Other\n"
    "files are kept in tidor-quarantine in the current folder, under their\n"
    "absolute paths on this system.\n"
    "  --quarantine DIR keep every run in DIR instead, an installation's too.\n"
    "A copy that cannot be written (a full disk, a folder refused) is recorded\n"
    "as not kept, with a note on stderr, and the removal goes on; the exit\n"
    "status is not changed by it. The quarantine never passes 200 MB: the\n"
    "oldest runs are dropped first, each with a note on stderr.\n"
    "\n"
    "A hive that cannot be cleaned is left untouched with a note on stderr, and\n"
    "the scan goes on: \"tidor-scan: cannot clean HIVE: reason\" for a missing,\n"
    "damaged or truncated hive, a read-only mount or a Windows 9x registry\n"
    "(another format, not cleaned offline), and \"tidor-scan: HIVE has pending\n"
    "changes in its logs; start Windows once or replay the logs first\" when the\n"
    "hive's header says that Windows was not shut down cleanly.\n"
    "\n"
    "A folder or file that cannot be read is skipped with a note on stderr,\n"
    "\"tidor-scan: cannot read PATH: reason\", and the scan goes on. When stderr\n"
    "is a terminal, a progress line there shows the files scanned so far and\n"
    "the current folder; it is cleared before each detection and at the end.\n"
    "\n"
    "Disk images and unmounted disks. A PATH that is a block device (/dev/sdb),\n"
    "or a regular file whose name ends in .img, .ima, .raw, .dd, .001, .E01,\n"
    ".vmdk, .vhd or .vhdx, is read as a disk image and never written: raw and\n"
    "split raw images, E01, VMDK and VHD; every NTFS and FAT (12, 16, 32)\n"
    "volume in an MBR or GPT partition table, or a volume image without one.\n"
    "  --image          read every PATH that is a file as a disk image\n"
    "  --partition N    only partition N (numbered as Linux numbers them: 1-4\n"
    "                   in an MBR, 5 on for its logical drives, 1 on in a GPT)\n"
    "An NTFS volume is read in the order of its MFT, and only files of a\n"
    "length in the signature table are opened; deleted entries and alternate\n"
    "data streams are not scanned. A FAT volume is walked folder by folder.\n"
    "A file on an image is named IMAGE//pN/PATH (IMAGE//volume/PATH for a\n"
    "volume image), which no file can be, as IMAGE is a file. An installation\n"
    "found on a volume is recognised as on a mount, and its registry lines are\n"
    "reported from its hives, read from a copy in memory (below /dev/shm).\n"
    "--remove with an image is refused: mount the volume read-write and run\n"
    "with --remove. A block device that is mounted is refused, as its contents\n"
    "change underneath a raw read: scan the mount. A partition that cannot be\n"
    "opened, a truncated image, or a damaged MFT entry or folder is noted on\n"
    "stderr, \"tidor-scan: cannot read IMAGE//pN: reason\", and the rest is\n"
    "scanned. On a terminal the progress line shows the MFT entries read of\n"
    "their total. Examples:\n"
    "  tidor-scan /srv/vms/desktop-07/disk0.vmdk\n"
    "  tidor-scan --partition 2 /evidence/case-12/laptop.E01\n"
    "  tidor-scan /dev/sdb\n"
    "\n"
    "--list-signatures prints the table, one record a line, tab-separated:\n"
    "name, offset1, pattern1, offset2, pattern2, fileSize, sizeMode.\n"
    "--version prints the program's name and version.\n"
    "\n"
    "Exit status: 0 no infected file found, 1 infected files found, 2 an error\n"
    "(bad arguments, a PATH missing, unreadable or a link, a hive that could\n"
    "not be cleaned, or anything of an image that could not be read), which\n"
    "wins over 1.\n";

int Usage()
{
    // Goes to stderr, not stdout, so a pipe reading result lines gets nothing from a bad command
    // line.
    std::fputs("usage: tidor-scan [--remove [--quarantine DIR]] [--windows DIR] [--drive LETTER] [--] PATH...\n"
               "       tidor-scan [--image] [--partition N] [--drive LETTER] [--] IMAGE...\n"
               "       tidor-scan --list-signatures\n"
               "Try 'tidor-scan --help'.\n",
               stderr);
    // Exit status 2 is the bad-arguments status, so each caller can simply return Usage().
    return 2;
}

void ListSignatures()
{
    // The table ends at a record whose name is empty; that record is not printed.
    for (const SignatureRecord* record = SignatureTable; record->name[0] != '\0'; ++record) {
        std::printf("%s\n", SignatureRecordLine(*record).c_str());
    }
}

// On stderr, and only when stderr is a terminal: result lines sent to a file
// or a pipe stay clean while the person at the terminal still sees progress.
// Redrawn on a clock, not per file, so that a fast scan does not spend its
// time writing to the terminal.
class ProgressLine {
public:
    // Decided once, at construction: a stderr redirected later in the run does not change it.
    ProgressLine() : shown_(isatty(STDERR_FILENO) == 1) {}

    void Update(int filesScanned, const std::string& folder)
    {
        // Due() both checks and moves the clock on, so it is called only when a draw will follow.
        if (Due())
            Draw(std::to_string(filesScanned) + " files  " + ShortenPath(folder));
    }

    // An NTFS volume read in the order of its MFT: how far through it.
    void UpdateEntries(uint64_t read, uint64_t total)
    {
        // A zero total would divide by zero, so nothing is drawn until the total is known; e.g.
        // 512 of 2048 shows 25%.
        if (Due() && total > 0)
            Draw(std::to_string(read) + " of " + std::to_string(total) + " MFT entries  " +
                 std::to_string(read * 100 / total) + "%");
    }

    void Clear()
    {
        // Nothing is on the line, so a clear before a result line writes nothing when the progress
        // line never showed.
        if (width_ == 0)
            return;
        // Overwrites the last drawn width with blanks and returns the cursor, leaving an empty
        // line for what follows.
        std::fprintf(stderr, "\r%*s\r", static_cast<int>(width_), "");
        width_ = 0;
    }

private:
    bool Due()
    {
        // Gives false while hidden or before the interval has passed, so at most one redraw each
        // 250 ms.
        if (!shown_ || Clock::now() < nextDraw_)
            return false;
        nextDraw_ = Clock::now() + DrawInterval;
        return true;
    }

    void Draw(const std::string& text)
    {
        // Blanks cover what is left of a longer line before.
        const int blanks = width_ > text.size() ? static_cast<int>(width_ - text.size()) : 0;
        // E.g. a 30-character line followed by a 22-character one gets 8 blanks after the text.
        std::fprintf(stderr, "\r%s%*s", text.c_str(), blanks, "");
        width_ = text.size();
    }

    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds DrawInterval{250};

    bool shown_;
    // Starts one interval ahead: a scan shorter than 250 ms never draws, and so never needs
    // clearing.
    Clock::time_point nextDraw_ = Clock::now() + DrawInterval;
    // Characters on the terminal line now; 0 means nothing is drawn.
    size_t width_ = 0;
};

// One installation below a PATH, and its root as the system resolves it, so
// that a file is placed whatever way its PATH was written.
struct RescueTarget {
    // The installation's root as realpath gives it; compared as text in AddTarget, TargetOf and
    // VolumeEnd, and never empty, as AddTarget refuses an empty one.
    std::string CanonicalRoot;
    std::unique_ptr<OfflineQuarantine> Quarantine; // null when nothing is removed
    // Every target gets one in AddTarget, so TargetOf uses it without a null check.
    std::unique_ptr<OfflineCleanup> Cleanup;
};

std::string Canonical(const std::string& path)
{
    // With a null buffer, realpath allocates the result, which is freed below; a missing path or a
    // broken link gives an empty string.
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved)
        return std::string();
    std::string canonical = resolved;
    std::free(resolved);
    return canonical;
}

// A path on this system as the quarantine records it: absolute, as the
// current folder means nothing to a later restore.
std::string AbsolutePath(const std::string& path)
{
    // E.g. with the current folder /home/u, "disk/a.exe" becomes "/home/u/disk/a.exe"; if getcwd
    // fails the path is kept as given.
    if (!path.empty() && path[0] == '/')
        return path;
    char* folder = getcwd(nullptr, 0);
    if (!folder)
        return path;
    std::string absolute = folder;
    std::free(folder);
    // At the root folder the empty prefix avoids a leading "//".
    return (absolute == "/" ? "" : absolute) + "/" + path;
}

std::string HostName()
{
    // The zeroed buffer and the size one short of it keep a terminating NUL even if the name is
    // cut short; a failed call gives an empty name.
    char name[256] = {};
    return gethostname(name, sizeof name - 1) == 0 ? std::string(name) : std::string();
}

// Where the files that lie in no installation are kept by default.
constexpr const char* LooseQuarantineFolder = "tidor-quarantine";

// Receives every folder, file and volume from the walks as their visitor, and every line, note and
// problem from the installations' cleaning as their output, so that results and notes share one
// stdout and stderr order and one statistics block.
class TreeScan final : public VolumeVisitor, public CleanupOutput {
public:
    // `quarantine`: the folder that every run goes to; empty for each
    // installation's own.
    TreeScan(bool remove, std::string quarantine, char drive, ProgressLine& progress)
        : remove_(remove), quarantine_(std::move(quarantine)), drive_(drive), progress_(progress)
    {
    }

    // An installation whose files may be found; one whose root is taken
    // already, or cannot be resolved, is not added again.
    void AddTarget(const Installation& installation, const CleanupOptions& options)
    {
        // Compares resolved roots, so "/mnt/win" and "/mnt/win/" or a link to it count as one
        // installation.
        const std::string root = Canonical(installation.Root);
        const bool known = std::any_of(targets_.begin(), targets_.end(),
                                       [&](const RescueTarget& target) { return target.CanonicalRoot == root; });
        if (root.empty() || known)
            return;
        RescueTarget target{root, nullptr, nullptr};
        CleanupOptions kept = options;
        if (kept.Remove) {
            // Quarantine goes to the installation's own folder unless --quarantine named one; the
            // source is named by the root's absolute path, and notes go through Remark.
            target.Quarantine = std::make_unique<OfflineQuarantine>(
                quarantine_.empty() ? QuarantineFolderOf(installation) : quarantine_, AbsolutePath(installation.Root),
                [this](const std::string& text) { Remark(text); });
            // The pointer stays valid as targets_ grows: the vector moves the unique_ptr, not the
            // object it owns.
            kept.Quarantine = target.Quarantine.get();
        }
        // The cleanup adds to the same Statistics and writes through this object's Line, Problem
        // and Remark.
        target.Cleanup = std::make_unique<OfflineCleanup>(installation, kept, Statistics, *this);
        targets_.push_back(std::move(target));
    }

    // The PATH being walked: the walk's paths start with it.
    void StartPath(const std::string& path)
    {
        walked_ = path;
        // E.g. "/mnt/win//" becomes "/mnt/win", so TargetOf's prefix test matches the walk's
        // paths; a lone "/" is kept.
        while (walked_.size() > 1 && walked_.back() == '/')
            walked_.pop_back();
        canonicalWalked_ = Canonical(walked_);
        // A folder walk has no MFT, so per-file progress applies again.
        readingEntries_ = false;
    }

    // A disk image's volume: its files lie in the installation copied from
    // it, if any, and the copy's name is shown as the volume's. Detections
    // met before the installation is known wait for it.
    void VolumeStart(const std::string& prefix) override
    {
        walked_ = prefix;
        // Cleared so that TargetOf places nothing until VolumeInstallation names the copy.
        canonicalWalked_.clear();
        copiedRoot_.clear();
        readingEntries_ = false;
        // Detections go to waiting_ until VolumeInstallation or VolumeEnd releases them.
        awaitingInstallation_ = true;
    }

    void VolumeInstallation(const std::string& installation) override
    {
        // The copy's own path stands in for the volume's canonical root, since the walk's paths
        // start with the volume prefix and map onto the copy.
        canonicalWalked_ = installation;
        copiedRoot_ = installation;
        const std::optional<Installation> found =
            installation.empty() ? std::nullopt : RecognizeInstallation(installation, drive_);
        // Images get default options: main refuses --remove for any image, so no quarantine is set
        // up here.
        if (found)
            AddTarget(*found, CleanupOptions{});
        // Detections made before the installation was known are acted on now, in the order found.
        TakeWaitingDetections();
    }

    void VolumeEnd() override
    {
        // A volume with no installation call still gets its waiting detections reported, with no
        // installation to place them in.
        TakeWaitingDetections();
        // The copy belongs to this volume only; its target is dropped so a later volume cannot
        // match it. With no copy, copiedRoot_ is empty and no target has an empty root, so none is
        // removed.
        targets_.erase(std::remove_if(targets_.begin(), targets_.end(),
                                      [&](const RescueTarget& target) { return target.CanonicalRoot == copiedRoot_; }),
                       targets_.end());
        walked_.clear();
        canonicalWalked_.clear();
        copiedRoot_.clear();
    }

    void EnterFolder(const std::string& path) override
    {
        folder_ = path;
        progress_.Update(Statistics.FilesScanned, folder_);
    }

    void File(const VolumeFile& file) override
    {
        // Every file listed counts as scanned, including those ruled out by length below.
        ++Statistics.FilesScanned;
        // During an MFT read EntriesRead draws the progress, which a per-file folder line would
        // overwrite.
        if (!readingEntries_)
            progress_.Update(Statistics.FilesScanned, folder_);
        // The length the listing gave rules out almost every file unopened.
        if (!tableSizes_.Accepts(file.Length()))
            return;
        const SignatureRecord* record = nullptr;
        {
            std::string reason;
            // The source lives only inside this block, so the file is closed before Detected may
            // unlink it.
            const std::unique_ptr<ByteSource> bytes = file.Open(reason);
            if (!bytes) {
                // A note only: HadProblem is not set, and the scan goes on.
                CannotRead(file.Path(), reason);
                return;
            }
            ByteReader reader(*bytes);
            // Null when no record of the table matches.
            record = FindMatchingRecord(reader);
        } // closed before it is removed
        if (!record)
            return;
        ++Statistics.FilesInfected;
        if (awaitingInstallation_)
            waiting_.push_back({record, file.Path()});
        else
            Detected(*record, file.Path());
    }

    // An infected file: its installation cleaned, then its own action.
    void Detected(const SignatureRecord& record, const std::string& path)
    {
        std::string windowsPath;
        // Null when the file lies in no known installation; windowsPath is filled only when a
        // target is found.
        RescueTarget* target = TargetOf(path, windowsPath);
        OfflineCleanup* cleanup = target ? target->Cleanup.get() : nullptr;
        if (cleanup)
            cleanup->BeforeAction(record.name, windowsPath);
        Outcome outcome = Outcome::LeftBySetting;
        if (remove_) {
            OfflineQuarantine* own = target ? target->Quarantine.get() : nullptr;
            // A file outside any installation goes to the loose quarantine, recorded under its
            // absolute path on this system instead of a Windows path.
            OfflineQuarantine& quarantine = own ? *own : LooseQuarantine();
            // The copy is made before unlink, since nothing is left to copy afterwards; its index
            // ties the later removal state to this entry.
            const unsigned kept = quarantine.KeepFile(path, own ? windowsPath : AbsolutePath(path));
            if (unlink(path.c_str()) == 0) {
                quarantine.SetRemoval(kept, RemovalState::Removed);
                outcome = Outcome::Removed;
                ++Statistics.FilesRemoved;
            } else {
                // Saved at once, before other calls that may set errno are made.
                const int error = errno;
                quarantine.SetRemoval(kept, RemovalState::Failed);
                outcome = Outcome::UnableToRemove;
                // Only a note; exit status is not changed by a failed removal.
                Remark("cannot remove " + path + ": " + std::strerror(error));
            }
        }
        const std::string line = ResultLineText(outcome, path, record.name);
        // Outside an installation the result line goes straight to stdout.
        if (!cleanup) {
            Line(line);
            return;
        }
        // The file's line goes through the cleanup, to be printed in its place among the
        // installation's lines.
        cleanup->AddFileLine(line);
        // Report only, what the removal would take is reported too.
        if (outcome == Outcome::Removed || !remove_)
            cleanup->AfterRemoval();
        // Called for every detection inside an installation, whatever the outcome.
        cleanup->Finish();
    }

    void CannotRead(const std::string& path, const std::string& reason) override
    {
        Remark("cannot read " + path + ": " + reason);
    }

    // Goes to stderr without setting HadProblem.
    void Skipped(const std::string& path, const std::string& reason) override { Remark(path + ": " + reason); }

    void EntriesRead(uint64_t read, uint64_t total) override
    {
        // Once an MFT read starts, File stops drawing per-file progress for the rest of this
        // volume.
        readingEntries_ = true;
        progress_.UpdateEntries(read, total);
    }

    void Line(const std::string& text) override
    {
        // Clearing first keeps the progress line from mixing into the result line on a shared
        // terminal.
        progress_.Clear();
        // An image installation's copy path in the text is shown with the volume's name instead.
        std::printf("%s\n", Shown(text).c_str());
        // Detections are rare: each one reaches a pipe or file at once, in
        // order with the notes on stderr.
        std::fflush(stdout);
    }

    void Problem(const std::string& text) override
    {
        Remark(text);
        // Any problem reported by a cleaning makes the exit status 2.
        HadProblem = true;
    }

    void Remark(const std::string& text) override
    {
        progress_.Clear();
        // Stdout is flushed before stderr is written, so notes and result lines keep their order
        // when both go to one place.
        std::fflush(stdout);
        std::fprintf(stderr, "tidor-scan: %s\n", Shown(text).c_str());
    }

    // Shared with every OfflineCleanup, which adds to it; main prints it after the last PATH.
    ScanStatistics Statistics;
    bool HadProblem = false;

private:
    void TakeWaitingDetections()
    {
        // Cleared before the loop, so files met after this point are acted on at once, not queued.
        awaitingInstallation_ = false;
        for (const WaitingDetection& detection : waiting_)
            Detected(*detection.Record, detection.Path);
        waiting_.clear();
    }

    // The cleaning's words name an image's installation by its copy: they
    // are shown with the volume's name in its place.
    std::string Shown(std::string text) const
    {
        if (copiedRoot_.empty())
            return text;
        // The search goes on after the inserted name, so a volume name that contains the copy's
        // path is not replaced again.
        for (size_t at = text.find(copiedRoot_); at != std::string::npos; at = text.find(copiedRoot_, at + walked_.size()))
            text.replace(at, copiedRoot_.size(), walked_);
        return text;
    }

    // The quarantine of the files that lie in no installation, made at the
    // first.
    OfflineQuarantine& LooseQuarantine()
    {
        // Made on first use only, so a run that removes nothing outside installations creates no
        // tidor-quarantine folder; its source is this host's name.
        if (!looseQuarantine_)
            looseQuarantine_ = std::make_unique<OfflineQuarantine>(
                quarantine_.empty() ? LooseQuarantineFolder : quarantine_, HostName(),
                [this](const std::string& text) { Remark(text); });
        return *looseQuarantine_;
    }

    // The installation that `path` lies in, and the path's Windows name there.
    RescueTarget* TargetOf(const std::string& path, std::string& windowsPath)
    {
        // Only paths below the PATH being walked can be mapped; the test is on text, so walked_
        // must be written as the walk writes it.
        if (canonicalWalked_.empty() || path.compare(0, walked_.size(), walked_) != 0)
            return nullptr;
        // E.g. walked_ "/mnt/w", canonicalWalked_ "/media/disk", path "/mnt/w/WINDOWS/a.exe" gives
        // "/media/disk/WINDOWS/a.exe".
        const std::string canonical = canonicalWalked_ + path.substr(walked_.size());
        RescueTarget* best = nullptr;
        for (RescueTarget& target : targets_) {
            const std::optional<std::string> name =
                WindowsPathOf(target.CanonicalRoot, target.Cleanup->Where().Drive, canonical);
            // The longest matching root wins, so an installation nested inside another's volume
            // takes its own files.
            if (name && (!best || target.CanonicalRoot.size() > best->CanonicalRoot.size())) {
                best = &target;
                windowsPath = *name;
            }
        }
        return best;
    }

    // The set of file lengths that appear in the table, built once from it, for File's quick
    // rejection.
    const RecordSizeIndex tableSizes_{SignatureTable};
    bool remove_;
    // Empty when each installation keeps its own quarantine.
    std::string quarantine_;
    std::unique_ptr<OfflineQuarantine> looseQuarantine_;
    // Passed to RecognizeInstallation for the volumes of images.
    char drive_;
    ProgressLine& progress_;
    std::string folder_;
    // The walk's paths begin with this text: the PATH without trailing slashes, or an image
    // volume's prefix.
    std::string walked_;
    std::string canonicalWalked_;
    // The copy of the installation of the image's volume being walked.
    std::string copiedRoot_;
    // An image's volume whose installation is known only after its walk:
    // the detections until then.
    struct WaitingDetection {
        const SignatureRecord* Record;
        std::string Path;
    };
    bool awaitingInstallation_ = false;
    std::vector<WaitingDetection> waiting_;
    // An MFT read in order: the progress line counts its entries.
    bool readingEntries_ = false;
    // Kept across PATHs, so a file in one PATH is placed in an installation found through any
    // PATH; only an image's copied installation is dropped at VolumeEnd.
    std::vector<RescueTarget> targets_;
};

// "C", "c" or "C:".
std::optional<char> DriveLetter(const std::string& text)
{
    // E.g. "d" and "d:" are taken; "CD", "C;" and "" are not.
    if (text.empty() || text.size() > 2 || (text.size() == 2 && text[1] != ':'))
        return std::nullopt;
    // Upper-cased so a drive letter from either case names the same Windows drive.
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    if (letter < 'A' || letter > 'Z')
        return std::nullopt;
    return letter;
}

// A partition's number, 1 to 999.
std::optional<unsigned> PartitionNumber(const std::string& text)
{
    // At most three digits, so stoul cannot overflow and an all-digit text cannot throw.
    if (text.empty() || text.size() > 3 || !std::all_of(text.begin(), text.end(), ::isdigit))
        return std::nullopt;
    const unsigned number = static_cast<unsigned>(std::stoul(text));
    // "0" and "000" are refused, as partitions start at 1; "007" gives 7.
    return number > 0 ? std::optional<unsigned>(number) : std::nullopt;
}

// --image takes a regular file or a block device whatever its name; a
// folder stays a folder.
bool IsFileOrDevice(const std::string& path)
{
    struct stat status;
    // A missing path is not an image, so it reaches the folder walk, which reports it.
    return stat(path.c_str(), &status) == 0 && (S_ISREG(status.st_mode) || S_ISBLK(status.st_mode));
}

} // namespace

int main(int argc, char** argv)
{
    // A parent that ignores SIGCHLD hands that on, and then no child can be
    // waited for: the hive cleaning tries each key's removal in a child.
    std::signal(SIGCHLD, SIG_DFL);
    bool remove = false;
    bool forceImage = false;
    DiskImageOptions imageOptions;
    bool optionsEnded = false;
    std::optional<std::string> windowsFolder;
    std::optional<std::string> quarantineFolder;
    char drive = 'C';
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // An empty argument and anything not starting with '-' is a PATH; after "--" every
        // argument is one, even "-x".
        if (optionsEnded || argument.empty() || argument[0] != '-') {
            paths.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--remove") {
            remove = true;
        } else if (argument == "--image") {
            forceImage = true;
        } else if (argument == "--partition" && i + 1 < argc) {
            const std::optional<unsigned> number = PartitionNumber(argv[++i]);
            if (!number)
                return Usage();
            imageOptions.Partition = number;
        } else if (argument == "--quarantine" && i + 1 < argc && argv[i + 1][0] != '\0') {
            quarantineFolder = argv[++i];
        } else if (argument == "--windows" && i + 1 < argc) {
            windowsFolder = argv[++i];
        } else if (argument == "--drive" && i + 1 < argc) {
            const std::optional<char> letter = DriveLetter(argv[++i]);
            if (!letter)
                return Usage();
            drive = *letter;
        } else if (argument == "--list-signatures") {
            // These three act as soon as they are met: later arguments, even bad ones, are not
            // looked at.
            ListSignatures();
            return 0;
        } else if (argument == "--help") {
            std::fputs(HelpText, stdout);
            return 0;
        } else if (argument == "--version") {
            std::puts("tidor-scan " TIDOR_VERSION);
            return 0;
        } else {
            return Usage();
        }
    }
    // --quarantine has meaning only with --remove, so alone it is a usage error.
    if (paths.empty() || (quarantineFolder && !remove))
        return Usage();
    // Decided once per PATH before any scan, so the refusal below and both loops later use the
    // same choice.
    std::vector<bool> isImage;
    for (const std::string& path : paths)
        isImage.push_back(forceImage ? IsFileOrDevice(path) : LooksLikeDiskImage(path));
    // Refused before anything is scanned or written, so --remove never runs on part of the PATHs.
    if (remove) {
        const auto image = std::find(isImage.begin(), isImage.end(), true);
        if (image != isImage.end()) {
            std::fprintf(stderr,
                         "tidor-scan: %s is a disk image, which is never written; mount the volume read-write "
                         "and run with --remove\n",
                         paths[static_cast<size_t>(image - isImage.begin())].c_str());
            return 2;
        }
    }

    ProgressLine progress;
    TreeScan scan(remove, quarantineFolder.value_or(""), drive, progress);
    CleanupOptions options;
    options.Remove = remove;
    bool everyPathRead = true;
    if (windowsFolder) {
        // The volume's root is the parent of the named Windows folder.
        const std::optional<Installation> installation = InstallationOfWindowsFolder(*windowsFolder, drive);
        if (installation) {
            scan.AddTarget(*installation, options);
        } else {
            scan.CannotRead(*windowsFolder, "not a folder");
            // A bad --windows folder only sets the exit status to 2; the PATHs are still scanned.
            everyPathRead = false;
        }
    }
    // Every PATH's installation is added before any walk, so a file found under an earlier PATH
    // can be placed in one named by a later PATH.
    for (size_t i = 0; i < paths.size(); ++i) {
        if (isImage[i])
            continue;
        // Images are skipped here; their installations are found during the walk, through
        // VolumeInstallation.
        if (const std::optional<Installation> installation = RecognizeInstallation(paths[i], drive))
            scan.AddTarget(*installation, options);
    }
    for (size_t i = 0; i < paths.size(); ++i) {
        if (isImage[i]) {
            if (!WalkDiskImage(paths[i], imageOptions, scan))
                everyPathRead = false;
        } else {
            // Sets the prefix that TargetOf maps before this PATH's walk reports any file.
            scan.StartPath(paths[i]);
            if (!WalkFolderVolume(paths[i], scan))
                everyPathRead = false;
        }
    }
    // The progress line is gone before the statistics block, which goes to stdout.
    progress.Clear();
    for (const std::string& line : StatisticsBlockLines(scan.Statistics))
        std::printf("%s\n", line.c_str());
    // Any read failure or cleaning problem gives 2, even when infected files were found.
    if (!everyPathRead || scan.HadProblem)
        return 2;
    return scan.Statistics.FilesInfected > 0 ? 1 : 0;
}
