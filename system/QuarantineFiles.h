#pragma once
// The quarantine's own files on Windows: run folders, indexes and copies.
// Their paths lie below the Windows folder and are ANSI; the paths of the
// files kept are the scan's (UTF-8 with the wide functions, or ANSI).

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "system/QuarantineIndex.h"
#include "system/UniqueHandle.h"

// The names of the run folders in `folder`, oldest first.
std::vector<std::string> ListQuarantineRunIds(const std::string& folder);

// The bytes of every file in a run folder.
uint64_t QuarantineRunBytes(const std::string& runFolder);

// Removes a run folder and what it holds; false when anything stays.
bool RemoveQuarantineRun(const std::string& runFolder);

// Writes the run's index under its temporary name (made with `security`),
// flushes it and renames it over the index. False when the index could not
// be replaced.
bool WriteQuarantineIndexFile(const std::string& runFolder, const QuarantineRun& run,
                              SECURITY_ATTRIBUTES* security);

// The run's index as read; from the temporary name when an interrupted
// replacement left only that. Null when neither can be read.
std::optional<QuarantineIndexReading> ReadQuarantineIndexFile(const std::string& runFolder);

// A file of the scan's, opened as the function's name says. `wide`: `path`
// is UTF-8 and the wide functions are used.
FileHandle OpenToRead(const std::string& path, bool wide);
FileHandle CreateToWrite(const std::string& path, bool wide);

// Whether a file (or folder) of the scan's exists at `path`.
bool PathExists(const std::string& path, bool wide);

// The scan's path as the index holds it (UTF-8), and back.
std::string IndexPath(const std::string& path, bool wide);
std::string ScanPath(const std::string& indexPath, bool wide);

// Writes `count` bytes whole.
bool WriteAll(HANDLE file, const void* bytes, size_t count);
