/*
 * Ends the processes running a given image so that the file can be deleted, with the listing
 * chosen by Windows family: toolhelp looked up in Kernel32.dll on the 9x family, the
 * process-status library on NT 5, and on other NT versions the performance data read through the
 * registry. Where the performance data lists no processes, the NT toolhelp listing is used
 * instead. Each way matches processes by file name, instance name or full path, opens each match
 * for termination and pauses after ending it. KillProcessByImage is the entry point, and a zero
 * result from the 9x or NT ways is reported through the notice callback.
 */
#include "system/ProcessKill.h"

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <vector>

#include "system/PerfData.h"
#include "system/ProcessList.h"
#include "system/SystemFunction.h"
#include "system/UniqueHandle.h"
#include "system/WindowsVersion.h"

namespace {

using CreateToolhelp32SnapshotFunction = HANDLE(WINAPI*)(DWORD, DWORD);
using Process32Function = BOOL(WINAPI*)(HANDLE, PROCESSENTRY32*);

// dwSize is set from this size, so the layout must be the narrow entry that the looked-up
// Process32First and Process32Next fill.
static_assert(sizeof(PROCESSENTRY32) == 296, "the 32-bit toolhelp process entry");

// The performance-data answer starts at this size and grows by the step
// while the system asks for more, up to the cap.
constexpr DWORD PerfDataInitialSize = 51200;
constexpr DWORD PerfDataGrowth = 25600;
constexpr DWORD PerfDataMaxSize = 16 * 1024 * 1024;
// Subkey 009 holds the English names, which FindProcessCounterIndexes compares against.
constexpr const char* CountersKey = "software\\microsoft\\windows nt\\currentversion\\perflib\\009";

// The pauses give the system time to tear a process down before its file is
// deleted, and keep the toolhelp listing gentle on the 9x family.
constexpr DWORD ToolhelpPause = 100;
constexpr DWORD BeforeOpenPause = 50;
constexpr DWORD AfterTerminatePause = 500;

std::string FileNamePart(const std::string& path)
{
    const size_t slash = path.rfind('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool SameTextIgnoringCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

bool Terminate(DWORD processId, DWORD access)
{
    // When the open fails, the short-circuit keeps TerminateProcess from being called.
    const KernelHandle process(OpenProcess(access, FALSE, processId));
    return process && TerminateProcess(process.Get(), 0);
}

std::optional<std::string> AnsiName(const std::u16string& name)
{
    // -1 converts the terminator too, so the buffer ends in NUL. An ANSI form longer than MAX_PATH
    // bytes fails and gives null, which ListPerfProcesses stores as "unknown".
    char buffer[MAX_PATH];
    const std::wstring wide(name.begin(), name.end());
    if (WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, buffer, sizeof buffer, nullptr, nullptr) == 0)
        return std::nullopt;
    return std::string(buffer);
}

std::vector<uint8_t> QueryBinaryValue(HKEY key, const char* valueName)
{
    DWORD size = 0;
    // The first call asks only for the size, and a value above the cap is refused. The second call
    // reports the bytes actually written, hence the resize.
    if (RegQueryValueExA(key, valueName, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS ||
        size > PerfDataMaxSize)
        return {};
    std::vector<uint8_t> bytes(size);
    if (RegQueryValueExA(key, valueName, nullptr, nullptr, bytes.data(), &size) != ERROR_SUCCESS)
        return {};
    bytes.resize(size);
    return bytes;
}

std::vector<uint8_t> QueryPerformanceData(const std::string& objectIndex)
{
    std::vector<uint8_t> block(PerfDataInitialSize);
    LONG status;
    DWORD size;
    do {
        // The size is in and out and may be changed by a failed call, so it is reset on each pass.
        size = static_cast<DWORD>(block.size());
        status = RegQueryValueExA(HKEY_PERFORMANCE_DATA, objectIndex.c_str(), nullptr, nullptr, block.data(), &size);
        if (status == ERROR_MORE_DATA) {
            // The buffer grows as 51200, 76800, 102400 and so on. Once the next step would pass 16
            // MiB the loop stops with ERROR_MORE_DATA still set, and an empty vector comes back.
            if (block.size() + PerfDataGrowth > PerfDataMaxSize)
                break;
            block.assign(block.size() + PerfDataGrowth, 0);
        }
    } while (status == ERROR_MORE_DATA);
    // Closing HKEY_PERFORMANCE_DATA releases the performance data the query collected.
    RegCloseKey(HKEY_PERFORMANCE_DATA);
    // An empty answer fails the "PERF" check in ListPerfProcesses, which turns into the toolhelp
    // fallback.
    if (status != ERROR_SUCCESS || size == 0)
        return {};
    block.resize(size);
    return block;
}

} // namespace

bool TerminateProcessById(unsigned long processId)
{
    return Terminate(processId, PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION);
}

void ShowSystemNotice(const std::string& text, const std::string& caption)
{
    MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_OK);
}

int KillByToolhelp(const std::string& path)
{
    const LibraryHandle kernel(LoadLibraryA("Kernel32.dll"));
    Sleep(ToolhelpPause);
    if (!kernel)
        return 0;
    const auto createSnapshot = LookupFunction<CreateToolhelp32SnapshotFunction>(kernel.Get(), "CreateToolhelp32Snapshot");
    const auto first = LookupFunction<Process32Function>(kernel.Get(), "Process32First");
    if (!createSnapshot || !first)
        return 0;
    const SnapshotHandle snapshot(createSnapshot(TH32CS_SNAPPROCESS, 0));
    Sleep(ToolhelpPause);
    if (!snapshot)
        return 0;

    // Toolhelp needs dwSize set before the first call.
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    if (!first(snapshot.Get(), &entry))
        return 0;
    // Only the file name is compared, and the loop ends at the first process that matches.
    const std::string target = FileNamePart(path);
    // The first entry is the system's idle process, never an image of ours.
    for (;;) {
        const auto next = LookupFunction<Process32Function>(kernel.Get(), "Process32Next");
        if (!next)
            return 0;
        Sleep(ToolhelpPause);
        // Reaching the end of the list without a match returns 0.
        if (!next(snapshot.Get(), &entry))
            return 0;
        Sleep(ToolhelpPause);
        if (SameTextIgnoringCase(FileNamePart(entry.szExeFile), target)) {
            Sleep(BeforeOpenPause);
            const int ended = Terminate(entry.th32ProcessID, PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION) ? 1 : 0;
            Sleep(AfterTerminatePause);
            return ended;
        }
    }
}

std::optional<int> KillByPerfData(const std::string& path)
{
    const std::optional<std::string> target = PerfTargetName(path);
    // A path too short to name a target gives 0 rather than null, so no fallback listing is tried.
    if (!target)
        return 0;

    std::optional<PerfCounterIndexes> indexes;
    {
        HKEY opened = nullptr;
        // Null here lets KillProcessByImage fall back to toolhelp.
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, CountersKey, 0, KEY_READ, &opened) != ERROR_SUCCESS)
            return std::nullopt;
        const RegistryKey key(opened);
        const std::vector<uint8_t> counters = QueryBinaryValue(key.Get(), "Counters");
        indexes = FindProcessCounterIndexes(counters.data(), counters.size());
    }
    if (!indexes)
        return std::nullopt;
    // The query's value name is the process object's index text, such as "230".
    const std::vector<uint8_t> block = QueryPerformanceData(indexes->ProcessObject);
    const std::optional<std::vector<PerfProcessEntry>> processes =
        ListPerfProcesses(block.data(), block.size(), indexes->IdProcessCounter, AnsiName);
    if (!processes)
        return std::nullopt;

    int ended = 0;
    for (const PerfProcessEntry& process : *processes) {
        if (!PerfInstanceMatches(process.Name, *target))
            continue;
        // Once any termination succeeds, ended stays 1. The pause follows every match, ended or
        // not.
        if (Terminate(process.ProcessId, PROCESS_TERMINATE))
            ended = 1;
        Sleep(AfterTerminatePause);
    }
    return ended;
}

