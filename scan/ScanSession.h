#pragma once
// The state of one scan: the counters, flags and text buffers that the walk,
// the matcher and the window share. The application owns one; every test
// starts from a fresh one.

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/RecordSizeIndex.h"
#include "engine/SignatureTable.h"
#include "scan/FileSystem.h"
#include "scan/ScanStatistics.h"
#include "system/ProcessKill.h"

// Private messages sent synchronously to MainWindowHandle, both parameters 0.
// The numbers are plain numbers; the receiving window maps them itself.
constexpr UINT UpdateStatusLine = 10; // StatusText goes to the status line
constexpr UINT AppendResultLine = 11; // ResultLine goes to the result list

// What UserAction asks for an infected file.
enum : int {
    ActionRemove = 100,
    ActionRename = 101,
    ActionRemoveToo = 102,
    ActionLeave = 103,
};

// "Every fixed drive" as a scan target.
constexpr const char* AllFixedDrives = "!:";

constexpr const char* ProgramTitle = "Tidor Ver 1.0";

// Puts a question or notice to the user: text, title, message-box style bits;
// answers the button code (IDOK, IDCANCEL, IDYES, IDNO).
using MessageDialogFunction = std::function<int(const std::string& text, const std::string& title, UINT style)>;

// Until the skinned message dialog exists, questions go to the system's own
// message box with the same text, title, style and answers.
int PlainMessageBox(const std::string& text, const std::string& title, UINT style);

struct InfectedImage {
    std::string Path;
    std::string DetectionName;
};

class QuarantineStore;

struct ScanSession {
    ScanStatistics Statistics;

    // Where each removal is kept first; none: removals are final.
    QuarantineStore* Quarantine = nullptr;

    std::string ScanTarget;
    int UserAction = ActionRemove;
    HWND MainWindowHandle = nullptr;
    // The file functions of the running family; paths in the scan are in
    // its form.
    FileSystem Files;
    // The records files are tested against, ended by an empty name.
    const SignatureRecord* Table = SignatureTable;
    MessageDialogFunction ShowMessageDialog = PlainMessageBox;
    // Plain notices of the process killer ("Could not kill process").
    NoticeFunction ShowNotice = ShowSystemNotice;
    // Ends an infected process found by the memory phase; false when it
    // cannot be opened for that or refuses. A test puts a refusing one in
    // its place to reach the NT fall-back.
    ProcessEndFunction EndProcess = TerminateProcessById;

    bool CancelRequested = false;
    bool ScanFinished = false;
    int RestartNeeded = 0;
    bool MemoryScanMode = false;
    bool InfectedFlag = false;
    int MemoryRescanAction = 0;
    // Infected programs that the memory phase could neither end nor stop as
    // a service, with their detection names.
    std::vector<InfectedImage> ImagesLeftRunning;

    bool ProgramFilesPending = false;
    bool ProgramFilesVisited = false;
    std::string ProgramFilesPattern;

    // When PumpMessages last found the queue empty (GetTickCount).
    DWORD QueueFoundEmptyAt = 0;
    bool QueueSeenEmpty = false;

    std::string StatusText;
    std::string ResultLine;
    std::string DetectionName;
    std::string InfectedPath;
    std::string LastRemovedValue;

    // Whether some record of Table passes a file of this length. The lengths
    // are indexed on first use, and again whenever Table has been changed.
    bool TableAcceptsLength(uint64_t fileLength);

private:
    std::optional<RecordSizeIndex> tableSizes_;
    const SignatureRecord* tableSizesOf_ = nullptr;
};

// Shows StatusText in the main window's status line.
void SendStatusText(ScanSession& session);

// Adds one line to the main window's result list.
void SendResultLine(ScanSession& session, const std::string& line);
