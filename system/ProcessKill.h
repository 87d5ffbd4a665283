#pragma once
// Ends the running processes whose image is a given file, so that the file
// can be deleted. Each Windows family lists processes its own way; the
// optional system pieces (toolhelp in Kernel32.dll, psapi.dll) are looked up
// by name at run time, so the program still starts where they are missing.

#include <functional>
#include <optional>
#include <string>

// Tells the user something in a plain system message box: text and caption.
using NoticeFunction = std::function<void(const std::string& text, const std::string& caption)>;

// The system's own message box, with no owner window.
void ShowSystemNotice(const std::string& text, const std::string& caption);

// 1 when the processes running `path` were ended or there was nothing to do,
// 0 when that failed; on the toolhelp and performance-data ways a failure is
// also told through `notice` ("Could not kill process", the path as caption).
// Where the performance data cannot list processes, toolhelp lists them.
int KillProcessByImage(const std::string& path, const NoticeFunction& notice = ShowSystemNotice);

// Ends one process. False when it cannot be opened for that or refuses.
bool TerminateProcessById(unsigned long processId);
using ProcessEndFunction = std::function<bool(unsigned long processId)>;

// The 9x way: the first process whose file name equals the path's. 1 when it
// was ended.
int KillByToolhelp(const std::string& path);

// NT 4 and NT 6 and later: every process whose performance-data instance is
// named after the image. 1 when at least one was ended, 0 when none was.
// Null when the performance data lists no processes at all (its counters
// disabled or damaged, or no process object, as under some emulators).
std::optional<int> KillByPerfData(const std::string& path);

// NT, where the performance data lists no processes: every process whose
// full image path, as toolhelp and the process-status library give it,
// equals `path`, case ignored. A process known only by its file name is
// left alone: a system program of the same name may run from another
// folder. 1 when at least one was ended; 0 also where Kernel32.dll has no
// toolhelp (NT 4).
int KillByToolhelpOnNT(const std::string& path);

// NT 5: every process whose full image path equals `path`, case ignored.
// False only when the process-status library is missing or lists nothing.
bool KillByPsapi(const std::string& path);
