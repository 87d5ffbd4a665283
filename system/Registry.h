#pragma once

#include <windows.h>

#include <optional>
#include <string>

// Longer texts are not ours to read: the value counts as absent.
constexpr DWORD MaxRegistryTextLength = 4096;

// The text of a string value (REG_SZ or REG_EXPAND_SZ, not expanded). Null
// when the key or value is missing, of another type, or longer than
// MaxRegistryTextLength characters.
std::optional<std::string> ReadRegistryString(HKEY root, const std::string& subKey, const std::string& valueName);

// Deletes one value. False when the key cannot be opened for writing or the
// value cannot be deleted.
bool DeleteRegistryValue(HKEY root, const std::string& subKey, const std::string& valueName);
