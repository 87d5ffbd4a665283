/*
 * Supplies the Windows facts the run log needs: its path, the header's time, computer name and
 * Windows version, and the elapsed time for the exit line. RunLogPath comes before the log is
 * opened because it creates the NT family's Debug folder.
 */
#include "console/RunLogPlace.h"

#include <windows.h>

#include "console/RunLog.h"
#include "system/WindowsVersion.h"

namespace {

std::string WindowsFolder()
{
    char folder[MAX_PATH];
    const UINT length = GetWindowsDirectoryA(folder, sizeof folder);
    // A failed call or a folder too long for the buffer gives an empty folder. That makes the NT
    // default log "\Debug\Tidor.log", at the current drive's root.
    return length == 0 || length >= sizeof folder ? std::string() : std::string(folder, length);
}

std::string ComputerName()
{
    char name[MAX_COMPUTERNAME_LENGTH + 1];
    // GetComputerNameA takes the buffer size in characters and replaces it with the name's length
    // without the terminator, which the string constructor then uses.
    DWORD length = sizeof name;
    return GetComputerNameA(name, &length) ? std::string(name, length) : std::string("(unknown computer)");
}

std::string VersionText()
{
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExA(&version))
        return "(unknown Windows)";
    WindowsVersionInfo info;
    info.Platform = version.dwPlatformId;
    info.Major = version.dwMajorVersion;
    info.Minor = version.dwMinorVersion;
    // The 9x family keeps the major and minor version in the high word.
    info.Build = version.dwPlatformId == VER_PLATFORM_WIN32_NT ? version.dwBuildNumber
                                                                : LOWORD(version.dwBuildNumber);
    info.ServicePack = version.szCSDVersion;
    return WindowsVersionText(info);
}

LocalTime Now()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    return LocalTime{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

} // namespace

std::string RunLogPath(const CommandLineOptions& options)
{
    if (!options.LogPath.empty())
        return options.LogPath;
    const bool nt = GetOsFamily() == OsFamilyNT;
    const std::string windows = WindowsFolder();
    // Only the NT family's log lives in a subfolder. CreateDirectoryA's result is not checked, so
    // a folder that already exists does no harm.
    if (nt)
        CreateDirectoryA(DefaultLogFolder(windows, nt).c_str(), nullptr);
    return DefaultLogPath(windows, nt);
}

std::string RunLogHeader(const CommandLineOptions& options)
{
    return LogHeaderLine(Now(), ComputerName(), VersionText(), OptionsText(options));
}

double MillisecondsSince(const LARGE_INTEGER& start)
{
    LARGE_INTEGER frequency, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&end);
    return static_cast<double>(end.QuadPart - start.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}
