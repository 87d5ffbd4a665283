#pragma once
// How the result list follows the scan: the newest line is selected (and so
// scrolled into view) from the third line on, and the scrollable width grows
// for lines wider than the list.

#include <optional>

bool SelectsNewestLine(int lineCount);

// The new horizontal extent for the widest line so far, or null when the
// current one stays: it grows to three quarters of a line wider than 560
// units and never shrinks.
std::optional<int> WidenedExtent(int currentExtent, int widestLine);
