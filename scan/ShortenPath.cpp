/*
 * Shortens a path for the status line by keeping both of its ends around a run of dots.
 */
#include "scan/ShortenPath.h"

std::string ShortenPath(const std::string& source, size_t maximum)
{
    std::string shown;
    ShortenPath(source, shown, maximum);
    return shown;
}

void ShortenPath(const std::string& source, std::string& shown, size_t maximum)
{
    const size_t half = maximum / 2;
    // A maximum below 4 makes half at most 1, and the text is copied whole.
    if (source.size() <= maximum || half <= 1) {
        shown.assign(source);
        return;
    }
    const size_t kept = half - 1;
    shown.assign(source, 0, kept);
    // With maximum 60: half 30, kept 29, two dots, 29 + 2 + 29 = 60 characters.
    shown.append(maximum - 2 * kept, '.');
    shown.append(source, source.size() - kept, kept);
}
