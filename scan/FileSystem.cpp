/*
 * Each call picks the ANSI or wide Win32 function by wide_, which is set from the OS family. On
 * the wide path, scan paths are widened from UTF-8, and the names found are narrowed back to
 * UTF-8, so callers hold one encoding throughout. Every call that passes a path to the system
 * turns file-system redirection off, through a scoped object, for that call alone.
 */
#include "scan/FileSystem.h"

#include <vector>

#include "system/SystemFunction.h"
#include "system/WideText.h"
#include "system/WindowsVersion.h"
#include "system/Wow64.h"

namespace {

// Joins the two 32-bit halves of the entry's length: high 1 and low 5 give 4294967301.
template <typename FindData>
void Fill(const FindData& data, std::string name, FoundEntry& entry)
{
    entry.Name = std::move(name);
    entry.Attributes = data.dwFileAttributes;
    entry.Size = uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow;
}

// With write sharing in the mask, a file that another program holds open for writing can still be
// opened and read.
constexpr DWORD ReadSharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

} // namespace

FileSystem::FileSystem() : wide_(GetOsFamily() == OsFamilyNT) {}

std::wstring FileSystem::Widen(const std::string& path) const
{
    return ToWide(path, CP_UTF8);
}

std::string FileSystem::Display(const std::string& path) const
{
    // Pure ASCII text is the same in UTF-8 and ANSI, so it is returned as is; only other text is
    // widened from UTF-8 and narrowed to the ANSI code page.
    return wide_ && !IsAscii(path) ? FromWide(Widen(path), CP_ACP) : path;
}

std::string FileSystem::FromAnsi(const std::string& ansi) const
{
    // The reverse of Display: ANSI text goes through UTF-16 into UTF-8, again only when wide and
    // not plain ASCII.
    return wide_ && !IsAscii(ansi) ? FromWide(ToWide(ansi, CP_ACP), CP_UTF8) : ansi;
}

HANDLE FileSystem::FindFirst(const std::string& pattern, FoundEntry& entry) const
{
    const FileRedirectionOff realNames;
    if (!wide_) {
        WIN32_FIND_DATAA data;
        const HANDLE find = FindFirstFileA(pattern.c_str(), &data);
        if (find != INVALID_HANDLE_VALUE)
            Fill(data, data.cFileName, entry);
        return find;
    }
    WIN32_FIND_DATAW data;
    const HANDLE find = FindFirstFileW(Widen(pattern).c_str(), &data);
    if (find != INVALID_HANDLE_VALUE)
        Fill(data, FromWide(data.cFileName, CP_UTF8), entry);
    return find;
}

bool FileSystem::FindNext(HANDLE find, FoundEntry& entry) const
{
    if (!wide_) {
        WIN32_FIND_DATAA data;
        if (!FindNextFileA(find, &data))
            return false;
        Fill(data, data.cFileName, entry);
        return true;
    }
    WIN32_FIND_DATAW data;
    if (!FindNextFileW(find, &data))
        return false;
    Fill(data, FromWide(data.cFileName, CP_UTF8), entry);
    return true;
}

HANDLE FileSystem::OpenForReading(const std::string& path) const
{
    const FileRedirectionOff realNames;
    // The 9x family refuses the delete-sharing flag, so it is left out.
    if (!wide_)
        return CreateFileA(path.c_str(), GENERIC_READ, ReadSharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    return CreateFileW(Widen(path).c_str(), GENERIC_READ, ReadSharing, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

DWORD FileSystem::Attributes(const std::string& path) const
{
    const FileRedirectionOff realNames;
    // A missing file yields INVALID_FILE_ATTRIBUTES from either function, which callers use as
    // their test for existence.
    return wide_ ? GetFileAttributesW(Widen(path).c_str()) : GetFileAttributesA(path.c_str());
}

bool FileSystem::SetAttributes(const std::string& path, DWORD attributes) const
{
    const FileRedirectionOff realNames;
    return (wide_ ? SetFileAttributesW(Widen(path).c_str(), attributes)
                  : SetFileAttributesA(path.c_str(), attributes)) != FALSE;
}

bool FileSystem::Delete(const std::string& path) const
{
    const FileRedirectionOff realNames;
    return (wide_ ? DeleteFileW(Widen(path).c_str()) : DeleteFileA(path.c_str())) != FALSE;
}

bool FileSystem::DeleteAtRestart(const std::string& path) const
{
    // Looked up at run time: not every Kernel32 has it.
    using MoveFileExFunction = BOOL(WINAPI*)(LPCWSTR, LPCWSTR, DWORD);
    const auto moveFileEx = LookupFunction<MoveFileExFunction>(GetModuleHandleA("kernel32.dll"), "MoveFileExW");
    if (!wide_ || !moveFileEx)
        return false;
    const FileRedirectionOff realNames;
    // A null target together with the delay flag asks for deletion at restart rather than a move.
    return moveFileEx(Widen(path).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
}

bool FileSystem::Move(const std::string& from, const std::string& to) const
{
    const FileRedirectionOff realNames;
    return (wide_ ? MoveFileW(Widen(from).c_str(), Widen(to).c_str()) : MoveFileA(from.c_str(), to.c_str())) !=
           FALSE;
}
