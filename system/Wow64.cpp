/*
 * Tells whether this process, or another, runs under WOW64, and gives a guard that turns off
 * file-system redirection while it lives. The kernel32 functions are looked up once into a
 * function-local static; where they are missing, nothing counts as WOW64 and the guard does
 * nothing.
 */
#include "system/Wow64.h"

#include "system/SystemFunction.h"

namespace {

using IsWow64ProcessFunction = BOOL(WINAPI*)(HANDLE, PBOOL);
using DisableRedirectionFunction = BOOL(WINAPI*)(PVOID*);
using RevertRedirectionFunction = BOOL(WINAPI*)(PVOID);

// Looked up once: the guard is made around every file call of the walk.
struct Wow64Functions {
    Wow64Functions()
    {
        const HMODULE kernel = GetModuleHandleA("kernel32.dll");
        isWow64Process = LookupFunction<IsWow64ProcessFunction>(kernel, "IsWow64Process");
        disable = LookupFunction<DisableRedirectionFunction>(kernel, "Wow64DisableWow64FsRedirection");
        revert = LookupFunction<RevertRedirectionFunction>(kernel, "Wow64RevertWow64FsRedirection");
        BOOL wow64 = FALSE;
        // A missing IsWow64Process or a failed call counts as not under WOW64.
        runsUnderWow64 = isWow64Process && isWow64Process(GetCurrentProcess(), &wow64) && wow64;
    }

    IsWow64ProcessFunction isWow64Process;
    DisableRedirectionFunction disable;
    RevertRedirectionFunction revert;
    bool runsUnderWow64;
};

const Wow64Functions& Functions()
{
    static const Wow64Functions functions;
    return functions;
}

} // namespace

bool RunsUnderWow64()
{
    return Functions().runsUnderWow64;
}

bool ProcessRunsUnderWow64(HANDLE process)
{
    const Wow64Functions& functions = Functions();
    BOOL wow64 = FALSE;
    // Checked only when this process runs under WOW64, which guarantees isWow64Process was found.
    return functions.runsUnderWow64 && functions.isWow64Process(process, &wow64) && wow64;
}

FileRedirectionOff::FileRedirectionOff()
{
    const Wow64Functions& functions = Functions();
    // Both functions are required, so redirection is only turned off when it can be turned back
    // on.
    if (functions.runsUnderWow64 && functions.disable && functions.revert)
        turnedOff_ = functions.disable(&previous_) != FALSE;
}

FileRedirectionOff::~FileRedirectionOff()
{
    // The guarded call's error is the caller's to read after the guard.
    if (turnedOff_) {
        const DWORD error = GetLastError();
        Functions().revert(previous_);
        SetLastError(error);
    }
}
