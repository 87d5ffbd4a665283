#include "scan/WininitText.h"

#include <cctype>

namespace {

constexpr char LineEnd[] = "\r\n";
constexpr char SectionName[] = "[rename]";
constexpr size_t SectionNameLength = sizeof SectionName - 1;

// Only the first characters count, so a header followed by a comment or by
// trailing blanks still opens the section, as it does for the system.
bool OpensRenameSection(const std::string& text, size_t start, size_t end)
{
    if (end - start < SectionNameLength)
        return false;
    for (size_t i = 0; i < SectionNameLength; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[start + i])) != SectionName[i])
            return false;
    }
    return true;
}

} // namespace

std::string AddWininitRenameText(const std::optional<std::string>& existing, const std::string& target,
                                 const std::string& source)
{
    const std::string entry = target + "=" + source + LineEnd;
    const std::string sectionLine = std::string(SectionName) + LineEnd;
    if (!existing)
        return sectionLine + entry;

    const std::string& text = *existing;
    std::string result;
    result.reserve(text.size() + sectionLine.size() + entry.size() + 2);
    bool inSection = false;
    bool written = false;
    size_t start = 0;
    while (start < text.size()) {
        const size_t newline = text.find('\n', start);
        const size_t end = newline == std::string::npos ? text.size() : newline + 1;
        if (!written && text[start] == '[') {
            if (inSection) {
                result += entry;
                written = true;
            } else if (OpensRenameSection(text, start, end)) {
                inSection = true;
            }
        }
        result.append(text, start, end - start);
        start = end;
    }
    if (written)
        return result;

    // An unterminated last line would otherwise swallow the added line.
    if (!text.empty() && text.back() != '\n')
        result += LineEnd;
    if (!inSection)
        result += sectionLine;
    return result + entry;
}
