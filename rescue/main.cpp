// tidor-scan: scans folder trees from Linux (a mounted Windows volume, a
// share, a backup) with the signature table and matcher of the Windows
// program, and prints the same result lines and statistics block.
//
//   tidor-scan [--remove] [--] PATH...
//   tidor-scan --list-signatures
//   tidor-scan --help

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/Matcher.h"
#include "engine/RecordSizeIndex.h"
#include "engine/SignatureTable.h"
#include "rescue/TreeWalker.h"
#include "scan/PosixFileSource.h"
#include "scan/ResultLines.h"
#include "scan/ScanStatistics.h"
#include "scan/ShortenPath.h"

namespace {

constexpr const char* HelpText =
    "usage: tidor-scan [--remove] [--] PATH...\n"
    "       tidor-scan --list-signatures\n"
    "       tidor-scan --help\n"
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
    "reading; --remove deletes the files that matched and nothing else.\n"
    "\n"
    "A folder or file that cannot be read is skipped with a note on stderr,\n"
    "\"tidor-scan: cannot read PATH: reason\", and the scan goes on. When stderr\n"
    "is a terminal, a progress line there shows the files scanned so far and\n"
    "the current folder; it is cleared before each detection and at the end.\n"
    "\n"
    "--list-signatures prints the table, one record a line, tab-separated:\n"
    "name, offset1, pattern1, offset2, pattern2, fileSize, sizeMode.\n"
    "\n"
    "Exit status: 0 no infected file found, 1 infected files found, 2 an error\n"
    "(bad arguments, or a PATH missing, unreadable or a link), which wins over 1.\n";

int Usage()
{
    std::fputs("usage: tidor-scan [--remove] [--] PATH...\n"
               "       tidor-scan --list-signatures\n"
               "Try 'tidor-scan --help'.\n",
               stderr);
    return 2;
}

void ListSignatures()
{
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
    ProgressLine() : shown_(isatty(STDERR_FILENO) == 1) {}

    void Update(int filesScanned, const std::string& folder)
    {
        if (!shown_ || Clock::now() < nextDraw_)
            return;
        nextDraw_ = Clock::now() + DrawInterval;
        const std::string text = std::to_string(filesScanned) + " files  " + ShortenPath(folder);
        // Blanks cover what is left of a longer line before.
        const int blanks = width_ > text.size() ? static_cast<int>(width_ - text.size()) : 0;
        std::fprintf(stderr, "\r%s%*s", text.c_str(), blanks, "");
        width_ = text.size();
    }

    void Clear()
    {
        if (width_ == 0)
            return;
        std::fprintf(stderr, "\r%*s\r", static_cast<int>(width_), "");
        width_ = 0;
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds DrawInterval{250};

    bool shown_;
    Clock::time_point nextDraw_ = Clock::now() + DrawInterval;
    size_t width_ = 0;
};

class TreeScan final : public TreeVisitor {
public:
    TreeScan(bool remove, ProgressLine& progress) : remove_(remove), progress_(progress) {}

    void EnterFolder(const std::string& path) override
    {
        folder_ = path;
        progress_.Update(Statistics.FilesScanned, folder_);
    }

    void File(const std::string& path, uint64_t size) override
    {
        ++Statistics.FilesScanned;
        progress_.Update(Statistics.FilesScanned, folder_);
        // The length the listing gave rules out almost every file unopened.
        if (!tableSizes_.Accepts(size))
            return;
        const SignatureRecord* record = nullptr;
        {
            PosixFileSource file;
            if (!file.Open(path)) {
                CannotRead(path, std::strerror(errno));
                return;
            }
            ByteReader reader(file);
            record = FindMatchingRecord(reader);
        } // closed before it is removed
        if (!record)
            return;
        ++Statistics.FilesInfected;
        Outcome outcome = Outcome::LeftBySetting;
        if (remove_) {
            if (unlink(path.c_str()) == 0) {
                outcome = Outcome::Removed;
                ++Statistics.FilesRemoved;
            } else {
                outcome = Outcome::UnableToRemove;
                Note("cannot remove", path, std::strerror(errno));
            }
        }
        progress_.Clear();
        std::printf("%s\n", ResultLineText(outcome, path, record->name).c_str());
        // Detections are rare: each one reaches a pipe or file at once, in
        // order with the notes on stderr.
        std::fflush(stdout);
    }

    void CannotRead(const std::string& path, const std::string& reason) override
    {
        Note("cannot read", path, reason);
    }

    ScanStatistics Statistics;

private:
    void Note(const char* what, const std::string& path, const std::string& reason)
    {
        progress_.Clear();
        std::fprintf(stderr, "tidor-scan: %s %s: %s\n", what, path.c_str(), reason.c_str());
    }

    const RecordSizeIndex tableSizes_{SignatureTable};
    bool remove_;
    ProgressLine& progress_;
    std::string folder_;
};

} // namespace

int main(int argc, char** argv)
{
    bool remove = false;
    bool optionsEnded = false;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (optionsEnded || argument.empty() || argument[0] != '-') {
            paths.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--remove") {
            remove = true;
        } else if (argument == "--list-signatures") {
            ListSignatures();
            return 0;
        } else if (argument == "--help") {
            std::fputs(HelpText, stdout);
            return 0;
        } else {
            return Usage();
        }
    }
    if (paths.empty())
        return Usage();

    ProgressLine progress;
    TreeScan scan(remove, progress);
    bool everyPathRead = true;
    for (const std::string& path : paths) {
        if (!WalkTree(path, scan))
            everyPathRead = false;
    }
    progress.Clear();
    for (const std::string& line : StatisticsBlockLines(scan.Statistics))
        std::printf("%s\n", line.c_str());
    if (!everyPathRead)
        return 2;
    return scan.Statistics.FilesInfected > 0 ? 1 : 0;
}
