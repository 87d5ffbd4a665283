/*
 * Parses, echoes and documents the console scanner's arguments. ParseCommandLine walks the
 * arguments once: a word not starting with a slash is the folder, switches are matched
 * case-insensitively, and /restore and /log may take the next argument. Any error returns at once
 * as a ParsedCommandLine with no options and a message; conflicting combinations are checked after
 * the loop. OptionsText rebuilds a command line from the parsed options, UsageText is the help
 * text, and FolderErrorText turns a listing failure's error code into words.
 */
#include "console/CommandLine.h"

#include <cctype>

#include "TidorVersion.h"
#include "system/QuarantineNames.h"

namespace {

// The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values, which
// it does not accept.
std::string Lowered(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Shorthand for a failed parse: no options, only the message.
ParsedCommandLine Bad(const std::string& error)
{
    return ParsedCommandLine{std::nullopt, error};
}

// "C:\scan\" and "C:\scan" name the same folder; "C:\" stays a root.
std::string WithoutTrailingBackslashes(std::string folder)
{
    // Strips trailing backslashes while more than three characters remain: "C:\scan\\" becomes
    // "C:\scan".
    while (folder.size() > 3 && folder.back() == '\\')
        folder.pop_back();
    if (folder.size() == 3 && folder[1] == ':' && folder[2] == '\\')
        folder.pop_back();
    return folder;
}

} // namespace

// Returns at the first error. A switch may consume the argument after it, so i also advances
// inside the loop.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments)
{
    CommandLineOptions options;
    bool logGiven = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Empty arguments are refused before argument[0] is read.
        if (argument.empty())
            return Bad("an empty argument");
        // Anything not starting with a slash is the folder, and only one folder is allowed.
        if (argument[0] != '/') {
            if (!options.Folder.empty())
                return Bad("more than one folder: " + options.Folder + " and " + argument);
            options.Folder = WithoutTrailingBackslashes(argument);
            continue;
        }
        // Switches are compared lowercased, so /REPORT equals /report; the unknown-switch message
        // keeps the spelling as typed.
        const std::string name = Lowered(argument);
        if (name == "/?") {
            options.Help = true;
        } else if (name == "/report") {
            options.Report = true;
        } else if (name == "/restart") {
            options.Restart = true;
        } else if (name == "/quiet") {
            options.Quiet = true;
        } else if (name == "/quarantine") {
            options.ListQuarantine = true;
        } else if (name == "/restore") {
            if (options.Restore)
                return Bad("/restore given twice");
            options.Restore = true;
            // The run id is optional: the next argument counts only if it is non-empty and not a
            // switch, so "/restore /quiet" restores the latest run.
            if (i + 1 < arguments.size() && !arguments[i + 1].empty() && arguments[i + 1][0] != '/') {
                options.RestoreRun = arguments[++i];
                // A given id must pass IsQuarantineRunId, or the whole parse fails.
                if (!IsQuarantineRunId(options.RestoreRun))
                    return Bad("not a quarantine run: " + options.RestoreRun);
            }
        } else if (name == "/log") {
            if (logGiven)
                return Bad("/log given twice");
            // Unlike /restore's run id, /log's file name is required, and a following switch does
            // not count as one.
            if (i + 1 == arguments.size() || arguments[i + 1].empty() || arguments[i + 1][0] == '/')
                return Bad("/log needs a file name");
            options.LogPath = arguments[++i];
            logGiven = true;
        } else {
            return Bad("unknown switch " + argument);
        }
    }
    // The combination checks come after the loop so they hold whatever order the switches were
    // typed in.
    if (options.ListQuarantine && options.Restore)
        return Bad("/quarantine and /restore cannot be given together");
    if ((options.ListQuarantine || options.Restore) && (options.Report || options.Restart || !options.Folder.empty()))
        return Bad(std::string(options.Restore ? "/restore" : "/quarantine") +
                   " scans nothing: /report, /restart and a folder do not go with it");
    return ParsedCommandLine{options, std::string()};
}

