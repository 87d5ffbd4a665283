/*
 * Builds the texts the scan writes to its result list: one line per file outcome and two registry
 * lines, each with path or "System Registry" and the detection name five blanks apart. RenamedPath
 * works out the new name for a file to be renamed.
 */
#include "scan/ResultLines.h"

std::string ResultLineText(Outcome outcome, const std::string& path, const std::string& detectionName)
{
    const char* ending = "";
    switch (outcome) {
    case Outcome::Removed:
        ending = " removed";
        break;
    case Outcome::UnableToRemove:
        ending = " Unable to remove";
        break;
    case Outcome::Renamed:
        ending = " renamed";
        break;
    case Outcome::RenameFailed:
        ending = " Rename failed";
        break;
    case Outcome::LeftBySetting:
        ending = " not disinfected as per user's selection";
        break;
    case Outcome::MailLeftBySetting:
        ending = " Not Disinfected As Per User's Selection";
        break;
    case Outcome::MailRemoveFailed:
        ending = " Remove failed";
        break;
    }
    // For example, path "C:\a.exe", name "W32/X" and Outcome::Removed give "C:\a.exe     W32/X
    // removed"; an Outcome value outside the switch leaves the ending empty.
    return path + "     " + detectionName + ending;
}

std::string RegistryLineText(const std::string& detectionName)
{
    return "System Registry     " + detectionName + " removed";
}

std::string RegistryReportLineText(const std::string& detectionName)
{
    return "System Registry     " + detectionName + " would be removed";
}

std::optional<std::string> RenamedPath(const std::string& path, bool utf8)
{
    // Only the file name's dot counts: one in a folder name would move the
    // file into another folder.
    const size_t nameStart = path.rfind('\\') == std::string::npos ? 0 : path.rfind('\\') + 1;
    const size_t dot = path.rfind('.');
    // Null when there is no dot, the last dot lies in a folder name (as in "C:\v1.2\setup"), or
    // the dot is the path's last character.
    if (dot == std::string::npos || dot < nameStart || dot + 1 >= path.size())
        return std::nullopt;
    size_t length = 1;
    // A byte of 0xC0 or above leads a multi-byte UTF-8 character, and each following byte of the
    // form 10xxxxxx belongs to it: "a.é" (C3 A9) gives a length of 2 and becomes "a.V".
    if (utf8 && static_cast<unsigned char>(path[dot + 1]) >= 0xC0) {
        while (dot + 1 + length < path.size() && (static_cast<unsigned char>(path[dot + 1 + length]) & 0xC0) == 0x80)
            ++length;
    }
    std::string renamed = path;
    renamed.replace(dot + 1, length, "V");
    return renamed;
}
