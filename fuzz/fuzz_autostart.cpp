// The autostart matcher over hostile registry text. The input is
//   text NUL expanded NUL infectedPath
// and the value is matched both with and without its expansion, and again
// with every ASCII letter's case changed, since case is ignored throughout.
// In the 32-bit view of 64-bit Windows the value is matched as if its
// System32 folder were SysWOW64, and by the same rules otherwise.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz/FuzzInput.h"
#include "system/AutostartMatch.h"

namespace {

std::string WithCase(std::string text, bool upper)
{
    for (char& c : text) {
        if (upper && c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (!upper && c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

bool EndsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// A path matched by a bare name lies directly in a system folder.
bool InSystemFolder(const std::string& path, const char* systemFolder)
{
    const std::string lowered = WithCase(path, false);
    const size_t slash = lowered.rfind('\\');
    const std::string folder = lowered.substr(0, slash);
    return slash != std::string::npos && (EndsWith(folder, "\\system") || EndsWith(folder, systemFolder));
}

// A value matched by its full path starts with it, after a leading quote.
bool StartsWithPath(const std::string& command, const std::string& path)
{
    const std::string lowered = WithCase(command, false);
    const size_t start = !lowered.empty() && lowered[0] == '"' ? 1 : 0;
    return lowered.compare(start, path.size(), WithCase(path, false)) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    InputParts parts(data, size);
    const std::string text = parts.TakeText();
    const std::string expanded = parts.TakeText();
    const std::string path = parts.Rest();

    const AutostartMatch stored = MatchAutostartValue(text, std::nullopt, path);
    const AutostartMatch either = MatchAutostartValue(text, expanded, path);
    // The expansion is only a second chance for the full path.
    Require(either == stored || (stored == AutostartMatch::None && either == AutostartMatch::FullPath));
    Require(MatchAutostartValue(WithCase(text, true), WithCase(expanded, true), WithCase(path, false)) == either);
    Require(MatchAutostartValue(WithCase(text, false), WithCase(expanded, false), WithCase(path, true)) == either);

    if (either != AutostartMatch::None)
        Require(path.find('\\') != std::string::npos);
    if (either == AutostartMatch::Bare)
        Require(InSystemFolder(path, "\\system32"));
    if (either == AutostartMatch::FullPath)
        Require(StartsWithPath(text, path) || StartsWithPath(expanded, path));

    constexpr RegistryView ThirtyTwoBit = RegistryView::ThirtyTwoBit;
    const std::string viewText = ThirtyTwoBitViewPath(text);
    const std::string viewExpanded = ThirtyTwoBitViewPath(expanded);
    Require(viewText.size() == text.size());
    const AutostartMatch inView = MatchAutostartValue(text, expanded, path, ThirtyTwoBit);
    Require(MatchAutostartValue(WithCase(text, true), WithCase(expanded, true), WithCase(path, false),
                                ThirtyTwoBit) == inView);
    // A full path in the view is the renamed value's full path natively.
    if (inView == AutostartMatch::FullPath || MatchAutostartValue(viewText, viewExpanded, path) == AutostartMatch::FullPath)
        Require(MatchAutostartValue(viewText, viewExpanded, path) == inView);
    if (inView == AutostartMatch::Bare)
        Require(InSystemFolder(path, "\\syswow64"));
    return 0;
}
