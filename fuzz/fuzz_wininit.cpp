// The text written to wininit.ini for hostile old text. The input is
//   target NUL source NUL existing
// and the new text is made both from `existing` and with no file at all.
// Whatever the old text, the new one must be the old one with exactly one
// piece inserted, every old byte kept in order; the piece is either
//  - the entry alone, at the start of the first line beginning with '['
//    after the first line that opens the [rename] section; or, when there
//    is no such line,
//  - at the end: a line break when the old last line has none, a [rename]
//    header when no line opens the section, then the entry.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz/FuzzInput.h"
#include "scan/WininitText.h"

namespace {

const std::string LineEnd = "\r\n";
const std::string SectionName = "[rename]";
const std::string SectionLine = SectionName + LineEnd;

// The first eight characters of the line at `start` are "[rename]", ASCII
// letters in any case.
bool OpensRenameSection(const std::string& text, size_t start)
{
    if (text.size() - start < SectionName.size())
        return false;
    for (size_t i = 0; i < SectionName.size(); ++i) {
        char c = text[start + i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != SectionName[i])
            return false;
    }
    return true;
}

// Where the line after the one at `start` starts; the text's size for none.
size_t NextLine(const std::string& text, size_t start)
{
    const size_t newline = text.find('\n', start);
    return newline == std::string::npos ? text.size() : newline + 1;
}

size_t FirstRenameHeader(const std::string& text)
{
    for (size_t start = 0; start < text.size(); start = NextLine(text, start)) {
        if (OpensRenameSection(text, start))
            return start;
    }
    return std::string::npos;
}

// Whether a line starting after the line at `header` and before `end`
// begins with '['.
bool SectionHeaderBetween(const std::string& text, size_t header, size_t end)
{
    for (size_t start = NextLine(text, header); start < end; start = NextLine(text, start)) {
        if (text[start] == '[')
            return true;
    }
    return false;
}

size_t CommonPrefix(const std::string& a, const std::string& b)
{
    const size_t length = std::min(a.size(), b.size());
    return static_cast<size_t>(std::mismatch(a.begin(), a.begin() + static_cast<ptrdiff_t>(length), b.begin()).first -
                               a.begin());
}

size_t CommonSuffix(const std::string& a, const std::string& b)
{
    const size_t length = std::min(a.size(), b.size());
    return static_cast<size_t>(
        std::mismatch(a.rbegin(), a.rbegin() + static_cast<ptrdiff_t>(length), b.rbegin()).first - a.rbegin());
}

bool InsertedInside(const std::string& existing, const std::string& entry, const std::string& added)
{
    const size_t header = FirstRenameHeader(existing);
    if (header == std::string::npos || added.size() != existing.size() + entry.size())
        return false;
    // Bytes in front of the entry agree with the old text from its start,
    // bytes behind it with the old text from its end; only places that both
    // allow are candidates.
    const size_t suffix = CommonSuffix(added, existing);
    const size_t first = existing.size() > suffix ? existing.size() - suffix : 0;
    const size_t last = std::min(CommonPrefix(added, existing), existing.size() - 1);
    for (size_t at = std::max(first, header + 1); at <= last; ++at) {
        const bool lineStart = existing[at - 1] == '\n';
        if (lineStart && existing[at] == '[' && added.compare(at, entry.size(), entry) == 0)
            return !SectionHeaderBetween(existing, header, at);
    }
    return false;
}

bool AppendedAtEnd(const std::string& existing, const std::string& entry, const std::string& added)
{
    const bool openLastLine = !existing.empty() && existing.back() != '\n';
    const size_t header = FirstRenameHeader(existing);
    if (header != std::string::npos && SectionHeaderBetween(existing, header, existing.size()))
        return false;
    return added == existing + (openLastLine ? LineEnd : "") + (header == std::string::npos ? SectionLine : "") +
                        entry;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    InputParts parts(data, size);
    const std::string target = parts.TakeText();
    const std::string source = parts.TakeText();
    const std::string existing = parts.Rest();
    const std::string entry = target + "=" + source + LineEnd;

    Require(AddWininitRenameText(std::nullopt, target, source) == SectionLine + entry);
    const std::string added = AddWininitRenameText(existing, target, source);
    Require(AppendedAtEnd(existing, entry, added) || InsertedInside(existing, entry, added));
    return 0;
}
