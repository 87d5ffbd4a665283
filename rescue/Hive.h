#pragma once
// A registry hive file opened through hivex, and the few things the offline
// cleaning asks of it. Every hive is hostile: whatever hivex reports as an
// error makes the whole operation fail, never a guess.

#include <hivex.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct HiveCloser {
    void operator()(hive_h* hive) const { hivex_close(hive); }
};
// Changes live in memory until they are committed.
using HiveHandle = std::unique_ptr<hive_h, HiveCloser>;

// The type as stored: hives carry types beyond hive_type's named ones, so
// it is held as a number, never as the enum.
using HiveValueType = uint32_t;

// A type as hivex gives it, and one set for hivex to store.
HiveValueType StoredType(const hive_type& type);
void SetStoredType(hive_set_value& setting, HiveValueType type);

// Opened for changes in memory; the file itself is only ever read.
HiveHandle OpenHive(const std::string& path, bool writable);

struct HiveValue {
    hive_value_h Handle = 0;
    std::string Name;
    HiveValueType Type = hive_t_REG_NONE;
    std::string Data; // as stored

    bool SameAs(const HiveValue& other) const
    {
        return Name == other.Name && Type == other.Type && Data == other.Data;
    }
};

// The key at `path` (names separated by backslashes, case ignored) below the
// root: 0 when it is missing, null when the hive fails.
std::optional<hive_node_h> FindKey(hive_h* hive, const std::string& path);

// The subkeys of a key with their names; null when the hive fails.
struct HiveKey {
    hive_node_h Node = 0;
    std::string Name;
};
std::optional<std::vector<HiveKey>> Subkeys(hive_h* hive, hive_node_h key);

// The values of a key in stored order; null when the hive fails.
std::optional<std::vector<HiveValue>> KeyValues(hive_h* hive, hive_node_h key);

// Longer texts are not ours to read: the value counts as unreadable, as on
// Windows.
constexpr size_t MaxValueTextLength = 4096;

// The text of a REG_SZ or REG_EXPAND_SZ value in UTF-8; null for another
// type, a text that does not decode or one longer than MaxValueTextLength.
std::optional<std::string> ValueText(hive_h* hive, const HiveValue& value);

// A DWORD value's number; null for another type.
std::optional<uint32_t> ValueNumber(const HiveValue& value);

// Keeps every value of the key but those of `removed` (indices into
// `values`, as KeyValues gave them), each with its type and bytes, and reads
// them back to be sure. False with `error` set when hivex refuses or the key
// does not read back as asked.
bool RemoveValues(hive_h* hive, hive_node_h key, const std::vector<HiveValue>& values,
                  const std::vector<size_t>& removed, std::string& error);

// A key and everything below it: each key's path below `key` ("" for the
// key itself, names separated by backslashes) and its values, parents before
// children. Null when any of it cannot be read, or it loops or runs deeper
// than a real hive does.
struct HiveSubkey {
    std::string Path;
    std::vector<HiveValue> Values;
};
std::optional<std::vector<HiveSubkey>> ReadSubtree(hive_h* hive, hive_node_h key);

// Deletes the key with all below it, once all of it reads cleanly; false
// with `error` set on failure.
bool DeleteKey(hive_h* hive, hive_node_h key, std::string& error);

// Whether the two hives hold the same keys and values in the same order,
// compared key by key so that neither is held whole a second time. False
// also when either cannot be read whole.
bool SameContents(hive_h* first, hive_h* second);
