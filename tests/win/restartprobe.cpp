// Drives the restart test in a throwaway prefix.
//
//   restartprobe.exe reboot   schedules C:\doomed.txt for removal at restart,
//                             starts C:\victim.exe, then restarts the system
//   restartprobe.exe check    0 when the file is gone and the program no
//                             longer runs

#include <windows.h>

#include <cstring>
#include <string>

#include "scan/RemoveAtRestart.h"
#include "system/ProcessList.h"
#include "system/RestartSystem.h"

namespace {

constexpr const char* Doomed = "C:\\doomed.txt";
constexpr const char* Victim = "C:\\victim.exe";

int Reboot()
{
    const HANDLE file = CreateFileA(Doomed, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 10;
    CloseHandle(file);
    if (!ScheduleDeleteAtRestart(FileSystem(), Doomed))
        return 11;
    std::string command = Victim;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return 12;
    RestartSystem();
    // The restart ends this program too; reaching the end is a failure.
    Sleep(30000);
    return 13;
}

int Check()
{
    if (GetFileAttributesA(Doomed) != INVALID_FILE_ATTRIBUTES)
        return 1;
    const auto processes = ListProcessesPsapi(false);
    if (!processes)
        return 2;
    for (const ProcessImage& process : *processes) {
        if (_stricmp(process.ImagePath.c_str(), Victim) == 0)
            return 3;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "reboot") == 0)
        return Reboot();
    if (argc == 2 && std::strcmp(argv[1], "check") == 0)
        return Check();
    return 2;
}
