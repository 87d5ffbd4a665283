#pragma once
// Which autostart values start an infected file. Portable: the values come
// in as text.

#include <optional>
#include <string>

// The view of the registry a value was read from. A 32-bit program on
// 64-bit Windows has its own view (below Wow6432Node), and for it the system
// folder System32 is the 32-bit SysWOW64.
enum class RegistryView {
    Native,      // the only view of a 32-bit system, or 64-bit Windows' own
    ThirtyTwoBit // the 32-bit view of 64-bit Windows
};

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
// In the 32-bit view a value names what a 32-bit program sees: its first
// folder named System32 is SysWOW64, and a bare name is found in SysWOW64
// (or in "system"), not in System32.
AutostartMatch MatchAutostartValue(const std::string& text, const std::optional<std::string>& expanded,
                                   const std::string& infectedPath, RegistryView view = RegistryView::Native);

// The path as the 64-bit system names it, for a path a 32-bit program
// sees: its first folder named System32 (case ignored) becomes SysWOW64.
// Other paths come back as they are.
std::string ThirtyTwoBitViewPath(const std::string& path);
