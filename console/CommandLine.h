#pragma once
// What an administrator asks of tidorcmd on its command line.

#include <optional>
#include <string>
#include <vector>

struct CommandLineOptions {
    bool Help = false;    // /?: the usage text and nothing else
    bool Report = false;  // find and report only, change nothing
    bool Restart = false; // restart at the end when a removal waits for it
    bool Quiet = false;   // nothing on standard output
    std::string LogPath;  // empty: the default log of the Windows folder
    std::string Folder;   // empty: every fixed drive
    bool ListQuarantine = false; // /quarantine: list the quarantine, scan nothing
    bool Restore = false;        // /restore: put a quarantine run back, scan nothing
    std::string RestoreRun;      // the run /restore names; empty: the latest
};

struct ParsedCommandLine {
    std::optional<CommandLineOptions> Options; // null when the arguments are bad
    std::string Error;                         // why they are bad
};

// Switches begin with '/' and may be written in any case; any other argument
// is the one folder to scan, or after /restore the run to restore. Trailing backslashes of the folder are dropped
// (the walk adds its own), except the one of a drive's root.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The options as the log's header shows them, in a fixed order.
std::string OptionsText(const CommandLineOptions& options);

// The text /? prints: the program's name and version on the first line, the
// syntax, what each switch does, the questions the program decides by
// itself, and the exit codes.
std::string UsageText();

// Why the FOLDER cannot be listed, from the system's error code: "no such
// folder (error 3)".
std::string FolderErrorText(unsigned long error);
