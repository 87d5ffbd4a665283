// tidorcmd's quarantine commands: their arguments and the listing.
#include <gtest/gtest.h>

#include "console/CommandLine.h"
#include "console/ExitCode.h"
#include "console/QuarantineListing.h"

namespace {

TEST(QuarantineCommandLine, ReadsListAndRestore)
{
    // Switches are matched in any case: /QUARANTINE reads as the listing command.
    const CommandLineOptions list = *ParseCommandLine({"/QUARANTINE", "/quiet"}).Options;
    EXPECT_TRUE(list.ListQuarantine);
    EXPECT_FALSE(list.Restore);
    EXPECT_TRUE(list.Quiet);

    // /restore with no run name leaves RestoreRun empty.
    const CommandLineOptions latest = *ParseCommandLine({"/restore"}).Options;
    EXPECT_TRUE(latest.Restore);
    EXPECT_EQ(latest.RestoreRun, "");

    const CommandLineOptions named = *ParseCommandLine({"/Restore", "20261213-064349-2", "/log", "x.log"}).Options;
    EXPECT_TRUE(named.Restore);
    EXPECT_EQ(named.RestoreRun, "20261213-064349-2");
    EXPECT_EQ(named.LogPath, "x.log");
    // OptionsText writes switches in lower case, quotes the log path and puts /log before
    // /restore.
    EXPECT_EQ(OptionsText(named), "tidorcmd /log \"x.log\" /restore 20261213-064349-2");

    // A restore argument must be a run name and nothing more, and /quarantine takes no argument
    // and joins none of /restore, /report, or /restart. Every row has at least two arguments, as
    // the message on failure reads arguments[1].
    const std::vector<std::vector<std::string>> refused = {
        {"/restore", "..\\..\\windows"},         // no run's name: never a path
        {"/restore", "20261213-064349", "D:\\x"}, // and a folder
        {"/restore", "/restore"},
        {"/quarantine", "/restore"},
        {"/quarantine", "/report"},
        {"/restore", "/restart"},
        {"/quarantine", "D:\\x"},
    };
    for (const std::vector<std::string>& arguments : refused) {
        const ParsedCommandLine parsed = ParseCommandLine(arguments);
        EXPECT_FALSE(parsed.Options) << arguments[0] << " " << arguments[1];
        EXPECT_FALSE(parsed.Error.empty());
    }
    // The usage must name both commands, the run argument, restore's exit codes and exit code 5.
    const std::string usage = UsageText();
    for (const char* text : {"/quarantine", "/restore [RUN]", "With /restore: 0 all restored, 3 some entry not",
                             "  5  another scan is running"})
        EXPECT_NE(usage.find(text), std::string::npos) << text;
}

TEST(QuarantineCommandLine, ExitFiveMeansAnotherScan)
{
    EXPECT_EQ(ExitAnotherScan, 5);
    EXPECT_EQ(ExitCodeMeaning(ExitAnotherScan, false), "another scan is running");
}

// Six entries cover a file, a copy not kept with its note, a value with no name, a key, and a
// value and a key with a registry view; damaged adds two damaged lines.
ListedQuarantineRun SampleRun(bool damaged)
{
    QuarantineIndexReading reading;
    reading.headerRead = reading.runRead = true;
    reading.damagedLines = damaged ? 2 : 0;
    reading.run = {"20261213-064349", "2026-12-13 06:43:49", "tidorcmd", "PC1", {}};
    QuarantineEntry file;
    file.sequence = 1;
    file.removal = RemovalState::Removed;
    file.path = "C:\\x\\quol.exe";
    file.stored = "0001.qtn";
    QuarantineEntry notKept = file;
    notKept.sequence = 2;
    notKept.copy = CopyState::NotKept;
    notKept.removal = RemovalState::AtRestart;
    notKept.note = "cannot read the file (error 32)";
    QuarantineEntry value;
    value.sequence = 3;
    value.kind = QuarantineKind::Value;
    value.root = "HKLM";
    value.key = "Software\\Run";
    QuarantineEntry key;
    key.sequence = 10;
    key.kind = QuarantineKind::Key;
    key.removal = RemovalState::Pending;
    key.root = "HKLM";
    key.key = "SYSTEM\\ControlSet001\\Services\\quol";
    QuarantineEntry viewed = value;
    viewed.sequence = 11;
    viewed.view = QuarantineView::SixtyFourBit;
    viewed.value.name = "quol";
    QuarantineEntry viewedKey = key;
    viewedKey.sequence = 12;
    viewedKey.view = QuarantineView::ThirtyTwoBit;
    reading.run.entries = {file, notKept, value, key, viewed, viewedKey};
    // The listing takes the run's id with its reading, which may be absent.
    return {reading.run.id, reading};
}

TEST(QuarantineListing, NamesEachRunAndEntry)
{
    EXPECT_EQ(QuarantineListingText({}), "The quarantine is empty.\n");
    // A value with no name shows as "(default)", a note follows the path in parentheses, a view
    // appears after the path, a run without a reading says so, and every run ends with a blank
    // line.
    EXPECT_EQ(QuarantineListingText({SampleRun(false), {"20261214-000000", std::nullopt}}),
              "Run 20261213-064349  2026-12-13 06:43:49  tidorcmd  PC1\n"
              "  1   file  removed    kept     C:\\x\\quol.exe\n"
              "  2   file  at-restart not kept C:\\x\\quol.exe  (cannot read the file (error 32))\n"
              "  3   value pending    kept     HKLM\\Software\\Run\\(default)\n"
              "  10  key   pending    kept     HKLM\\SYSTEM\\ControlSet001\\Services\\quol\n"
              "  11  value pending    kept     HKLM\\Software\\Run\\quol (64-bit view)\n"
              "  12  key   pending    kept     HKLM\\SYSTEM\\ControlSet001\\Services\\quol (32-bit view)\n"
              "\n"
              "Run 20261214-000000: no index could be read\n"
              "\n");
}

TEST(QuarantineListing, SaysWhenAnIndexIsDamaged)
{
    // Damaged lines are reported before the entries that could still be read.
    const std::string text = QuarantineListingText({SampleRun(true)});
    EXPECT_NE(text.find("  The index is damaged: 2 lines could not be read. What could be read follows.\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("C:\\x\\quol.exe"), std::string::npos);

    // A missing header makes the index damaged even with no damaged lines, and a run with no
    // entries still prints "(no entries)".
    ListedQuarantineRun headless = SampleRun(false);
    headless.Reading->headerRead = false;
    headless.Reading->run.entries.clear();
    EXPECT_EQ(QuarantineListingText({headless}),
              "Run 20261213-064349  2026-12-13 06:43:49  tidorcmd  PC1\n"
              "  The index is damaged: its head is missing. What could be read follows.\n"
              "  (no entries)\n"
              "\n");
}

} // namespace
