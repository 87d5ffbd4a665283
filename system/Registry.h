#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "system/AutostartMatch.h"

// Longer texts are not ours to read: the value counts as absent.
constexpr DWORD MaxRegistryTextLength = 4096;

// One view of the registry: the access flag that asks for it (none where
// the system has a single view) and how its values name files.
struct RegistryViewAccess {
    REGSAM Access;
    RegistryView Paths;
};

// The views a cleanup looks in: on 64-bit Windows its own and the 32-bit
// one, each asked for by its flag; elsewhere the one view, without a flag.
std::vector<RegistryViewAccess> RegistryViews();

// `view` is a view's access flag (or 0), added to every opening of the key.

// The text of a string value (REG_SZ or REG_EXPAND_SZ, not expanded). Null
// when the key or value is missing, of another type, or longer than
// MaxRegistryTextLength characters.
std::optional<std::string> ReadRegistryString(HKEY root, const std::string& subKey, const std::string& valueName,
                                              REGSAM view = 0);

// Deletes one value. False when the key cannot be opened for writing or the
// value cannot be deleted.
bool DeleteRegistryValue(HKEY root, const std::string& subKey, const std::string& valueName, REGSAM view = 0);
