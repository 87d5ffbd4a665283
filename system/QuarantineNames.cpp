/*
 * Builds and checks the quarantine's names: run folder ids from a local time plus an attempt
 * number, copy file names from sequence numbers, and the run's time as text. The checks hold names
 * read back from disk or an index to the shapes written here.
 */
#include "system/QuarantineNames.h"

#include <cstdio>

const char QuarantineFolderBelowWindows[] = "Tidor\\Quarantine";

namespace {

const char CopyExtension[] = ".qtn";

bool AllDigits(const std::string& text, size_t from, size_t count)
{
    // Checking the length first lets a short name fail instead of being read past its end.
    if (text.size() < from + count)
        return false;
    for (size_t i = from; i < from + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
    }
    return true;
}

} // namespace

std::string QuarantineRunId(int year, int month, int day, int hour, int minute, int second, int attempt)
{
    char id[40];
    // Each `%` keeps its field to its padded width, so the id fits the buffer.
    std::snprintf(id, sizeof id, "%04d%02d%02d-%02d%02d%02d", year % 10000, month % 100, day % 100, hour % 100,
                  minute % 100, second % 100);
    std::string name = id;
    if (attempt > 1)
        name += "-" + std::to_string(attempt);
    return name;
}

bool IsQuarantineRunId(const std::string& name)
{
    // YYYYMMDD-HHMMSS, then maybe -N with one to four digits.
    if (!AllDigits(name, 0, 8) || name.size() < 15 || name[8] != '-' || !AllDigits(name, 9, 6))
        return false;
    if (name.size() == 15)
        return true;
    // Counts the digits after the dash at 15; "…-12" is 18 long, giving 2.
    const size_t suffix = name.size() - 16;
    return name[15] == '-' && suffix >= 1 && suffix <= 4 && AllDigits(name, 16, suffix);
}

std::string QuarantineCopyName(unsigned sequence)
{
    char name[24];
    std::snprintf(name, sizeof name, "%04u%s", sequence, CopyExtension);
    return name;
}

bool IsQuarantineCopyName(const std::string& name)
{
    const size_t extension = sizeof CopyExtension - 1;
    // Four padded digits up to ten, plus ".qtn": 8 to 14 characters.
    if (name.size() < 4 + extension || name.size() > 10 + extension)
        return false;
    const size_t digits = name.size() - extension;
    return AllDigits(name, 0, digits) && name.compare(digits, extension, CopyExtension) == 0;
}

std::string QuarantineRunTime(int year, int month, int day, int hour, int minute, int second)
{
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year % 10000, month % 100, day % 100,
                  hour % 100, minute % 100, second % 100);
    return text;
}
