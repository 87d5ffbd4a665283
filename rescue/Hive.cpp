#include "rescue/Hive.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "rescue/ForkGuard.h"

namespace {

// hivex hands out memory that the caller frees.
struct FreeDeleter {
    void operator()(void* memory) const { std::free(memory); }
};
template <typename T>
using Owned = std::unique_ptr<T, FreeDeleter>;

// Deeper keys than this are taken for a loop in a damaged hive; real hives
// stay far below it.
constexpr size_t MaxKeyDepth = 512;

// Windows keeps larger data in chained blocks that hivex does not write:
// a key holding such a value is not rewritten, and its hive is left alone.
constexpr size_t MaxRewrittenDataLength = 16344;

std::optional<std::string> NodeName(hive_h* hive, hive_node_h node)
{
    errno = 0;
    const Owned<char> name(hivex_node_name(hive, node));
    if (!name)
        return std::nullopt;
    return std::string(name.get(), hivex_node_name_len(hive, node));
}

bool AppendSubtree(hive_h* hive, hive_node_h key, const std::string& path, size_t depth,
                   std::set<hive_node_h>& seen, std::vector<HiveSubkey>& keys)
{
    if (depth > MaxKeyDepth || !seen.insert(key).second)
        return false;
    std::optional<std::vector<HiveValue>> values = KeyValues(hive, key);
    const std::optional<std::vector<HiveKey>> children = Subkeys(hive, key);
    if (!values || !children)
        return false;
    keys.push_back({path, std::move(*values)});
    return std::all_of(children->begin(), children->end(), [&](const HiveKey& child) {
        return AppendSubtree(hive, child.Node, path.empty() ? child.Name : path + "\\" + child.Name, depth + 1, seen,
                             keys);
    });
}

bool SameKeys(hive_h* first, hive_node_h a, hive_h* second, hive_node_h b, size_t depth, std::set<hive_node_h>& seen)
{
    if (depth > MaxKeyDepth || !seen.insert(a).second)
        return false;
    const std::optional<std::vector<HiveValue>> valuesA = KeyValues(first, a);
    const std::optional<std::vector<HiveValue>> valuesB = KeyValues(second, b);
    if (!valuesA || !valuesB || valuesA->size() != valuesB->size() ||
        !std::equal(valuesA->begin(), valuesA->end(), valuesB->begin(),
                    [](const HiveValue& x, const HiveValue& y) { return x.SameAs(y); }))
        return false;
    const std::optional<std::vector<HiveKey>> childrenA = Subkeys(first, a);
    const std::optional<std::vector<HiveKey>> childrenB = Subkeys(second, b);
    if (!childrenA || !childrenB || childrenA->size() != childrenB->size())
        return false;
    for (size_t i = 0; i < childrenA->size(); ++i) {
        if ((*childrenA)[i].Name != (*childrenB)[i].Name ||
            !SameKeys(first, (*childrenA)[i].Node, second, (*childrenB)[i].Node, depth + 1, seen))
            return false;
    }
    return true;
}

} // namespace

HiveValueType StoredType(const hive_type& type)
{
    // hivex hands on the stored number, named or not: it is copied, not
    // read as the enum.
    HiveValueType number;
    static_assert(sizeof number == sizeof type, "hive_type holds the stored 32-bit type");
    std::memcpy(&number, &type, sizeof number);
    return number;
}

void SetStoredType(hive_set_value& setting, HiveValueType type)
{
    std::memcpy(&setting.t, &type, sizeof type);
}

HiveHandle OpenHive(const std::string& path, bool writable)
{
    return HiveHandle(hivex_open(path.c_str(), writable ? HIVEX_OPEN_WRITE : 0));
}

std::optional<hive_node_h> FindKey(hive_h* hive, const std::string& path)
{
    errno = 0;
    hive_node_h node = hivex_root(hive);
    if (node == 0)
        return std::nullopt;
    size_t at = 0;
    while (at <= path.size() && !path.empty()) {
        const size_t end = std::min(path.find('\\', at), path.size());
        const std::string name = path.substr(at, end - at);
        errno = 0;
        node = hivex_node_get_child(hive, node, name.c_str());
        if (node == 0)
            return errno == 0 ? std::optional<hive_node_h>(0) : std::nullopt;
        at = end + 1;
    }
    return node;
}

std::optional<std::vector<HiveKey>> Subkeys(hive_h* hive, hive_node_h key)
{
    const Owned<hive_node_h> children(hivex_node_children(hive, key));
    if (!children)
        return std::nullopt;
    std::vector<HiveKey> keys;
    for (const hive_node_h* child = children.get(); *child != 0; ++child) {
        const std::optional<std::string> name = NodeName(hive, *child);
        if (!name)
            return std::nullopt;
        keys.push_back({*child, *name});
    }
    return keys;
}

