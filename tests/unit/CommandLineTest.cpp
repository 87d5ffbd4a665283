/*
 * Tests tidorcmd's command-line handling. ParseCommandLine yields either Options or a non-empty
 * Error. OptionsText turns parsed options back into a canonical command line. UsageText must begin
 * with the program name and version and list every switch and exit code. The last test reads the
 * usage text line by line and requires each syntax line, switch name and exit-code line to
 * reappear in the zip's README at TIDOR_ZIP_README.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "TidorVersion.h"
#include "console/CommandLine.h"

namespace {

TEST(CommandLine, ReadsEverySwitchInAnyCaseAndOrder)
{
    struct Case {
        std::vector<std::string> arguments;
        bool help, report, restart, quiet;
        const char* log;
        const char* folder;
    };
    // Switch names match in any case, and /log takes the next argument even after a folder.
    // Trailing backslashes are stripped from the folder ("D:\\a\\\\\\" gives "D:\\a", "C:\\" gives
    // "C:"), while UNC and relative folders are kept as given.
    const Case table[] = {
        {{}, false, false, false, false, "", ""},
        {{"/?"}, true, false, false, false, "", ""},
        {{"/REPORT"}, false, true, false, false, "", ""},
        {{"/Restart", "/quiet"}, false, false, true, true, "", ""},
        {{"/log", "C:\\logs\\run.log", "/report"}, false, true, false, false, "C:\\logs\\run.log", ""},
        {{"D:\\share\\", "/LOG", "x.log"}, false, false, false, false, "x.log", "D:\\share"},
        {{"D:\\a\\\\\\"}, false, false, false, false, "", "D:\\a"},
        {{"C:\\"}, false, false, false, false, "", "C:"},
        {{"C:"}, false, false, false, false, "", "C:"},
        {{"\\\\server\\share\\folder"}, false, false, false, false, "", "\\\\server\\share\\folder"},
        {{"relative folder"}, false, false, false, false, "", "relative folder"},
    };
    for (const Case& c : table) {
        const ParsedCommandLine parsed = ParseCommandLine(c.arguments);
        ASSERT_TRUE(parsed.Options) << parsed.Error;
        const CommandLineOptions& options = *parsed.Options;
        EXPECT_EQ(options.Help, c.help);
        EXPECT_EQ(options.Report, c.report);
        EXPECT_EQ(options.Restart, c.restart);
        EXPECT_EQ(options.Quiet, c.quiet);
        EXPECT_EQ(options.LogPath, c.log);
        EXPECT_EQ(options.Folder, c.folder);
    }
}

TEST(CommandLine, RefusesWhatItCannotRead)
{
    // Refused inputs include an unknown switch, a bare "/", /log with no value or with a switch or
    // empty text as its value, /log given twice, two folders, and an empty argument.
    const std::vector<std::vector<std::string>> table = {
        {"/remove"},
        {"/"},
        {"/log"},
        {"/log", "/report"},
        {"/log", ""},
        {"/log", "a.log", "/log", "b.log"},
        {"C:\\one", "D:\\two"},
        {""},
        {"-report", "D:\\two"}, // "-report" is no switch but a folder: one too many
    };
    for (const std::vector<std::string>& arguments : table) {
        const ParsedCommandLine parsed = ParseCommandLine(arguments);
        // Every row has at least one argument, so arguments[0] names the failing row.
        EXPECT_FALSE(parsed.Options) << arguments[0];
        EXPECT_FALSE(parsed.Error.empty());
    }
}

TEST(CommandLine, OptionsTextNamesWhatWasAsked)
{
    EXPECT_EQ(OptionsText(*ParseCommandLine({}).Options), "tidorcmd");
    // The switches are given out of order on purpose. OptionsText must emit them in a fixed order,
    // quote the log path and the folder, and drop the folder's trailing backslash.
    const CommandLineOptions all =
        *ParseCommandLine({"/quiet", "D:\\x\\", "/log", "C:\\a b.log", "/RESTART", "/report"}).Options;
    EXPECT_EQ(OptionsText(all), "tidorcmd /report /restart /quiet /log \"C:\\a b.log\" \"D:\\x\"");
}

TEST(CommandLine, UsageTextNamesEverySwitchAndExitCode)
{
    const std::string usage = UsageText();
    EXPECT_EQ(usage.substr(0, usage.find('\n')), "tidorcmd " TIDOR_VERSION);
    for (const char* text : {"/report", "/restart", "/log FILE", "/quiet", "FOLDER", "/?", "  0  nothing infected",
                             "  1  infected files found and all removed", "  2  some removal waits for a restart",
                             "  3  some infected file could be neither removed nor scheduled", "  4  bad arguments"})
        EXPECT_NE(usage.find(text), std::string::npos) << text;
}

// README.txt in the zip repeats the syntax, the switches and the exit codes
// for users who never type /?: one added to the usage must be added there.
TEST(CommandLine, ZipReadmeRepeatsTheSyntaxSwitchesAndExitCodes)
{
    std::ifstream file(TIDOR_ZIP_README);
    ASSERT_TRUE(file) << TIDOR_ZIP_README;
    const std::string readme{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::istringstream usage(UsageText());
    bool exitCodes = false;
    int checked = 0;
    // Three kinds of usage line are checked: the syntax line starting with "tidorcmd [", switch
    // lines starting with two spaces and a slash, and every non-empty line after "Exit codes:".
    for (std::string line; std::getline(usage, line);) {
        if (line.rfind("tidorcmd [", 0) == 0) {
            // In the README the syntax line must stand on its own line, indented by four spaces.
            EXPECT_NE(readme.find("\n    " + line + "\n"), std::string::npos) << line;
            ++checked;
        } else if (line.rfind("  /", 0) == 0) {
            // The name runs from column 2 to the next space, so "  /log FILE ..." yields "/log".
            // The README must then show it after a line feed and two spaces, followed by a space.
            const std::string name = line.substr(2, line.find(' ', 2) - 2);
            EXPECT_NE(readme.find("\n  " + name + " "), std::string::npos) << name;
            ++checked;
        } else if (line == "Exit codes:") {
            exitCodes = true;
        } else if (exitCodes && !line.empty()) {
            EXPECT_NE(readme.find("\n" + line + "\n"), std::string::npos) << line;
            ++checked;
        }
    }
    // At least the syntax, five switches and five exit codes were found.
    EXPECT_GE(checked, 11);
}

} // namespace