int KillByToolhelpOnNT(const std::string& path)
{
    const std::optional<std::vector<ProcessImage>> processes = ListProcessesToolhelp();
    if (!processes)
        return 0;
    int ended = 0;
    for (const ProcessImage& process : *processes) {
        if (!SameTextIgnoringCase(process.ImagePath, path))
            continue;
        if (Terminate(process.ProcessId, PROCESS_TERMINATE))
            ended = 1;
        Sleep(AfterTerminatePause);
    }
    return ended;
}

bool KillByPsapi(const std::string& path)
{
    const std::optional<std::vector<ProcessImage>> processes = ListProcessesPsapi(false);
    if (!processes)
        return false;
    for (const ProcessImage& process : *processes) {
        // A failed termination is ignored, so the result depends only on whether the listing
        // worked.
        if (SameTextIgnoringCase(process.ImagePath, path) &&
            Terminate(process.ProcessId, PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION))
            Sleep(AfterTerminatePause);
    }
    return true;
}

int KillProcessByImage(const std::string& path, const NoticeFunction& notice)
{
    int result;
    switch (GetOsFamily()) {
    case OsFamily9x:
        result = KillByToolhelp(path);
        break;
    case OsFamilyNT: {
        // NT 5 returns here, so its failures are never passed to the notice.
        if (GetNtGeneration() == NtGeneration5)
            return KillByPsapi(path) ? 1 : 0;
        // Performance counters are often disabled or damaged; without
        // another listing the file would stay until a restart.
        const std::optional<int> byPerfData = KillByPerfData(path);
        result = byPerfData ? *byPerfData : KillByToolhelpOnNT(path);
        break;
    }
    default:
        // Any other family counts as nothing to do.
        return 1;
    }
    if (result == 0) {
        if (notice)
            notice("Could not kill process", path);
        return 0;
    }
    return 1;
}
