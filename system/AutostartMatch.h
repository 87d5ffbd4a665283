#pragma once
// Which autostart values start an infected file. Portable: the values come
// in as text.

#include <optional>
#include <string>

enum class AutostartMatch {
    None,
    Bare,     // a bare program name, found through the system folders
    FullPath, // the infected file's own path
};

// Whether the autostart command `text` (as stored; `expanded` is the same
// with environment strings expanded, null when that failed) starts the file
// `infectedPath`. Case is ignored throughout.
//  - A bare value (no backslash, or one at its very start) matches when its
//    program name (the text up to the first blank, quotes stripped) is the
//    infected file's name, and only when the infected file lies directly in
//    a folder named "system" or "system32", where a bare name finds it.
//  - Any other value matches when it, or its expansion, begins with the
//    infected path (a leading double quote skipped) and the path is followed
//    by the end, a blank, a double quote or a comma: c:\x\abc.exe does not
//    start c:\x\abc.exe.bak.
AutostartMatch MatchAutostartValue(const std::string& text, const std::optional<std::string>& expanded,
                                   const std::string& infectedPath);
