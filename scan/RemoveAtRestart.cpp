#include "scan/RemoveAtRestart.h"

#include <windows.h>

#include <optional>
#include <vector>

#include "scan/WininitText.h"
#include "system/UniqueHandle.h"
#include "system/WindowsVersion.h"

namespace {

// wininit.ini is a few lines; a larger file is not one we rewrite.
constexpr DWORD MaxWininitSize = 1024 * 1024;
constexpr UINT WindowsFolderBufferSize = 350;

std::string WindowsFolder()
{
    char folder[WindowsFolderBufferSize];
    const UINT length = GetWindowsDirectoryA(folder, sizeof folder);
    return length == 0 || length >= sizeof folder ? std::string() : std::string(folder, length);
}

std::optional<std::string> ReadWholeFile(const std::string& path)
{
    const FileHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return std::nullopt;
    const DWORD size = GetFileSize(file.Get(), nullptr);
    if (size == INVALID_FILE_SIZE || size > MaxWininitSize)
        return std::nullopt;
    std::string text(size, '\0');
    DWORD read = 0;
    if (size > 0 && (!ReadFile(file.Get(), &text[0], size, &read, nullptr) || read != size))
        return std::nullopt;
    return text;
}

bool WriteWholeFile(const std::string& path, const std::string& text)
{
    const FileHandle file(
        CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return false;
    DWORD written = 0;
    return text.empty() ||
           (WriteFile(file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
            written == text.size());
}

} // namespace

bool AddWininitRename(const std::string& target, const std::string& source)
{
    const std::string folder = WindowsFolder();
    if (folder.empty())
        return false;
    const std::string path = folder + "\\wininit.ini";
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES)
        return WriteWholeFile(path, AddWininitRenameText(std::nullopt, target, source));

    // The copy in the temporary folder stays there: the old text survives a
    // rewrite that fails half way.
    char temporary[MAX_PATH];
    const DWORD length = GetTempPathA(sizeof temporary, temporary);
    if (length == 0 || length >= sizeof temporary)
        return false;
    const std::string copy = std::string(temporary, length) + "wininit.ini";
    if (!CopyFileA(path.c_str(), copy.c_str(), FALSE))
        return false;
    const std::optional<std::string> existing = ReadWholeFile(path);
    if (!existing)
        return false;
    return WriteWholeFile(path, AddWininitRenameText(existing, target, source));
}

int ScheduleDeleteAtRestart(const FileSystem& files, const std::string& path)
{
    switch (GetOsFamily()) {
    case OsFamilyNT:
        return files.DeleteAtRestart(path) ? 1 : 0;
    case OsFamily9x: {
        char shortPath[MAX_PATH];
        const DWORD length = GetShortPathNameA(path.c_str(), shortPath, sizeof shortPath);
        if (length == 0 || length >= sizeof shortPath)
            return 0;
        return AddWininitRename("NUL", std::string(shortPath, length)) ? 1 : 0;
    }
    default:
        return 0;
    }
}
