#pragma once
// The names inside the quarantine: where it lies below the Windows folder,
// each run's folder and each copy's file. Portable.
//
// A run's folder is named after the local time the run began,
// "YYYYMMDD-HHMMSS", with "-2", "-3" ... added when a folder of that name
// already exists, so that names sort in the order the runs began. A copy is
// named after its entry's sequence number, "0001.qtn": never the original
// extension, so that it cannot be started by a double click.

#include <string>

// The quarantine's folder below the Windows folder, on NT and 9x alike.
extern const char QuarantineFolderBelowWindows[];

// The run folder's name for a run that began at the given local time;
// `attempt` 1 for the plain name, 2 and on for the names tried after it.
std::string QuarantineRunId(int year, int month, int day, int hour, int minute, int second, int attempt = 1);

// Whether `name` is a run folder's name (and so also safe as a single path
// part: no separator, no dots).
bool IsQuarantineRunId(const std::string& name);

// The name of the copy that entry `sequence` (from 1) keeps its bytes in.
std::string QuarantineCopyName(unsigned sequence);

// Whether `name` is a copy's name: an index that names anything else for a
// copy is not believed, so that a restore reads only inside its run folder.
bool IsQuarantineCopyName(const std::string& name);

// "YYYY-MM-DD HH:MM:SS", the run's time as the index and the listing give it.
std::string QuarantineRunTime(int year, int month, int day, int hour, int minute, int second);
