#pragma once
// Path arithmetic of the walk. A search pattern is a folder followed by
// "\*.*"; every path the walk forms must fit the system's 260-character
// buffers (259 characters and the terminating NUL).

#include <cstddef>
#include <string>

constexpr size_t MaxPathLength = 259;

enum class PathForm {
    Formed,
    NoDot,   // the pattern has no folder part: the walk gives up
    TooLong, // the entry cannot be named within the limit: it is skipped
};

// Path of the entry `name` found by `pattern`: the pattern's folder part,
// which ends in '\' (the pattern cut before the '*' in front of its last
// '.'), and the name. Written over `path`, which keeps its storage from one
// entry to the next.
PathForm FormEntryPath(const std::string& pattern, const std::string& name, std::string& path);

// Pattern that walks the subfolder `name` of the folder `pattern` walks.
PathForm FormSubfolderPattern(const std::string& pattern, const std::string& name,
                              std::string& subfolderPattern);

// A pattern that walks a whole drive root, such as "C:\*.*".
bool IsDriveRootPattern(const std::string& pattern);

// "C:\Program Files" for the drive root pattern "C:\*.*".
std::string ProgramFilesFolder(const std::string& driveRootPattern);

// Whether the walk is entering a Program Files folder. Case is ignored, as
// the file system ignores it.
bool EntersProgramFiles(const std::string& pattern);
