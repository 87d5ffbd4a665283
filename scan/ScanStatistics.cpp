/*
 * Turns the scan counters into the closing block of the result list: a heading, a rule and three
 * counts.
 */
#include "scan/ScanStatistics.h"

#include <cstdio>

namespace {

std::string CountLine(const char* format, int count)
{
    char line[64];
    // snprintf cuts a longer line to 63 characters.
    std::snprintf(line, sizeof line, format, count);
    return line;
}

} // namespace

std::vector<std::string> StatisticsBlockLines(const ScanStatistics& statistics)
{
    std::vector<std::string> lines;
    // The blank spacer is added only when some file was infected.
    if (statistics.FilesInfected > 0)
        lines.emplace_back(" ");
    lines.emplace_back("Scanning statistics");
    lines.emplace_back(30, '-');
    lines.push_back(CountLine("Total files scanned\t\t:  %d", statistics.FilesScanned));
    lines.push_back(CountLine("Total files infected\t\t:  %d", statistics.FilesInfected));
    lines.push_back(CountLine("Total files removed\t\t:  %d", statistics.FilesRemoved));
    return lines;
}
