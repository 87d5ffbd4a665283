#pragma once
// Builds registry hives for the offline cleaning's tests and fuzz seeds: the
// forge's empty hive with keys and values added through hivex. Linux only.

#include <hivex.h>

#include <cstdint>
#include <string>
#include <vector>

struct HiveValueSpec {
    std::string Name;
    uint32_t Type; // also types beyond hive_type's named ones
    std::string Data; // as stored
};

// Registry text as Windows stores it: UTF-16LE with its terminating NUL.
std::string Utf16(const std::string& ascii);

HiveValueSpec Sz(const std::string& name, const std::string& text);
HiveValueSpec ExpandSz(const std::string& name, const std::string& text);
HiveValueSpec Dword(const std::string& name, uint32_t number);
HiveValueSpec Binary(const std::string& name, const std::string& bytes);

struct HiveKeySpec {
    std::string Path; // below the root, backslashes between names
    std::vector<HiveValueSpec> Values;
};

// Writes the empty hive to `path`, then adds the keys (with the keys above
// them) and their values, in the order given. False when any step fails.
bool BuildHive(const std::string& path, const std::vector<HiveKeySpec>& keys);
