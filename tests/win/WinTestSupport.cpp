/*
 * Helpers shared by the Windows tests: long-path file and folder handling through the wide
 * functions, starting and timing processes, running tidorcmd.exe with redirected output, and the
 * RecordedScan and RunningVictim harnesses. RecordedScan wires a scan session's window, notice and
 * question callbacks into vectors the tests inspect, and answers questions from a queue.
 * RunningVictim copies a test program, builds a signature record from its bytes and keeps it
 * running until the object is destroyed. Tests select behaviour by the mode that RequestedVersion
 * reports.
 */
#include "tests/win/WinTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "scan/RunScan.h"
#include "scan/WalkDirectory.h"
#include "system/ProcessList.h"
#include "tools/forge/SampleForge.h"

namespace {

// Paths of any length, through the wide functions and the \\?\ prefix.
std::wstring LongPath(const std::string& path)
{
    return L"\\\\?\\" + std::wstring(path.begin(), path.end());
}

// Deletes everything below the folder but leaves the folder itself. A folder that cannot be listed
// is left as it is, and a failed delete is ignored.
void ClearLongFolder(const std::wstring& folder)
{
    WIN32_FIND_DATAW entry;
    const HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..")
            continue;
        const std::wstring path = folder + L"\\" + name;
        // Attributes are reset first, so read-only, hidden or system entries can still be deleted.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            ClearLongFolder(path);
            RemoveDirectoryW(path.c_str());
        } else {
            DeleteFileW(path.c_str());
        }
    } while (FindNextFileW(find, &entry));
    FindClose(find);
}

void MakeLongFolder(const std::string& folder)
{
    // The search starts at index 3 to pass the drive's "X:\". For "D:\cmd\a" it creates "D:\cmd",
    // and the line below then creates "D:\cmd\a". Any error on these parents is ignored.
    for (size_t slash = folder.find('\\', 3); slash != std::string::npos; slash = folder.find('\\', slash + 1))
        CreateDirectoryW(LongPath(folder.substr(0, slash)).c_str(), nullptr);
    // A folder that already exists counts as success. The message gives the length, since long
    // paths are the likely failure.
    ASSERT_TRUE(CreateDirectoryW(LongPath(folder).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS)
        << folder.size();
}

void WriteLongFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    const HANDLE file = CreateFileW(LongPath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path.size();
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    // Checked after closing, so a failed assertion does not leave the handle open.
    ASSERT_EQ(written, bytes.size());
}

std::string FileNameOf(const std::string& path)
{
    // With no backslash, rfind gives npos, and npos + 1 wraps to 0, giving the whole string.
    return path.substr(path.rfind('\\') + 1);
}

// By its file name: on 64-bit Windows a program started under the name
// System32 is listed in SysWOW64, where it runs.
bool ListedWithItsImage(DWORD processId, const std::string& image)
{
    // A failed listing counts as not listed.
    const std::optional<std::vector<ProcessImage>> processes = ListProcessesToolhelp();
    return processes && std::any_of(processes->begin(), processes->end(), [&](const ProcessImage& process) {
               return process.ProcessId == processId &&
                      _stricmp(FileNameOf(process.ImagePath).c_str(), FileNameOf(image).c_str()) == 0;
           });
}

} // namespace

void ClearFolder(const std::string& folder)
{
    ClearLongFolder(LongPath(folder));
}

void MakeFolders(const std::string& folder)
{
    MakeLongFolder(folder);
}

void WriteFileText(const std::string& path, const std::string& text)
{
    WriteLongFile(path, std::vector<uint8_t>(text.begin(), text.end()));
}

void WriteInfectedSample(const std::string& path, size_t index)
{
    const std::optional<ForgedSample> sample = ForgeSample(SignatureTable[index]);
    ASSERT_TRUE(sample);
    WriteLongFile(path, sample->Bytes);
}

std::vector<uint8_t> ReadFileBytes(const std::string& path)
{
    std::vector<uint8_t> bytes;
    const HANDLE file = CreateFileW(LongPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return bytes;
    // GetFileSize gives only the low 32 bits. An empty file, a failed open or a short read all
    // give an empty vector.
    bytes.resize(GetFileSize(file, nullptr));
    DWORD read = 0;
    if (!bytes.empty() && (!ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) ||
                           read != bytes.size()))
        bytes.clear();
    CloseHandle(file);
    return bytes;
}