std::optional<std::vector<HiveValue>> KeyValues(hive_h* hive, hive_node_h key)
{
    const Owned<hive_value_h> handles(hivex_node_values(hive, key));
    if (!handles)
        return std::nullopt;
    std::vector<HiveValue> values;
    for (const hive_value_h* handle = handles.get(); *handle != 0; ++handle) {
        errno = 0;
        const Owned<char> name(hivex_value_key(hive, *handle));
        if (!name)
            return std::nullopt;
        HiveValue value;
        value.Handle = *handle;
        value.Name.assign(name.get(), hivex_value_key_len(hive, *handle));
        size_t length = 0;
        hive_type type;
        const Owned<char> data(hivex_value_value(hive, *handle, &type, &length));
        if (!data)
            return std::nullopt;
        value.Type = StoredType(type);
        value.Data.assign(data.get(), length);
        values.push_back(std::move(value));
    }
    return values;
}

std::optional<std::string> ValueText(hive_h* hive, const HiveValue& value)
{
    if (value.Type != hive_t_REG_SZ && value.Type != hive_t_REG_EXPAND_SZ)
        return std::nullopt;
    // UTF-16: two bytes a character, and a terminating NUL.
    if (value.Data.size() > 2 * (MaxValueTextLength + 1))
        return std::nullopt;
    const Owned<char> text(hivex_value_string(hive, value.Handle));
    if (!text)
        return std::nullopt;
    std::string result(text.get());
    if (result.size() > MaxValueTextLength)
        return std::nullopt;
    return result;
}

std::optional<uint32_t> ValueNumber(const HiveValue& value)
{
    if (value.Type != hive_t_REG_DWORD || value.Data.size() != 4)
        return std::nullopt;
    uint32_t number = 0;
    for (size_t i = 0; i < 4; ++i)
        number |= static_cast<uint32_t>(static_cast<uint8_t>(value.Data[i])) << (8 * i);
    return number;
}

bool RemoveValues(hive_h* hive, hive_node_h key, const std::vector<HiveValue>& values,
                  const std::vector<size_t>& removed, std::string& error)
{
    std::vector<HiveValue> kept;
    for (size_t i = 0; i < values.size(); ++i) {
        if (std::find(removed.begin(), removed.end(), i) == removed.end())
            kept.push_back(values[i]);
    }
    std::vector<hive_set_value> settings;
    for (HiveValue& value : kept) {
        if (value.Data.size() > MaxRewrittenDataLength) {
            error = "a value of the key is too large to write back";
            return false;
        }
        settings.push_back({value.Name.data(), hive_t_REG_NONE, value.Data.size(), value.Data.data()});
        SetStoredType(settings.back(), value.Type);
    }
    if (hivex_node_set_values(hive, key, settings.size(), settings.data(), 0) != 0) {
        error = std::strerror(errno);
        return false;
    }
    const std::optional<std::vector<HiveValue>> now = KeyValues(hive, key);
    const bool same = now && now->size() == kept.size() &&
                      std::equal(kept.begin(), kept.end(), now->begin(),
                                 [](const HiveValue& a, const HiveValue& b) { return a.SameAs(b); });
    if (!same) {
        error = "the key did not read back as written";
        return false;
    }
    return true;
}

namespace {

// hivex ends the whole process on an assertion when a key it deletes, or
// one below it, points at a block that is not one (its class name, its
// security or a list), and offers no way to check those first. So the
// delete is tried first in a child process, on the child's own copy of the
// hive in memory. A child that cannot be started or waited for says nothing
// about the hive: that is reported as what it is.
bool DeletesCleanly(hive_h* hive, hive_node_h key, std::string& error)
{
    pid_t child;
    {
        const std::lock_guard<std::shared_mutex> alone(ForkGuard);
        child = fork();
        if (child == 0) {
            // The assertion ends the child quietly, whoever handles it in
            // the parent.
            std::signal(SIGABRT, SIG_DFL);
            _exit(hivex_node_delete_child(hive, key) == 0 ? 0 : 1);
        }
    }
    if (child < 0) {
        error = "cannot start a process to try the key's removal (" + std::string(std::strerror(errno)) + ")";
        return false;
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            error = "cannot learn how the key's trial removal ended (" + std::string(std::strerror(errno)) + ")";
            return false;
        }
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return true;
    error = "damaged hive (the key cannot be deleted)";
    return false;
}

} // namespace

std::optional<std::vector<HiveSubkey>> ReadSubtree(hive_h* hive, hive_node_h key)
{
    std::set<hive_node_h> seen;
    std::vector<HiveSubkey> keys;
    if (!AppendSubtree(hive, key, "", 0, seen, keys))
        return std::nullopt;
    return keys;
}

bool DeleteKey(hive_h* hive, hive_node_h key, std::string& error)
{
    // hivex checks its own invariants with assert() while it deletes: a
    // value whose data cell is not a cell would end the whole scan there.
    // Its reads check the same things and report them, so every key and
    // value below the key is read first.
    if (!ReadSubtree(hive, key)) {
        error = "damaged hive (the key cannot be deleted)";
        return false;
    }
    if (!DeletesCleanly(hive, key, error))
        return false;
    if (hivex_node_delete_child(hive, key) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

bool SameContents(hive_h* first, hive_h* second)
{
    const hive_node_h a = hivex_root(first);
    const hive_node_h b = hivex_root(second);
    std::set<hive_node_h> seen;
    return a != 0 && b != 0 && SameKeys(first, a, second, b, 0, seen);
}
