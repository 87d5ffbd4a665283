#pragma once
// Lists the running processes with their image files, the way each Windows
// family allows.

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

struct ProcessImage {
    DWORD ProcessId;
    std::string ImagePath;
};

// Through toolhelp (the 9x family; later NT systems have it too). Every
// entry, the first included. Where an entry names its image without a folder
// (as NT systems do), the full path is asked of the process-status library
// when there is one. Null when toolhelp is missing or gives no snapshot.
std::optional<std::vector<ProcessImage>> ListProcessesToolhelp();

// Through the process-status library (the NT family): every process whose
// image name can be read. With `enableDebugPrivilege`, a process that
// refuses to be opened is tried again once the debug privilege is enabled.
// Null when the library or one of its functions is missing or it lists no
// process.
std::optional<std::vector<ProcessImage>> ListProcessesPsapi(bool enableDebugPrivilege);
