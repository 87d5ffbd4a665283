/*
 * Turns key and value specs into a hive file. BuildHive writes the forge's empty hive to disk,
 * reopens it writable through hivex, walks each key path one name at a time from the root, sets
 * the key's values in one call and commits back to the same path. The value helpers encode data as
 * the registry stores it: text as UTF-16LE with its terminator, numbers as four little-endian
 * bytes. The open hive is owned by a unique_ptr whose deleter closes it on every return, failures
 * included.
 */
#include "tools/forge/HiveBuilder.h"

#include <cstring>
#include <memory>

#include "tools/forge/HiveForge.h"
#include "tools/forge/SampleForge.h"

namespace {

struct HiveCloser {
    void operator()(hive_h* hive) const { hivex_close(hive); }
};

} // namespace

std::string Utf16(const std::string& ascii)
{
    std::string data;
    // Appending '\0' first makes the terminator part of the output, so "ab" becomes 61 00 62 00 00
    // 00, six bytes.
    for (char c : ascii + '\0') {
        data += c;
        data += '\0';
    }
    return data;
}

HiveValueSpec Sz(const std::string& name, const std::string& text)
{
    return {name, hive_t_REG_SZ, Utf16(text)};
}

HiveValueSpec ExpandSz(const std::string& name, const std::string& text)
{
    return {name, hive_t_REG_EXPAND_SZ, Utf16(text)};
}

HiveValueSpec Dword(const std::string& name, uint32_t number)
{
    std::string data;
    // Least significant byte first: 0x12345678 is stored as 78 56 34 12.
    for (int i = 0; i < 4; ++i)
        data += static_cast<char>(number >> (8 * i));
    return {name, hive_t_REG_DWORD, data};
}

HiveValueSpec Binary(const std::string& name, const std::string& bytes)
{
    return {name, hive_t_REG_BINARY, bytes};
}

bool BuildHive(const std::string& path, const std::vector<HiveKeySpec>& keys)
{
    if (!WriteFileBytes(path, ForgeEmptyHive()))
        return false;
    const std::unique_ptr<hive_h, HiveCloser> hive(hivex_open(path.c_str(), HIVEX_OPEN_WRITE));
    if (!hive)
        return false;
    for (const HiveKeySpec& key : keys) {
        hive_node_h node = hivex_root(hive.get());
        std::string rest = key.Path;
        while (!rest.empty()) {
            const size_t slash = rest.find('\\');
            const std::string name = rest.substr(0, slash);
            // "A\B" yields name "A" with rest "B", then name "B" with rest empty, which ends the
            // walk.
            rest = slash == std::string::npos ? "" : rest.substr(slash + 1);
            hive_node_h child = hivex_node_get_child(hive.get(), node, name.c_str());
            // Existing keys are reused, so keys that share a parent, or a key listed twice, add no
            // duplicates.
            if (child == 0)
                child = hivex_node_add_child(hive.get(), node, name.c_str());
            if (child == 0)
                return false;
            node = child;
        }
        // Copied because hive_set_value holds non-const char pointers; the settings point into
        // this copy, which lives until hivex_node_set_values returns.
        std::vector<HiveValueSpec> values = key.Values;
        std::vector<hive_set_value> settings;
        for (HiveValueSpec& value : values) {
            settings.push_back({value.Name.data(), hive_t_REG_NONE, value.Data.size(), value.Data.data()});
            // Copied, not converted: a type may lie beyond the enum's names.
            std::memcpy(&settings.back().t, &value.Type, sizeof value.Type);
        }
        // hivex_node_set_values replaces the key's whole value set, so a key with no values is
        // left untouched.
        if (!settings.empty() && hivex_node_set_values(hive.get(), node, settings.size(), settings.data(), 0) != 0)
            return false;
    }
    // Nothing reaches the file before the commit; a failure earlier leaves the empty hive on disk.
    return hivex_commit(hive.get(), path.c_str(), 0) == 0;
}
