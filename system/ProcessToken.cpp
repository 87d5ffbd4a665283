/*
 * Decides whether this process's token carries administrator rights by copying each group SID and
 * its attributes out of the token and handing them to GrantsAdministratorRights. Only the NT
 * family is asked, and GetTokenInformation is found at run time in the advapi32 module already
 * loaded.
 */
#include "system/ProcessToken.h"

#include <windows.h>

#include <vector>

#include "system/SystemFunction.h"
#include "system/TokenGroups.h"
#include "system/UniqueHandle.h"
#include "system/WindowsVersion.h"

namespace {

// Looked up at run time: the 9x family's Advapi32 does not have it.
using GetTokenInformationFunction = BOOL(WINAPI*)(HANDLE, TOKEN_INFORMATION_CLASS, LPVOID, DWORD, PDWORD);

} // namespace

std::optional<bool> RunsWithAdministratorRights()
{
    if (GetOsFamily() != OsFamilyNT)
        return std::nullopt;
    const auto getTokenInformation =
        LookupFunction<GetTokenInformationFunction>(GetModuleHandleA("advapi32.dll"), "GetTokenInformation");
    HANDLE opened = nullptr;
    if (!getTokenInformation || !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &opened))
        return std::nullopt;
    const KernelHandle token(opened);
    DWORD size = 0;
    // This first call, with no buffer, only reports the size needed; a size below that of an empty
    // group list means the query failed.
    getTokenInformation(token.Get(), TokenGroups, nullptr, 0, &size);
    if (size < sizeof(TOKEN_GROUPS))
        return std::nullopt;
    // DWORDs, so that the groups and their identifiers are aligned.
    std::vector<DWORD> buffer((size + sizeof(DWORD) - 1) / sizeof(DWORD));
    if (!getTokenInformation(token.Get(), TokenGroups, buffer.data(), size, &size))
        return std::nullopt;
    const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
    std::vector<TokenGroup> read;
    for (DWORD i = 0; i < groups->GroupCount; ++i) {
        const auto* sid = static_cast<const uint8_t*>(groups->Groups[i].Sid);
        // The SID's second byte counts its subauthorities; the 8-byte head plus 4 bytes for each
        // gives its length, so 2 subauthorities make 16 bytes.
        const size_t length = 8 + 4 * size_t{sid[1]};
        read.push_back(TokenGroup{std::vector<uint8_t>(sid, sid + length), groups->Groups[i].Attributes});
    }
    return GrantsAdministratorRights(read);
}
