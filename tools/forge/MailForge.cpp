#include "tools/forge/MailForge.h"

#include <algorithm>
#include <cstdint>

#include "engine/EncodedMail.h"

namespace {

constexpr char BeginLine[] = "begin 644 attachment.dat\r\n";
constexpr char EndLine[] = "end\r\n";
constexpr char LineEnd[] = "\r\n";
constexpr size_t LineEndLength = sizeof LineEnd - 1;

// A full line: its length character and 60 encoded characters.
constexpr size_t FullLineCharacters = 61;
constexpr size_t FullLineBytes = FullLineCharacters + LineEndLength;
constexpr size_t ShortestLineBytes = 1 + LineEndLength;

// The pattern lines: a full line's length character and some encoded text,
// then the pattern's first part with a blank after InnerBlankAfter bytes; the
// second line is indented and ends in more encoded text.
constexpr size_t LeadCharacters = 10;
constexpr size_t InnerBlankAfter = 30;
constexpr size_t FirstLinePatternBytes = 50;
constexpr char SecondLineIndent[] = "  ";
constexpr size_t TrailCharacters = 8;
static_assert(1 + LeadCharacters + FirstLinePatternBytes == FullLineCharacters);

constexpr size_t FirstPatternLineBytes = 1 + LeadCharacters + FirstLinePatternBytes + 1 + LineEndLength;
constexpr size_t SecondPatternLineBytes =
    sizeof SecondLineIndent - 1 + MailPatternLength - FirstLinePatternBytes + TrailCharacters + LineEndLength;
constexpr size_t PatternLinesEnd = sizeof BeginLine - 1 + FullLineBytes + FirstPatternLineBytes +
                                   SecondPatternLineBytes;
constexpr size_t FixedBytes = PatternLinesEnd + sizeof EndLine - 1;

static_assert(FixedBytes + ShortestLineBytes == MailForgeMinimumLength);
// The test programs rely on the pattern lying this near the start.
constexpr size_t PatternReach = 2000;
static_assert(PatternLinesEnd <= PatternReach);

// The character that opens a line of `characters` characters: the count of
// bytes that the rest of the line encodes, '`' for none.
char LengthCharacter(size_t characters)
{
    const size_t encodedBytes = (characters - 1) * 3 / 4;
    return static_cast<char>(encodedBytes == 0 ? '`' : ' ' + encodedBytes);
}

// Characters of the uuencode alphabet with '`' for zero, from a fixed
// sequence so that forged files are the same on every run.
class EncodedText {
public:
    std::string Take(size_t count)
    {
        std::string text(count, '`');
        for (char& c : text) {
            state_ = state_ * 1103515245u + 12345u;
            const unsigned value = (state_ >> 16) % 64;
            c = static_cast<char>(value == 0 ? '`' : ' ' + value);
        }
        return text;
    }

    std::string Line(size_t characters)
    {
        return LengthCharacter(characters) + Take(characters - 1) + LineEnd;
    }

private:
    uint32_t state_ = 1;
};

} // namespace

std::string ForgeEncodedMail(bool carriesPattern, size_t totalLength)
{
    if (totalLength < MailForgeMinimumLength)
        return {};
    EncodedText encoded;
    const uint8_t* pattern = MailRecord().pattern;
    const std::string body = carriesPattern ? std::string(pattern, pattern + MailPatternLength)
                                            : encoded.Take(MailPatternLength);

    std::string file = BeginLine;
    file += encoded.Line(FullLineCharacters);
    file += LengthCharacter(FullLineCharacters) + encoded.Take(LeadCharacters);
    file += body.substr(0, InnerBlankAfter) + ' ' +
            body.substr(InnerBlankAfter, FirstLinePatternBytes - InnerBlankAfter) + LineEnd;
    file += SecondLineIndent + body.substr(FirstLinePatternBytes) + encoded.Take(TrailCharacters) + LineEnd;

    size_t remaining = totalLength - FixedBytes;
    while (remaining > 0) {
        size_t lineBytes = std::min(remaining, FullLineBytes);
        // Leave room for one more line rather than a stub of a line end.
        if (remaining - lineBytes > 0 && remaining - lineBytes < ShortestLineBytes)
            lineBytes = remaining - ShortestLineBytes;
        file += encoded.Line(lineBytes - LineEndLength);
        remaining -= lineBytes;
    }
    return file + EndLine;
}
