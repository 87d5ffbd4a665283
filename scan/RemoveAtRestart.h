#pragma once
// Removal at the next start of the system, for an infected file that can be
// neither deleted nor freed by ending its process.

#include <string>

#include "scan/FileSystem.h"

// 1 when the system will delete `path` at its next start: the NT family's
// delayed-move list, or the [rename] section of wininit.ini on the 9x family.
// 0 when nothing could be scheduled.
int ScheduleDeleteAtRestart(const FileSystem& files, const std::string& path);

// Adds target=source to the [rename] section of wininit.ini in the Windows
// folder, creating the file when there is none; an existing file is first
// copied to the temporary folder. False when the file cannot be rewritten.
bool AddWininitRename(const std::string& target, const std::string& source);
