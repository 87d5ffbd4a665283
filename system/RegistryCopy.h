#pragma once
// Registry values and whole keys read and written exactly as stored, for
// the quarantine. On the NT family this goes through the wide functions,
// whose data is what the registry holds (texts in UTF-16), so that a value
// comes back byte for byte whichever program recorded it; the 9x family
// stores ANSI, and its ANSI functions give that. Key paths and names here
// are UTF-8, as the index holds them. The wide functions are looked up at
// run time: the 9x family has them as stubs at best.

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "system/QuarantineIndex.h"

// The index's name of a root key ("HKLM", ...), and the key it names; null
// for a name the index does not use.
std::string RegistryRootName(HKEY root);
std::optional<HKEY> RegistryRootOf(const std::string& name);

// The view an access flag (0, RegistryView32Key or RegistryView64Key) reaches,
// as the index names it. This program is a 32-bit one: without a flag it
// sees the 32-bit view of 64-bit Windows.
QuarantineView QuarantineViewOfAccess(REGSAM view);

// The access flag that reaches an entry's view here: none on a system with
// a single view, where older systems refuse the flags.
REGSAM AccessOfQuarantineView(QuarantineView view);

// Each function gives a registry error code: ERROR_SUCCESS, or
// ERROR_FILE_NOT_FOUND when the key or value is not there, or why it
// failed. `view` is added to every opening; `wide` asks for the wide
// functions (the NT family).

// One value, its type number and data as stored.
LONG ReadStoredValue(HKEY root, const std::string& key, const std::string& name, REGSAM view, bool wide,
                     QuarantinedValue& value);

// A key and every key and value below it, parents before their children.
LONG ReadStoredSubtree(HKEY root, const std::string& key, REGSAM view, bool wide,
                       std::vector<QuarantinedKey>& subtree);

// Makes a key and the keys above it that are missing.
LONG MakeStoredKey(HKEY root, const std::string& key, REGSAM view, bool wide);

// Writes a value with its type and data, in a key that exists.
LONG WriteStoredValue(HKEY root, const std::string& key, const QuarantinedValue& value, REGSAM view, bool wide);

LONG DeleteStoredValue(HKEY root, const std::string& key, const std::string& name, REGSAM view, bool wide);

// A key path below the entry's key ("" for the key itself) joined to it.
std::string JoinedKeyPath(const std::string& key, const std::string& below);
