/*
 * Builds lists of running processes with their image paths in two ways: from a toolhelp snapshot,
 * and from the process-status library's id listing. Both look up their system functions at run
 * time and return null when one they need is missing, so a caller can try one and fall back to the
 * other. ProcessStatusLibrary keeps psapi.dll loaded for one listing and turns an opened process
 * handle into a full image path. The toolhelp listing uses it only to complete entries whose name
 * has no folder. The psapi listing may enable the debug privilege at the first refused open, and
 * the privilege then stays enabled in the token.
 */
#include "system/ProcessList.h"

#include <tlhelp32.h>

#include "system/SystemFunction.h"
#include "system/UniqueHandle.h"

namespace {

using CreateToolhelp32SnapshotFunction = HANDLE(WINAPI*)(DWORD, DWORD);
using Process32Function = BOOL(WINAPI*)(HANDLE, PROCESSENTRY32*);
using EnumProcessesFunction = BOOL(WINAPI*)(DWORD*, DWORD, DWORD*);
using GetModuleFileNameExFunction = DWORD(WINAPI*)(HANDLE, HMODULE, LPSTR, DWORD);

static_assert(sizeof(PROCESSENTRY32) == 296, "the 32-bit toolhelp process entry");

// Room for this many process ids in one listing.
constexpr DWORD MaxListedProcesses = 1024;
// Both rights are asked whenever a process is opened to read its main module's file name; a
// process that refuses them is left out of the psapi listing and keeps its bare name in the
// toolhelp one.
constexpr DWORD QueryAccess = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;

// Enables the debug privilege in this process's own token. The result is true only when the
// privilege's identifier is found and the adjustment call returns success; KernelHandle closes the
// token on every path.
bool EnableDebugPrivilege()
{
    HANDLE opened = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &opened))
        return false;
    const KernelHandle token(opened);
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    return LookupPrivilegeValueA(nullptr, "SeDebugPrivilege", &privileges.Privileges[0].Luid) &&
           AdjustTokenPrivileges(token.Get(), FALSE, &privileges, 0, nullptr, nullptr);
}

class ProcessStatusLibrary {
public:
    // library_ is declared before moduleFileName_, so the library is already loaded when the name
    // function is looked up in it.
    ProcessStatusLibrary()
        : library_(LoadLibraryA("psapi.dll")),
          moduleFileName_(LookupFunction<GetModuleFileNameExFunction>(library_.Get(), "GetModuleFileNameExA"))
    {
    }
    bool CanName() const { return moduleFileName_ != nullptr; }
    // Looked up at each call rather than kept, since only the psapi listing needs it;
    // ListProcessesPsapi treats a null result as the library or export being missing.
    EnumProcessesFunction EnumProcesses() const
    {
        return LookupFunction<EnumProcessesFunction>(library_.Get(), "EnumProcesses");
    }
    // A null module handle asks for the process's main image. Null when the library lacks the
    // function or the call returns zero characters; the zeroed MAX_PATH buffer keeps the result
    // terminated.
    std::optional<std::string> ImageOf(HANDLE process) const
    {
        char image[MAX_PATH] = {};
        if (!moduleFileName_ || moduleFileName_(process, nullptr, image, sizeof image) == 0)
            return std::nullopt;
        return std::string(image);
    }

private:
    LibraryHandle library_;
    GetModuleFileNameExFunction moduleFileName_;
};

} // namespace

std::optional<std::vector<ProcessImage>> ListProcessesToolhelp()
{
    const LibraryHandle kernel(LoadLibraryA("Kernel32.dll"));
    const auto createSnapshot = LookupFunction<CreateToolhelp32SnapshotFunction>(kernel.Get(), "CreateToolhelp32Snapshot");
    const auto first = LookupFunction<Process32Function>(kernel.Get(), "Process32First");
    if (!createSnapshot || !first)
        return std::nullopt;
    const SnapshotHandle snapshot(createSnapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot)
        return std::nullopt;

    const ProcessStatusLibrary psapi;
    std::vector<ProcessImage> processes;
    // dwSize must be set before the first call; the same entry is reused for every later call, so
    // it keeps that size.
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = first(snapshot.Get(), &entry); more;) {
        std::string image = entry.szExeFile;
        // A name with a backslash is already a full path and is kept; a bare name is replaced by
        // psapi's path only when the process opens and can be named, otherwise the bare name
        // stays.
        if (image.find('\\') == std::string::npos && psapi.CanName()) {
            const KernelHandle process(OpenProcess(QueryAccess, FALSE, entry.th32ProcessID));
            if (process)
                image = psapi.ImageOf(process.Get()).value_or(image);
        }
        processes.push_back({entry.th32ProcessID, image});
        // The loop ends when Process32Next is missing or reports no further entry; the entry from
        // Process32First is pushed before that, so a one-process snapshot still gives one item.
        const auto next = LookupFunction<Process32Function>(kernel.Get(), "Process32Next");
        more = next && next(snapshot.Get(), &entry);
    }
    return processes;
}

std::optional<std::vector<ProcessImage>> ListProcessesPsapi(bool enableDebugPrivilege)
{
    const ProcessStatusLibrary psapi;
    const EnumProcessesFunction enumProcesses = psapi.EnumProcesses();
    if (!enumProcesses)
        return std::nullopt;
    // EnumProcesses fills at most MaxListedProcesses ids and reports the bytes it wrote; for
    // example 400 bytes resize the vector to 100 ids.
    std::vector<DWORD> ids(MaxListedProcesses, 0);
    DWORD bytes = 0;
    if (!enumProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &bytes))
        return std::nullopt;
    ids.resize(bytes / sizeof(DWORD));
    // An empty listing, or a library that cannot name images, gives null rather than an empty
    // list.
    if (ids.empty() || !psapi.CanName())
        return std::nullopt;

    bool privilegeTried = false;
    std::vector<ProcessImage> processes;
    for (DWORD id : ids) {
        KernelHandle process(OpenProcess(QueryAccess, FALSE, id));
        // Only an access-denied failure leads to a retry. The privilege is requested once per
        // listing whether or not that succeeds, and each later refused process is still opened a
        // second time.
        if (!process && enableDebugPrivilege && GetLastError() == ERROR_ACCESS_DENIED) {
            if (!privilegeTried)
                EnableDebugPrivilege();
            privilegeTried = true;
            process.Reset(OpenProcess(QueryAccess, FALSE, id));
        }
        if (!process)
            continue;
        // A process whose image cannot be named is skipped, so the result may hold fewer items
        // than ids.
        if (const std::optional<std::string> image = psapi.ImageOf(process.Get()))
            processes.push_back({id, *image});
    }
    return processes;
}
