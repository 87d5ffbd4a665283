/*
 * Turns paths below a mounted installation into the Windows paths they have while it runs, expands
 * %NAME% strings from the installation's own values, resolves a service's ImagePath against the
 * Windows folder, and maps an offline hive's key to its live registry key and view. The functions
 * share no state and work on their arguments alone.
 */
#include "rescue/OfflinePaths.h"

#include <strings.h>

namespace {

// The longest path the Windows program's buffers hold.
constexpr size_t MaxWindowsPath = 260;

// Only the prefix's length is compared, without regard to case, so a text shorter than the prefix
// never matches.
bool StartsWithNoCase(const std::string& text, const std::string& prefix)
{
    return text.size() >= prefix.size() && strncasecmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

} // namespace

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    // A slash at index 0 gives "/" rather than an empty folder, so "/x" lies in "/".
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::optional<std::string> WindowsPathOf(const std::string& root, char drive, const std::string& path)
{
    std::string base = root;
    // A lone "/" is kept, so "/mnt/c/" and "/mnt/c" give the same result.
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    std::string rest;
    if (path == base) {
        rest = "";
    } else if (base == "/" && !path.empty() && path[0] == '/') {
        rest = path.substr(1);
    } else if (path.size() > base.size() && path.compare(0, base.size(), base) == 0 && path[base.size()] == '/') {
        rest = path.substr(base.size() + 1);
    } else {
        return std::nullopt;
    }
    std::string windows = std::string(1, drive) + ":\\";
    for (char c : rest) {
        // A doubled separator names no folder.
        if (c == '/') {
            if (windows.back() != '\\')
                windows += '\\';
        } else {
            windows += c;
        }
    }
    return windows;
}

std::optional<std::string> ExpandOffline(const std::string& text, const OfflineVariables& variables)
{
    std::string expanded;
    size_t at = 0;
    while (at < text.size()) {
        const size_t open = text.find('%', at);
        const size_t close = open == std::string::npos ? std::string::npos : text.find('%', open + 1);
        // A missing or unmatched '%' copies the rest as it stands.
        if (close == std::string::npos) {
            expanded += text.substr(at);
            break;
        }
        expanded += text.substr(at, open - at);
        const std::string name = text.substr(open + 1, close - open - 1);
        const std::pair<std::string, std::string>* found = nullptr;
        // The loop does not stop, so the last matching entry wins; "%%" names nothing and stays.
        for (const auto& variable : variables) {
            if (!name.empty() && strcasecmp(variable.first.c_str(), name.c_str()) == 0)
                found = &variable;
        }
        if (found) {
            expanded += found->second;
            at = close + 1;
        } else {
            // The closing '%' may open the next name.
            expanded += text.substr(open, close - open);
            at = close;
        }
    }
    if (expanded.size() > MaxWindowsPath)
        return std::nullopt;
    return expanded;
}

std::string ResolveImagePath(const std::string& imagePath, const std::string& systemRoot)
{
    // "\SystemRoot\system32\x.sys" with "C:\Windows" gives "C:\Windows\system32\x.sys"; the
    // backslash after the name is kept.
    if (StartsWithNoCase(imagePath, "\\SystemRoot\\"))
        return systemRoot + imagePath.substr(std::string("\\SystemRoot").size());
    if (StartsWithNoCase(imagePath, "\\??\\"))
        return imagePath.substr(4);
    // "system32\drivers\x.sys" counts as relative; a bare "x.exe", a quoted path or "C:\..." does
    // not.
    const bool relative = !imagePath.empty() && imagePath[0] != '\\' && imagePath[0] != '"' &&
                          imagePath[0] != '%' && imagePath.find('\\') != std::string::npos &&
                          (imagePath.size() < 2 || imagePath[1] != ':');
    if (relative)
        return systemRoot + "\\" + imagePath;
    return imagePath;
}

LiveRegistryKey LiveKeyOf(const std::string& root, const std::string& hiveKey, const std::string& keyPath,
                          bool sixtyFourBit)
{
    LiveRegistryKey live{root, hiveKey, QuarantineView::Only};
    std::string path = keyPath;
    // On a 32-bit installation the view stays Only and the path unchanged.
    if (sixtyFourBit) {
        live.View = QuarantineView::SixtyFourBit;
        // What the 32-bit view redirects: the whole of the machine's
        // SOFTWARE, a user's Software key.
        std::optional<std::string> redirected;
        if (root == "HKU")
            redirected = "Software\\";
        else if (strcasecmp(hiveKey.c_str(), "SOFTWARE") == 0)
            redirected = "";
        const std::string wow = redirected.value_or("") + "Wow6432Node\\";
        // "Software\Wow6432Node\Run" in a user's hive becomes "Software\Run" in the 32-bit view;
        // SYSTEM has no redirected prefix, so its keys stay native.
        if (redirected && StartsWithNoCase(path, wow)) {
            path = path.substr(0, redirected->size()) + path.substr(wow.size());
            live.View = QuarantineView::ThirtyTwoBit;
        }
    }
    // An unknown SID leaves the key as the path alone.
    if (live.Key.empty())
        live.Key = path;
    else if (!path.empty())
        live.Key += "\\" + path;
    return live;
}
