#include "system/ScanLock.h"

#include "system/WindowsVersion.h"

bool ScanLock::Acquire()
{
    if (mutex_)
        return true;
    // From Windows 2000 on, each session has names of its own; the global
    // one is seen from the start-up script's session and a person's alike.
    // NT 4 and the 9x family know only one.
    const bool sessions = GetOsFamily() == OsFamilyNT && GetNtGeneration() != NtGeneration4;
    const char* name = sessions ? "Global\\TidorScan" : "TidorScan";
    KernelHandle mutex(CreateMutexA(nullptr, FALSE, name));
    // A mutex made by an account we may not open is held all the same.
    if (!mutex || GetLastError() == ERROR_ALREADY_EXISTS)
        return false;
    mutex_ = std::move(mutex);
    return true;
}
