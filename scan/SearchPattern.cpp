/*
 * Forms entry paths and subfolder patterns from a search pattern, keeping each within
 * MaxPathLength, and recognises drive roots and Program Files folders for the walk.
 */
#include "scan/SearchPattern.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr const char* AllEntries = "\\*.*";

} // namespace

PathForm FormEntryPath(const std::string& pattern, const std::string& name, std::string& path)
{
    const size_t dot = pattern.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return PathForm::NoDot;
    // dot - 1 is the '*' in front of ".*", so the folder part keeps its '\': for "C:\*.*" the dot
    // is at 4, folderLength is 3, and the path is "C:\" plus the name.
    const size_t folderLength = dot - 1;
    if (folderLength + name.size() > MaxPathLength)
        return PathForm::TooLong;
    path.assign(pattern, 0, folderLength).append(name);
    return PathForm::Formed;
}

PathForm FormSubfolderPattern(const std::string& pattern, const std::string& name,
                              std::string& subfolderPattern)
{
    std::string folder;
    const PathForm form = FormEntryPath(pattern, name, folder);
    if (form != PathForm::Formed)
        return form;
    // The 4 is the length of "\*.*" added to the folder.
    if (folder.size() + 4 > MaxPathLength)
        return PathForm::TooLong;
    subfolderPattern = folder + AllEntries;
    return PathForm::Formed;
}

bool IsDriveRootPattern(const std::string& pattern)
{
    // Any pattern of at most 6 characters counts as a root, and "C:\*.*" is exactly 6.
    return pattern.size() <= 6;
}

std::string ProgramFilesFolder(const std::string& driveRootPattern)
{
    const size_t colon = driveRootPattern.find(':');
    // Without a colon the result is just "\Program Files".
    return driveRootPattern.substr(0, colon == std::string::npos ? 0 : colon + 1) + "\\Program Files";
}

bool EntersProgramFiles(const std::string& pattern)
{
    static constexpr char Folder[] = "\\program files\\";
    // Only the pattern's characters are lowered, since Folder is already written in lower case.
    const auto found = std::search(pattern.begin(), pattern.end(), Folder, Folder + sizeof Folder - 1,
                                   [](char a, char b) {
                                       return std::tolower(static_cast<unsigned char>(a)) == b;
                                   });
    return found != pattern.end();
}
