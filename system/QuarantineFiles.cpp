/*
 * Handles the quarantine's files on disk: listing, sizing and removing run folders, writing and
 * reading a run's index, and opening scanned files by ANSI or UTF-8 wide path. The index is
 * written under a temporary name, flushed, then renamed over the real one. Reading falls back to
 * the temporary name when the real index cannot be read, so a replacement interrupted between the
 * delete and the move on the 9x family still leaves a readable index. IndexPath and ScanPath
 * convert between the scan's path form and the UTF-8 form the index stores.
 */
#include "system/QuarantineFiles.h"

#include <algorithm>

#include "system/QuarantineNames.h"
#include "system/SystemFunction.h"
#include "system/WideText.h"

namespace {

// Every file or folder name in `folder` but "." and "..", with whether it is
// a folder.
std::vector<std::pair<std::string, bool>> ListFolder(const std::string& folder)
{
    std::vector<std::pair<std::string, bool>> names;
    WIN32_FIND_DATAA data;
    // A folder that cannot be opened gives an empty list, just as an empty folder does.
    FindHandle find(FindFirstFileA((folder + "\\*").c_str(), &data));
    if (!find)
        return names;
    do {
        const std::string name = data.cFileName;
        if (name != "." && name != "..")
            names.emplace_back(name, (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
    } while (FindNextFileA(find.Get(), &data));
    return names;
}

std::optional<std::string> ReadText(const std::string& path)
{
    FileHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return std::nullopt;
    std::string text;
    char buffer[16384];
    DWORD got = 0;
    // Reading stops when ReadFile fails or returns zero bytes at the end of the file; a failure
    // midway returns what was read so far rather than null.
    while (ReadFile(file.Get(), buffer, sizeof buffer, &got, nullptr) && got != 0)
        text.append(buffer, got);
    return text;
}

// Renames `from` over `to`. NT replaces in one step; the 9x family has no
// such call, so the old file goes first, and a reader that then finds only
// the temporary name reads that.
bool Replace(const std::string& from, const std::string& to)
{
    using MoveFileExFunction = BOOL(WINAPI*)(LPCSTR, LPCSTR, DWORD);
    // When MoveFileExA is missing or fails, the delete-then-move path below is taken instead.
    const auto moveFileEx = LookupFunction<MoveFileExFunction>(GetModuleHandleA("kernel32.dll"), "MoveFileExA");
    if (moveFileEx && moveFileEx(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    // A target that does not exist yet is not a failure, so a run's first index can be written
    // this way.
    if (!DeleteFileA(to.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
        return false;
    return MoveFileA(from.c_str(), to.c_str()) != FALSE;
}

} // namespace

std::vector<std::string> ListQuarantineRunIds(const std::string& folder)
{
    std::vector<std::string> ids;
    for (const auto& [name, isFolder] : ListFolder(folder)) {
        if (isFolder && IsQuarantineRunId(name))
            ids.push_back(name);
    }
    // Sorted by name, since FindFirstFileA returns names in whatever order the file system keeps.
    std::sort(ids.begin(), ids.end());
    return ids;
}

uint64_t QuarantineRunBytes(const std::string& runFolder)
{
    uint64_t total = 0;
    WIN32_FIND_DATAA data;
    FindHandle find(FindFirstFileA((runFolder + "\\*").c_str(), &data));
    if (!find)
        return 0;
    do {
        // Folders inside the run are not counted. The size joins the high and low 32-bit halves,
        // so high 1 and low 0 make 4294967296 bytes.
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            total += uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow;
    } while (FindNextFileA(find.Get(), &data));
    return total;
}

bool RemoveQuarantineRun(const std::string& runFolder)
{
    for (const auto& [name, isFolder] : ListFolder(runFolder)) {
        if (!isFolder) {
            const std::string path = runFolder + "\\" + name;
            // Clearing the attributes first lets read-only copies be deleted. Neither call is
            // checked, because a file left behind makes RemoveDirectoryA fail and so makes the
            // result false.
            SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileA(path.c_str());
        }
    }
    return RemoveDirectoryA(runFolder.c_str()) != FALSE;
}

bool WriteQuarantineIndexFile(const std::string& runFolder, const QuarantineRun& run,
                              SECURITY_ATTRIBUTES* security)
{
    const std::string text = WriteQuarantineIndex(run);
    const std::string temporary = runFolder + "\\" + QuarantineIndexTemporaryName;
    {
        // Share mode 0 keeps other readers off the half-written file; CREATE_ALWAYS overwrites a
        // temporary left by an earlier attempt.
        FileHandle file(CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, security, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file)
            return false;
        if (!WriteAll(file.Get(), text.data(), text.size()) || !FlushFileBuffers(file.Get())) {
            // The handle is closed before the delete, which an open handle without delete sharing
            // would refuse.
            file.Reset();
            DeleteFileA(temporary.c_str());
            return false;
        }
    }
    // The handle was closed at the end of the block above, before this rename.
    return Replace(temporary, runFolder + "\\" + QuarantineIndexName);
}

std::optional<QuarantineIndexReading> ReadQuarantineIndexFile(const std::string& runFolder)
{
    std::optional<std::string> text = ReadText(runFolder + "\\" + QuarantineIndexName);
    if (!text)
        text = ReadText(runFolder + "\\" + QuarantineIndexTemporaryName);
    if (!text)
        return std::nullopt;
    return ReadQuarantineIndex(*text);
}

FileHandle OpenToRead(const std::string& path, bool wide)
{
    // The 9x family refuses the delete-sharing flag.
    if (!wide)
        return FileHandle(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    // The UTF-8 path is widened for CreateFileW; FILE_SHARE_DELETE lets others rename or delete
    // the file while it is being read.
    return FileHandle(CreateFileW(ToWide(path, CP_UTF8).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
}

FileHandle CreateToWrite(const std::string& path, bool wide)
{
    // CREATE_NEW: a file that appeared meanwhile is never written over.
    if (!wide)
        return FileHandle(
            CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    return FileHandle(CreateFileW(ToWide(path, CP_UTF8).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool PathExists(const std::string& path, bool wide)
{
    const DWORD attributes =
        wide ? GetFileAttributesW(ToWide(path, CP_UTF8).c_str()) : GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES;
}

std::string IndexPath(const std::string& path, bool wide)
{
    // With the wide functions the scan's path is already UTF-8; otherwise it is ANSI and goes
    // through UTF-16 to become UTF-8.
    return wide ? path : FromWide(ToWide(path, CP_ACP), CP_UTF8);
}

std::string ScanPath(const std::string& indexPath, bool wide)
{
    return wide ? indexPath : FromWide(ToWide(indexPath, CP_UTF8), CP_ACP);
}

bool WriteAll(HANDLE file, const void* bytes, size_t count)
{
    const auto* at = static_cast<const char*>(bytes);
    while (count != 0) {
        // Each write is capped at 1 MiB. A short write advances by what was written and the loop
        // asks again, while a zero-byte write counts as failure so the loop cannot spin.
        const DWORD piece = static_cast<DWORD>(std::min<size_t>(count, 1u << 20));
        DWORD written = 0;
        if (!WriteFile(file, at, piece, &written, nullptr) || written == 0)
            return false;
        at += written;
        count -= written;
    }
    return true;
}
