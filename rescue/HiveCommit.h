#pragma once
// Writing a changed hive so that nothing is lost: the original is copied
// aside once, and the new hive is written to a file of its own in the same
// folder, flushed, read back whole and only then renamed over the original.
// An interruption at any moment leaves the old hive or the new one, whole.

#include <functional>
#include <optional>
#include <string>

#include "rescue/Hive.h"

// Called with a finished, flushed file's path just before it is given its
// final name: where the tests stop the program.
using HiveWriteSeam = std::function<void(const std::string& temporaryPath)>;

// Copies the hive file to the first of NAME.tidor-backup,
// NAME.tidor-backup.1, NAME.tidor-backup.2, ... beside it that does not
// exist yet: the copy is written and flushed under a temporary name, and
// `beforePlaced` is called, before it takes the backup's name. The backup's
// path; null with `error` set when no copy could be made (then none is left
// behind).
std::optional<std::string> BackupHive(const std::string& hivePath, const HiveWriteSeam& beforePlaced,
                                      std::string& error);

// Writes `hive` (opened from `hivePath` and changed in memory) over
// `hivePath` as described above; `beforeRename` is called once the new hive
// is written, flushed and checked. False with `error` set when any step
// fails; the original is then untouched and no temporary file stays.
bool CommitHive(hive_h* hive, const std::string& hivePath, const HiveWriteSeam& beforeRename, std::string& error);
