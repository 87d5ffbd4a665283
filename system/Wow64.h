#pragma once
// A 32-bit program on 64-bit Windows runs under WOW64: the system shows it
// SysWOW64 under the name System32, and a 32-bit view of the registry. The
// functions that tell and undo this are looked up at run time, since 98,
// NT 4 and 2000 have none of them; there nothing changes.

#include <windows.h>

// Whether this program runs on 64-bit Windows.
bool RunsUnderWow64();

// Whether the process is a 32-bit one on 64-bit Windows. False where the
// system cannot tell, or the process cannot be asked.
bool ProcessRunsUnderWow64(HANDLE process);

// Registry access flags that name a view of the registry on 64-bit Windows
// (KEY_WOW64_64KEY and KEY_WOW64_32KEY). The headers are those of NT 4,
// which has no such flags; older systems refuse them, so they are given
// only where RunsUnderWow64.
constexpr REGSAM RegistryView64Key = 0x0100;
constexpr REGSAM RegistryView32Key = 0x0200;

// While it lives, this thread's file calls see the file system under its
// real names: System32 is the 64-bit folder and SysWOW64 the 32-bit one.
// Only around file calls: loading a library, a dialog or a shell call needs
// the redirection on. Does nothing where the program does not run under
// WOW64.
class FileRedirectionOff {
public:
    FileRedirectionOff();
    FileRedirectionOff(const FileRedirectionOff&) = delete;
    FileRedirectionOff& operator=(const FileRedirectionOff&) = delete;
    ~FileRedirectionOff();

private:
    void* previous_ = nullptr;
    bool turnedOff_ = false;
};
