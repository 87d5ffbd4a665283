#pragma once
// Fixtures for the tests that run under Wine. The prefix maps D: (fixed),
// E: (floppy) and F: (network) to empty folders that the tests fill, T: to
// the build tree and W: to Wine's own libraries.

#include <windows.h>

#include <string>
#include <vector>

#include "engine/SignatureTable.h"
#include "scan/ScanSession.h"
#include "console/ScanMessageWindow.h"
#include "system/UniqueHandle.h"

// File fixtures. Paths may be longer than the 8-bit functions allow, so that
// the walk's limit can be tested.

// Empties a drive's root ("D:") or a folder.
void ClearFolder(const std::string& folder);

// Creates the folder and its parents.
void MakeFolders(const std::string& folder);

void WriteFileText(const std::string& path, const std::string& text);

// Writes the forged infected sample of SignatureTable[index].
void WriteInfectedSample(const std::string& path, size_t index);

// The whole file; empty when it cannot be read.
std::vector<uint8_t> ReadFileBytes(const std::string& path);

bool FileExists(const std::string& path);

// Opens the file as a program that reads it, but does not run it, may hold
// it: without delete sharing, so that a scan can only schedule its removal
// for the restart. Empty when it cannot be opened.
FileHandle HoldWithoutDeleteSharing(const std::string& path);

// What the restart does to the removals that wait for it, without ending
// the prefix's programs; true when it ran.
bool CarryOutRestartRemovals();

// The folder of the build tree's test programs (T:\tests\win).
std::string TestProgramFolder();

// Runs a program to its end; its exit code, or -1 when it did not start.
int RunProgram(const std::string& commandLine);

// A fresh scan session whose window records everything the scan reports.
class RecordedScan {
public:
    RecordedScan();

    ScanSession Session;
    // The status line's texts, those of the memory phase apart.
    std::vector<std::string> StatusTexts;
    std::vector<std::string> MemoryPhaseStatusTexts;
    std::vector<std::string> ResultLines;
    // Questions put to the user, and the answers they get, in turn.
    std::vector<std::string> Questions;
    std::vector<int> Answers;
    // Plain notices ("text|caption").
    std::vector<std::string> Notices;

    // Runs RunScan on `target` ("!:" for every fixed drive): the memory
    // phase, the walk, the statistics.
    void Run(const std::string& target);
    // Runs the walk of one folder alone.
    void Walk(const std::string& folder);
    // How often the status line showed exactly `text`.
    int TimesShown(const std::string& text) const;

private:
    ScanMessageWindow window_;
};

// A copy of the tests' own program that stays running, its image made
// "infected" by a one-record table that matches exactly that file.
class RunningVictim {
public:
    RunningVictim() = default;
    RunningVictim(const RunningVictim&) = delete;
    RunningVictim& operator=(const RunningVictim&) = delete;
    ~RunningVictim();

    // Copies the program to `path` and starts it there. A guarded one
    // cannot be ended by the scan (only through this object's own handle).
    void Start(const std::string& path, bool guarded = false);
    // Whether it has ended (waiting up to five seconds).
    bool Ended() const;
    // Whether it still runs a second later.
    bool StillRunning() const;
    const SignatureRecord* Table() const { return table_; }

private:
    SignatureRecord table_[2] = {};
    PROCESS_INFORMATION process_{};
};

// The Windows version this run of the tests was started under (win98,
// winxp, win7, ...), as its ctest entry asked Wine for it.
std::string RequestedVersion();

// Posts an Esc key press to this thread's queue, as the keyboard would.
void PressEscape();

// Drops whatever waits in this thread's queue.
void DrainMessages();

// tidorcmd.exe of this build tree, run as a management system runs it.
// Its standard output and error go to files in this folder.
constexpr const char* TidorCmdOutputFolder = "C:\\tidorcmd-logs";

struct CommandResult {
    DWORD ExitCode = 0;
    std::vector<std::string> Output; // standard output, line by line
    std::string Errors;              // standard error
};

// Runs tidorcmd.exe with the given arguments, with the given token or the
// test's own. It gets no standard input at all: a question would wait for
// ever, and the test would time out.
CommandResult RunTidorCmd(const std::string& arguments, HANDLE token = nullptr);

// The text's lines without their line ends.
std::vector<std::string> SplitLines(const std::string& text);

// The whole file as text; empty when it cannot be read.
std::string ReadText(const std::string& path);
