/*
 * Forces a reboot. Outside the 9x family the process token first gets the shutdown privilege
 * enabled, and a failure there stops the restart.
 */
#include "system/RestartSystem.h"

#include <windows.h>

#include "system/UniqueHandle.h"
#include "system/WindowsVersion.h"

int RestartSystem()
{
    if (GetOsFamily() != OsFamily9x) {
        HANDLE opened = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &opened))
            return 0;
        const KernelHandle token(opened);
        TOKEN_PRIVILEGES privileges{};
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &privileges.Privileges[0].Luid);
        // Cleared first because the adjustment can report success and still leave the privilege
        // unassigned; only the last error tells, so any nonzero code counts as failure.
        SetLastError(ERROR_SUCCESS);
        AdjustTokenPrivileges(token.Get(), FALSE, &privileges, 0, nullptr, nullptr);
        if (const DWORD error = GetLastError())
            return static_cast<int>(error);
    }
    return ExitWindowsEx(EWX_REBOOT | EWX_FORCE, 0);
}
