#include "system/AutostartMatch.h"

#include <algorithm>
#include <iterator>

namespace {

// Paths in the registry are 8-bit ANSI text; folding ASCII letters is all the
// case-insensitivity they need, and it does not depend on the C locale.
char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), LowerAscii);
    return text;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool EndsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A bare program name is found through the system folders, so it can only
// start a file lying directly in one of them. A 32-bit program's system
// folder on 64-bit Windows is SysWOW64.
bool IsSystemFolder(const std::string& folder, RegistryView view)
{
    const char* const systemFolder = view == RegistryView::ThirtyTwoBit ? "\\syswow64" : "\\system32";
    return EndsWith(folder, "\\system") || EndsWith(folder, systemFolder);
}

std::string BareProgramName(const std::string& command)
{
    const std::string first = command.substr(0, command.find_first_of(" \t"));
    std::string name;
    std::copy_if(first.begin(), first.end(), std::back_inserter(name), [](char c) { return c != '"'; });
    return name;
}

// The path must end where the command's program ends, so that c:\x\abc.exe
// does not claim c:\x\abc.exe.bak or c:\x\abc.exe2.
bool StartsWithPath(const std::string& command, const std::string& path)
{
    const size_t start = !command.empty() && command[0] == '"' ? 1 : 0;
    if (command.compare(start, path.size(), path) != 0)
        return false;
    const size_t after = start + path.size();
    if (after == command.size())
        return true;
    const char next = command[after];
    return IsBlank(next) || next == '"' || next == ',';
}

// Where the folder name starts and ends: after a backslash, before a
// backslash or the end.
size_t FindFolderName(const std::string& lowered, const std::string& name)
{
    for (size_t at = lowered.find(name); at != std::string::npos; at = lowered.find(name, at + 1)) {
        const size_t after = at + name.size();
        if (at > 0 && lowered[at - 1] == '\\' && (after == lowered.size() || lowered[after] == '\\'))
            return at;
    }
    return std::string::npos;
}

} // namespace

std::string ThirtyTwoBitViewPath(const std::string& path)
{
    const std::string name = "system32";
    const size_t at = FindFolderName(Lowered(path), name);
    if (at == std::string::npos)
        return path;
    return path.substr(0, at) + "SysWOW64" + path.substr(at + name.size());
}

AutostartMatch MatchAutostartValue(const std::string& storedText, const std::optional<std::string>& storedExpansion,
                                   const std::string& infectedPath, RegistryView view)
{
    const bool thirtyTwoBit = view == RegistryView::ThirtyTwoBit;
    const std::string text = thirtyTwoBit ? ThirtyTwoBitViewPath(storedText) : storedText;
    std::optional<std::string> expanded = storedExpansion;
    if (expanded && thirtyTwoBit)
        expanded = ThirtyTwoBitViewPath(*expanded);

    const std::string infected = Lowered(infectedPath);
    const size_t lastSlash = infected.rfind('\\');
    // Without a folder nothing says where the infected file is, so no value
    // can be shown to start it; deleting on a guess would break other programs.
    if (lastSlash == std::string::npos)
        return AutostartMatch::None;

    const std::string command = Lowered(text);
    const size_t firstSlash = command.find('\\');
    if (firstSlash == std::string::npos || firstSlash == 0) {
        const std::string name = infected.substr(lastSlash + 1);
        const bool matches = !name.empty() && BareProgramName(command) == name &&
                             IsSystemFolder(infected.substr(0, lastSlash), view);
        return matches ? AutostartMatch::Bare : AutostartMatch::None;
    }

    if (StartsWithPath(command, infected) || (expanded && StartsWithPath(Lowered(*expanded), infected)))
        return AutostartMatch::FullPath;
    return AutostartMatch::None;
}
