#pragma once
// Removal at the next start of the system, for an infected file that can be
// neither deleted nor freed by ending its process.

#include <functional>
#include <string>

#include "scan/FileSystem.h"

// 1 when the system will delete `path` at its next start: the NT family's
// delayed-move list, or the [rename] section of wininit.ini on the 9x family.
// 0 when nothing could be scheduled.
int ScheduleDeleteAtRestart(const FileSystem& files, const std::string& path);

// The steps of a change to wininit.ini, in order. The new text is written
// beside the old file and flushed before either is renamed, so that at every
// moment the old text or the new one is on the disk whole.
enum class WininitStep {
    WriteNewText,  // the new text into wininit.tdn in the Windows folder
    SetOldAside,   // wininit.ini renamed to wininit.tdo (only when there was one)
    PutNewInPlace, // wininit.tdn renamed to wininit.ini
    DropOldCopy,   // wininit.tdo deleted (only when there was one)
};

// What happens at a step: it is carried out, it fails as a full disk or a
// refused rename would, or the power goes before it and nothing more runs.
enum class StepFault { None, Fails, PowerLost };
using WininitFaults = std::function<StepFault(WininitStep)>;

// Adds target=source to the [rename] section of wininit.ini in the Windows
// folder, creating the file only when there is none; an existing file is
// first copied to the temporary folder, and is never cut short or left
// half written. False when the line could not be added; the old file is then
// as it was. `faults` lets a test make a step fail or stop before it.
bool AddWininitRename(const std::string& target, const std::string& source, const WininitFaults& faults = {});
