// Drives the restart tests in a throwaway prefix.
//
//   restartprobe.exe reboot        schedules C:\doomed.txt for removal at
//                                  restart, starts C:\victim.exe, then
//                                  restarts the system
//   restartprobe.exe check [PATH]  0 when the file (C:\doomed.txt) is gone
//                                  and the program no longer runs
//   restartprobe.exe start         starts C:\victim.exe
//   restartprobe.exe running       0 when C:\victim.exe runs
//   restartprobe.exe sample PATH   writes an infected sample
//   restartprobe.exe hold PATH     holds the file open without delete
//                                  sharing, writes PATH.held when it does,
//                                  and ends by itself after a minute

#include <windows.h>

#include <cstring>
#include <string>

#include "engine/SignatureTable.h"
#include "scan/RemoveAtRestart.h"
#include "system/ProcessList.h"
#include "system/RestartSystem.h"
#include "tools/forge/SampleForge.h"

namespace {

constexpr const char* Doomed = "C:\\doomed.txt";
constexpr const char* Victim = "C:\\victim.exe";

bool StartVictim()
{
    std::string command = Victim;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return true;
}

int Reboot()
{
    const HANDLE file = CreateFileA(Doomed, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 10;
    CloseHandle(file);
    if (!ScheduleDeleteAtRestart(FileSystem(), Doomed))
        return 11;
    if (!StartVictim())
        return 12;
    RestartSystem();
    // The restart ends this program too; reaching the end is a failure.
    Sleep(30000);
    return 13;
}

// 1 when it runs, 0 when not, 2 when the processes cannot be listed.
int VictimRuns()
{
    const auto processes = ListProcessesPsapi(false);
    if (!processes)
        return 2;
    for (const ProcessImage& process : *processes) {
        if (_stricmp(process.ImagePath.c_str(), Victim) == 0)
            return 1;
    }
    return 0;
}

int Check(const char* path)
{
    if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES)
        return 1;
    switch (VictimRuns()) {
    case 0:
        return 0;
    case 1:
        return 3;
    default:
        return 2;
    }
}

int WriteSample(const char* path)
{
    const std::optional<ForgedSample> sample = ForgeSample(SignatureTable[1]);
    const HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (!sample || file == INVALID_HANDLE_VALUE)
        return 1;
    DWORD written = 0;
    const BOOL wrote =
        WriteFile(file, sample->Bytes.data(), static_cast<DWORD>(sample->Bytes.size()), &written, nullptr);
    CloseHandle(file);
    return wrote && written == sample->Bytes.size() ? 0 : 1;
}

int Hold(const char* path)
{
    const HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    const HANDLE marker = CreateFileA((std::string(path) + ".held").c_str(), GENERIC_WRITE, 0, nullptr,
                                      CREATE_ALWAYS, 0, nullptr);
    if (marker == INVALID_HANDLE_VALUE)
        return 1;
    CloseHandle(marker);
    Sleep(60000);
    CloseHandle(file);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "reboot") == 0)
        return Reboot();
    if (argc == 2 && std::strcmp(argv[1], "check") == 0)
        return Check(Doomed);
    if (argc == 3 && std::strcmp(argv[1], "check") == 0)
        return Check(argv[2]);
    if (argc == 2 && std::strcmp(argv[1], "start") == 0)
        return StartVictim() ? 0 : 1;
    if (argc == 2 && std::strcmp(argv[1], "running") == 0)
        return VictimRuns() == 1 ? 0 : 1;
    if (argc == 3 && std::strcmp(argv[1], "sample") == 0)
        return WriteSample(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "hold") == 0)
        return Hold(argv[2]);
    return 2;
}
