/*
 * Rules for following new result lines and widening the list, free of window calls.
 */
#include "app/ResultListRules.h"

namespace {

constexpr int NarrowestWidenedLine = 560;

} // namespace

bool SelectsNewestLine(int lineCount)
{
    return lineCount > 2;
}

std::optional<int> WidenedExtent(int currentExtent, int widestLine)
{
    if (currentExtent < widestLine && widestLine > NarrowestWidenedLine) {
        // Example: a widest line of 800 against an extent of 0 gives 600.
        const int extent = widestLine * 3 / 4;
        if (extent > currentExtent)
            return extent;
    }
    return std::nullopt;
}
