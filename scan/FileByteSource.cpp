/*
 * Win32 reading for the matcher: Open caches the length once, and each ReadAt seeks and reads,
 * succeeding only when every byte asked for arrived.
 */
#include "scan/FileByteSource.h"

bool FileByteSource::Open(const FileSystem& files, const std::string& path)
{
    file_.Reset(files.OpenForReading(path));
    if (!file_)
        return false;
    DWORD high = 0;
    SetLastError(NO_ERROR);
    const DWORD low = GetFileSize(file_.Get(), &high);
    // A length whose low half is all ones also returns INVALID_FILE_SIZE; only the
    // cleared-then-set error tells failure apart.
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) {
        file_.Reset();
        return false;
    }
    size_ = uint64_t{high} << 32 | low;
    return true;
}

bool FileByteSource::ReadAt(uint64_t offset, void* destination, size_t count)
{
    LONG high = static_cast<LONG>(offset >> 32);
    SetLastError(NO_ERROR);
    const DWORD low = SetFilePointer(file_.Get(), static_cast<LONG>(offset & 0xffffffffu), &high, FILE_BEGIN);
    if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR)
        return false;
    DWORD read = 0;
    return ReadFile(file_.Get(), destination, static_cast<DWORD>(count), &read, nullptr) && read == count;
}
