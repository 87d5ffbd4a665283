#pragma once
// The system's performance data, read to find running processes by name on
// NT 4 and on NT 6 and later. Portable: the registry's answers come in as
// bytes, and every step through them is bounds-checked, because a block may
// be truncated or lie about its own lengths.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// At most this many process instances of one block are considered.
constexpr size_t MaxPerfInstances = 254;
// A longer instance name is kept empty.
constexpr size_t MaxPerfInstanceName = 16;
// Stands for a process id counter that read 0.
constexpr uint32_t ZeroPerfProcessId = 0xFFFFFFFEu;

struct PerfCounterIndexes {
    std::string ProcessObject;     // index text of the "process" object, such as "230"
    uint32_t IdProcessCounter = 0; // index of the "id process" counter, such as 784
};

// Reads the "Counters" value of the Perflib\009 key: zero-terminated strings
// in pairs, an index then its English name. Names are compared without
// regard to case. Null when either name is missing.
std::optional<PerfCounterIndexes> FindProcessCounterIndexes(const uint8_t* counters, size_t size);

struct PerfProcessEntry {
    uint32_t ProcessId; // ZeroPerfProcessId where the counter read 0
    std::string Name;   // "unknown" when it could not be converted
};

// Converts an instance name, read as UTF-16, to the ANSI code page; null
// when it cannot.
using InstanceNameConverter = std::function<std::optional<std::string>(const std::u16string&)>;

// The process instances of a performance-data block, the answer to a query
// for the process object: at most MaxPerfInstances of them, in block order.
// Null when the block does not start with "PERF", holds no object or lacks
// the id-process counter; a block that is cut short or whose lengths point
// outside it ends the list quietly where it stops making sense.
std::optional<std::vector<PerfProcessEntry>> ListPerfProcesses(const uint8_t* block, size_t size,
                                                               uint32_t idProcessCounter,
                                                               const InstanceNameConverter& convert);

// The name performance data gives the process of an image: the file name
// without its last four characters (the extension and its dot),
// upper-cased. Null for a path of four characters or fewer.
std::optional<std::string> PerfTargetName(const std::string& path);

// Whether an instance is the target's: its name equals the target, case
// ignored, or is the target followed by '#' and digits (how further
// instances of the same program are named). A mere prefix is not enough:
// "explorer" is not an instance of EXPLORE.EXE.
bool PerfInstanceMatches(const std::string& instanceName, const std::string& target);
