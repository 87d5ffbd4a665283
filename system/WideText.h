#pragma once
// Conversions between the program's 8-bit texts (UTF-8 paths on NT, ANSI
// ones on the 9x family and for the user) and wide ones.

#include <windows.h>

#include <string>

bool IsAscii(const std::string& text);
bool IsAscii(const std::wstring& text);

// `text` in `codePage` as wide characters.
std::wstring ToWide(const std::string& text, UINT codePage);

// `wide` in `codePage`; for the ANSI code page a character it cannot show
// becomes '?'.
std::string FromWide(const std::wstring& wide, UINT codePage);