bool FileExists(const std::string& path)
{
    return GetFileAttributesW(LongPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

FileHandle HoldWithoutDeleteSharing(const std::string& path)
{
    return FileHandle(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
}

bool CarryOutRestartRemovals()
{
    // Success means wineboot exited with 0.
    return RunProgram("wineboot.exe -r") == 0;
}

std::string TestProgramFolder()
{
    char self[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
    std::string folder(self, length);
    // The path of the running test program, up to its last backslash.
    return folder.substr(0, folder.rfind('\\'));
}

int RunProgram(const std::string& commandLine)
{
    std::string command = commandLine;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return -1;
    // Waits up to 120 seconds. It returns -1 only when the program could not be started.
    WaitForSingleObject(process.hProcess, 120000);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return static_cast<int>(code);
}

RunningVictim::~RunningVictim()
{
    if (process_.hProcess) {
        TerminateProcess(process_.hProcess, 0);
        WaitForSingleObject(process_.hProcess, 5000);
        CloseHandle(process_.hProcess);
        CloseHandle(process_.hThread);
    }
}

void RunningVictim::Start(const std::string& path, bool guarded)
{
    // The copy overwrites any file already at the path, and the signature is built from the copy's
    // own bytes.
    ASSERT_TRUE(CopyFileA((TestProgramFolder() + "\\victim.exe").c_str(), path.c_str(), FALSE));
    const std::optional<SignatureRecord> record = RecordForImage(ReadFileBytes(path), "W32/Quol.Test.Trojan");
    ASSERT_TRUE(record);
    table_[0] = *record;
    // The entry after the victim's record is reset to an empty record.
    table_[1] = SignatureRecord{};
    std::string command = path + (guarded ? " guarded" : "");
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    ASSERT_TRUE(CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &process_));
    // A process just created may not name its image yet; the listings would
    // pass it by.
    for (int wait = 0; wait < 100 && !ListedWithItsImage(process_.dwProcessId, path); ++wait)
        Sleep(50);
    ASSERT_TRUE(ListedWithItsImage(process_.dwProcessId, path)) << path;
    // A guarded one is ready once no new handle may end it.
    for (int attempt = 0; guarded && attempt < 100; ++attempt) {
        const HANDLE other = OpenProcess(PROCESS_TERMINATE, FALSE, process_.dwProcessId);
        if (!other)
            return;
        CloseHandle(other);
        Sleep(50);
    }
    ASSERT_FALSE(guarded) << "the program did not guard itself";
}

bool RunningVictim::Ended() const
{
    return WaitForSingleObject(process_.hProcess, 5000) == WAIT_OBJECT_0;
}

bool RunningVictim::StillRunning() const
{
    return WaitForSingleObject(process_.hProcess, 1000) == WAIT_TIMEOUT;
}

RecordedScan::RecordedScan()
    : window_(Session,
              [this](const std::string& text) {
                  (Session.MemoryScanMode ? MemoryPhaseStatusTexts : StatusTexts).push_back(text);
              },
              [this](const std::string& line) { ResultLines.push_back(line); })
{
    Session.ShowNotice = [this](const std::string& text, const std::string& caption) {
        Notices.push_back(text + "|" + caption);
    };
    Session.ShowMessageDialog = [this](const std::string& text, const std::string& title, UINT style) {
        Questions.push_back(text + "|" + title + "|" + std::to_string(style));
        // Answers are used in order, and IDNO is returned once they run out.
        if (Answers.empty())
            return IDNO;
        const int answer = Answers.front();
        Answers.erase(Answers.begin());
        return answer;
    };
}

void RecordedScan::Run(const std::string& target)
{
    Session.ScanTarget = target;
    EXPECT_EQ(RunScan(Session), 1);
}

void RecordedScan::Walk(const std::string& folder)
{
    WalkDirectory(Session, folder + "\\*.*");
}

int RecordedScan::TimesShown(const std::string& text) const
{
    return static_cast<int>(std::count(StatusTexts.begin(), StatusTexts.end(), text));
}

std::string RequestedVersion()
{
    const char* version = std::getenv("TIDOR_WINE_VERSION");
    // Unset gives "", so every test gated on a mode is skipped.
    return version ? version : "";
}

void PressEscape()
{
    // Posted to this thread's own queue, where code running later on the same thread can find it.
    PostThreadMessageA(GetCurrentThreadId(), WM_KEYDOWN, VK_ESCAPE, 0x00010001);
}

void DrainMessages()
{
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
}

namespace {

HANDLE InheritableFile(const std::string& path)
{
    // Inheritable, so the child gets the handles. CREATE_ALWAYS empties any earlier file.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS, 0,
                       nullptr);
}

} // namespace

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    // Strips the "\r" of "\r\n". A last line without a newline is still kept, and empty text gives
    // no lines.
    for (std::string line; std::getline(stream, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::string ReadText(const std::string& path)
{
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

CommandResult RunTidorCmd(const std::string& arguments, HANDLE token)
{
    std::string tree = TestProgramFolder(); // ...\tests\win
    // Two levels up from the test program's folder is the tree that holds console\tidorcmd.exe.
    for (int up = 0; up < 2; ++up)
        tree.resize(tree.rfind('\\'));
    std::string command = "\"" + tree + "\\console\\tidorcmd.exe\" " + arguments;

    MakeFolders(TidorCmdOutputFolder);
    // Names of their own each run: a helper process of Wine's may hold the
    // last run's files a moment longer.
    static int run = 0;
    ++run;
    const std::string outputPath = std::string(TidorCmdOutputFolder) + "\\stdout-" + std::to_string(run) + ".txt";
    const std::string errorPath = std::string(TidorCmdOutputFolder) + "\\stderr-" + std::to_string(run) + ".txt";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    // No standard input, so the process can never wait for input.
    startup.hStdInput = nullptr;
    startup.hStdOutput = InheritableFile(outputPath);
    startup.hStdError = InheritableFile(errorPath);
    EXPECT_NE(startup.hStdOutput, INVALID_HANDLE_VALUE);
    EXPECT_NE(startup.hStdError, INVALID_HANDLE_VALUE);
    PROCESS_INFORMATION process{};
    CommandResult result;
    const BOOL started =
        token ? CreateProcessAsUserA(token, nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                     &startup, &process)
              : CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    // The parent closes its copies at once; the child's inherited copies keep the files open until
    // it exits.
    CloseHandle(startup.hStdOutput);
    CloseHandle(startup.hStdError);
    EXPECT_TRUE(started) << command;
    if (!started)
        return result;
    // Waits up to 60 seconds; a run still going after that fails the test, but its files are still
    // read.
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0) << "tidorcmd waits: " << command;
    GetExitCodeProcess(process.hProcess, &result.ExitCode);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    result.Output = SplitLines(ReadText(outputPath));
    result.Errors = ReadText(errorPath);
    return result;
}
