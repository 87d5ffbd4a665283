#pragma once

#include <cstddef>
#include <string>

// The status line's width in characters.
constexpr size_t StatusLineLength = 60;

// Fits `source` into `maximum` characters for the status line: a longer text
// keeps its first and last maximum/2 - 1 characters with dots between.
std::string ShortenPath(const std::string& source, size_t maximum = StatusLineLength);

// The same, written over `shown`, which keeps its storage: the walk shows
// every entry it meets, and this way without a new string for each.
void ShortenPath(const std::string& source, std::string& shown, size_t maximum = StatusLineLength);
