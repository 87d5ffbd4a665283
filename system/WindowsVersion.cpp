/*
 * Classifies the running Windows by reading the version afresh on each call. The platform id gives
 * the family, and for NT the major version gives the generation.
 */
#include "system/WindowsVersion.h"

#include <windows.h>

namespace {

bool ReadVersion(OSVERSIONINFOA& version)
{
    version = OSVERSIONINFOA{};
    // The size field has to be set, on a zeroed struct, before GetVersionExA will fill it.
    version.dwOSVersionInfoSize = sizeof version;
    return GetVersionExA(&version) != FALSE;
}

} // namespace

int GetOsFamily()
{
    OSVERSIONINFOA version;
    if (!ReadVersion(version))
        return OsFamilyUnknown;
    switch (version.dwPlatformId) {
    case VER_PLATFORM_WIN32_WINDOWS:
        return OsFamily9x;
    case VER_PLATFORM_WIN32_NT:
        return OsFamilyNT;
    default:
        return OsFamilyOther;
    }
}

int GetNtGeneration()
{
    OSVERSIONINFOA version;
    if (!ReadVersion(version) || version.dwPlatformId != VER_PLATFORM_WIN32_NT)
        return NtGenerationOther;
    if (version.dwMajorVersion <= 4)
        return NtGeneration4;
    if (version.dwMajorVersion == 5)
        return NtGeneration5;
    return NtGenerationOther;
}