// Writes the options in a fixed order rather than the typed one, with the log path and folder
// quoted; Help is not echoed.
std::string OptionsText(const CommandLineOptions& options)
{
    std::string text = "tidorcmd";
    if (options.Report)
        text += " /report";
    if (options.Restart)
        text += " /restart";
    if (options.Quiet)
        text += " /quiet";
    if (!options.LogPath.empty())
        text += " /log \"" + options.LogPath + "\"";
    if (!options.Folder.empty())
        text += " \"" + options.Folder + "\"";
    if (options.ListQuarantine)
        text += " /quarantine";
    if (options.Restore)
        text += " /restore" + (options.RestoreRun.empty() ? std::string() : " " + options.RestoreRun);
    return text;
}

// TIDOR_VERSION must expand to a string literal, since it is joined to the adjacent literals at
// compile time.
std::string UsageText()
{
    return "tidorcmd " TIDOR_VERSION "\n"
           "Finds and removes W32/Quol.Trojan without a window and without asking anything.\n"
           "\n"
           "tidorcmd [/report] [/restart] [/log FILE] [/quiet] [FOLDER]\n"
           "tidorcmd /quarantine\n"
           "tidorcmd /restore [RUN] [/log FILE] [/quiet]\n"
           "\n"
           "  (none)      Ends infected programs, scans every fixed drive C: to Z:, removes\n"
           "              infected files and the trojan's registry values and hosts entries.\n"
           "  /report     Finds and reports only: nothing is ended, removed or changed.\n"
           "  /restart    Restarts the computer at the end when a removal waits for the\n"
           "              restart; never otherwise.\n"
           "  /log FILE   Appends the run's log to FILE instead of Tidor.log in the Windows\n"
           "              folder's Debug folder (NT family) or in the Windows folder (9x).\n"
           "              Past 1 MB the log is moved to FILE.old first. A log that cannot be\n"
           "              written is a warning on standard error; the scan goes on.\n"
           "  /quiet      Nothing on standard output. Warnings still go to standard error.\n"
           "  FOLDER      Scans this folder only, after the running programs. A FOLDER that\n"
           "              cannot be listed is exit code 4, and nothing is scanned.\n"
           "  /quarantine Lists what the quarantine keeps: every run (id, date and time,\n"
           "              program, computer) and each thing it removed.\n"
           "  /restore    Puts the latest run (or RUN) back: files with their attributes\n"
           "              and times. Nothing that exists again is written over: such an\n"
           "              entry stays in the quarantine and is named on standard error.\n"
           "              The restore's lines go to the log as a scan's do.\n"
           "  /?          This text.\n"
           "\n"
           "Where the window would ask, tidorcmd decides:\n"
           "  - Restart now?                      Yes with /restart, else No.\n"
           "  - Found in memory, restart now?     Neither: on NT a program that cannot be\n"
           "                                      ended has its service stopped and removed,\n"
           "                                      its file is removed at the restart, and the\n"
           "                                      scan goes on.\n"
           "  - Terminate the scan now?           No.\n"
           "  - Could not kill process            A warning; the file is removed at the restart.\n"
           "\n"
           "Exit codes:\n"
           "  0  nothing infected\n"
           "  1  infected files found and all removed (with /report: infected files found)\n"
           "  2  some removal waits for a restart\n"
           "  3  some infected file could be neither removed nor scheduled for removal\n"
           "  4  bad arguments, or a FOLDER that cannot be listed\n"
           "  5  another scan is running\n"
           "With /restore: 0 all restored, 3 some entry not restored, 4 bad arguments.\n";
}

// Maps the listed Windows error codes to short phrases and always appends the number, so 5 gives
// "access denied (error 5)".
std::string FolderErrorText(unsigned long error)
{
    // The codes a mistyped path, an unmapped drive or missing rights give.
    const char* text;
    switch (error) {
    case 2:
    case 3:
        text = "no such folder";
        break;
    case 5:
        text = "access denied";
        break;
    case 15:
        text = "no such drive";
        break;
    case 21:
        text = "the drive is not ready";
        break;
    case 53:
    case 67:
        text = "the network path was not found";
        break;
    case 123:
        text = "not a valid name";
        break;
    case 267:
        text = "not a folder";
        break;
    // Any other code gets a generic phrase but still reports its number.
    default:
        text = "Windows could not list it";
        break;
    }
    return std::string(text) + " (error " + std::to_string(error) + ")";
}
