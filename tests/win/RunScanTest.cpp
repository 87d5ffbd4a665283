/*
 * Each test runs a scan through RecordedScan, which records the status texts, result lines,
 * questions asked and session state, and then compares them with what the scan should show. SetUp
 * clears pending messages and empties drives D:, E: and F: before every test, so files, an Escape
 * press or a quit request left by one test cannot reach the next. Statistics builds the closing
 * block of result lines that a scan ends with, so a test can compare the whole list at once.
 * Targets are a folder, an empty target, or "!:" for the drive walk.
 */
#include <gtest/gtest.h>

#include "tests/win/WinTestSupport.h"

namespace {

class RunScanTest : public testing::Test {
protected:
    void SetUp() override
    {
        // An Escape press or quit message left in the queue would otherwise be picked up by the
        // next scan and stop it early.
        DrainMessages();
        for (const char* drive : {"D:", "E:", "F:"})
            ClearFolder(drive);
    }
};

// Statistics(2, 0, 0) gives five lines, while Statistics(2, 1, 1) gives six, because a blank " "
// line goes in front whenever something was infected.
std::vector<std::string> Statistics(int scanned, int infected, int removed)
{
    std::vector<std::string> lines;
    if (infected > 0)
        lines.push_back(" ");
    lines.push_back("Scanning statistics");
    lines.push_back("------------------------------");
    // Labels, the two tabs, the colon and the two spaces must match exactly, since tests compare
    // whole lines.
    lines.push_back("Total files scanned\t\t:  " + std::to_string(scanned));
    lines.push_back("Total files infected\t\t:  " + std::to_string(infected));
    lines.push_back("Total files removed\t\t:  " + std::to_string(removed));
    return lines;
}

TEST_F(RunScanTest, EndsWithTheStatisticsBlockWhenNothingIsInfected)
{
    MakeFolders("D:\\stats\\sub");
    WriteFileText("D:\\stats\\a.txt", "a");
    WriteFileText("D:\\stats\\sub\\b.exe", "MZ");
    RecordedScan scan;
    scan.Run("D:\\stats");
    // The total of two counts b.exe as well, which is found in a subfolder below the target.
    EXPECT_EQ(scan.ResultLines, Statistics(2, 0, 0));
    ASSERT_FALSE(scan.StatusTexts.empty());
    EXPECT_EQ(scan.StatusTexts.back(), "Scanning completed");
    EXPECT_TRUE(scan.Session.ScanFinished);
}

TEST_F(RunScanTest, CountsAnInfectedFileAndSetsItApart)
{
    MakeFolders("D:\\stats");
    WriteFileText("D:\\stats\\clean.txt", "clean");
    WriteInfectedSample("D:\\stats\\infected.exe", 1);
    RecordedScan scan;
    scan.Run("D:\\stats");
    std::vector<std::string> expected = Statistics(2, 1, 1);
    // The detection line comes first, and the blank line of the statistics block separates it from
    // the counts.
    expected.insert(expected.begin(), "D:\\stats\\infected.exe     W32/Quol.Hoik.Trojan removed");
    EXPECT_EQ(scan.ResultLines, expected);
    EXPECT_EQ(scan.Session.DetectionName, "W32/Quol.Hoik.Trojan");
    EXPECT_EQ(scan.Session.InfectedPath, "D:\\stats\\infected.exe");
}

TEST_F(RunScanTest, WithNoTargetOnlyReports)
{
    RecordedScan scan;
    // Even with nothing to scan, the scan prints zero counts and its status list holds only the
    // final text.
    scan.Run("");
    EXPECT_EQ(scan.ResultLines, Statistics(0, 0, 0));
    EXPECT_EQ(scan.StatusTexts, std::vector<std::string>{"Scanning completed"});
}

TEST_F(RunScanTest, ShowsFilesOfAFolderBeforeItsSubfolders)
{
    MakeFolders("D:\\order\\a");
    MakeFolders("D:\\order\\c");
    WriteFileText("D:\\order\\a\\x.txt", "x");
    WriteFileText("D:\\order\\b.txt", "b");
    WriteFileText("D:\\order\\c\\y.txt", "y");
    WriteFileText("D:\\order\\d.txt", "d");
    RecordedScan scan;
    scan.Run("D:\\order");
    // Every entry of a folder is shown in listing order, including "." and "..", before the walk
    // enters a and then c. Only the four files are counted, so folders and dot entries are shown
    // but not scanned.
    const std::vector<std::string> expected = {
        "D:\\order\\.",      "D:\\order\\..",      "D:\\order\\a",        "D:\\order\\b.txt",
        "D:\\order\\c",      "D:\\order\\d.txt",   "D:\\order\\a\\.",     "D:\\order\\a\\..",
        "D:\\order\\a\\x.txt", "D:\\order\\c\\.",  "D:\\order\\c\\..",    "D:\\order\\c\\y.txt",
        "Scanning completed",
    };
    EXPECT_EQ(scan.StatusTexts, expected);
    EXPECT_EQ(scan.Session.Statistics.FilesScanned, 4);
}

// True when any status text begins with the given letter followed by a colon; the letter
// comparison is case-sensitive.
bool ShownOnDrive(const RecordedScan& scan, char letter)
{
    for (const std::string& text : scan.StatusTexts) {
        if (text.size() >= 2 && text[0] == letter && text[1] == ':')
            return true;
    }
    return false;
}

TEST_F(RunScanTest, WalksFixedDrivesOnly)
{
    WriteInfectedSample("D:\\fixed.exe", 1);
    WriteInfectedSample("E:\\floppy.exe", 1);
    WriteInfectedSample("F:\\network.exe", 1);
    RecordedScan scan;
    // "!:" walks drives: D: and C: must appear, while E:, F: and the others checked below must
    // show nothing.
    scan.Run("!:");
    EXPECT_EQ(scan.TimesShown("D:\\fixed.exe"), 1);
    EXPECT_TRUE(ShownOnDrive(scan, 'C'));
    for (char skipped : {'E', 'F', 'G', 'H', 'T', 'W'})
        EXPECT_FALSE(ShownOnDrive(scan, skipped)) << skipped;
    // Only D:\fixed.exe is counted; the samples on E: and F: are never reached.
    EXPECT_EQ(scan.Session.Statistics.FilesInfected, 1);
    EXPECT_EQ(scan.StatusTexts.back(), "Scanning completed");
}

TEST_F(RunScanTest, WalksTheProgramFilesFolderOfADriveOnce)
{
    MakeFolders("D:\\Program Files\\App");
    WriteFileText("D:\\Program Files\\App\\app.txt", "x");
    RecordedScan scan;
    scan.Run("!:");
    EXPECT_EQ(scan.TimesShown("D:\\Program Files\\App\\app.txt"), 1);
    // A count above one for either path would mean that drive's Program Files folder was walked
    // twice.
    EXPECT_EQ(scan.TimesShown("C:\\Program Files\\."), 1);
}

TEST_F(RunScanTest, EscThenNoGoesOnWithTheScan)
{
    MakeFolders("D:\\esc");
    for (const char* name : {"1.txt", "2.txt", "3.txt"})
        WriteFileText(std::string("D:\\esc\\") + name, name);
    RecordedScan scan;
    // Answers supplies the reply to each question in turn; IDNO answers the Escape question, and
    // all three files are still scanned.
    scan.Answers = {IDNO};
    PressEscape();
    scan.Run("D:\\esc");
    EXPECT_EQ(scan.Questions, std::vector<std::string>{"Terminate the Scan now?|Tidor Ver 1.0|36"});
    EXPECT_FALSE(scan.Session.CancelRequested);
    EXPECT_EQ(scan.Session.Statistics.FilesScanned, 3);
    EXPECT_EQ(scan.StatusTexts.back(), "Scanning completed");
}

TEST_F(RunScanTest, EscThenYesTerminatesAndTheFurtherDrivesReturnAtOnce)
{
    WriteFileText("D:\\later.txt", "x");
    RecordedScan scan;
    scan.Answers = {IDYES};
    PressEscape();
    // The Yes answer comes before D: is reached, so no D: path is shown and the counts stay zero,
    // yet the statistics block is still printed.
    scan.Run("!:");
    EXPECT_EQ(scan.Questions.size(), 1u);
    EXPECT_TRUE(scan.Session.CancelRequested);
    EXPECT_FALSE(ShownOnDrive(scan, 'D'));
    EXPECT_EQ(scan.Session.Statistics.FilesScanned, 0);
    EXPECT_EQ(scan.ResultLines, Statistics(0, 0, 0));
    EXPECT_EQ(scan.StatusTexts.back(), "Scanning terminated");
}

TEST_F(RunScanTest, AQuitRequestStopsTheScanWithoutAQuestion)
{
    MakeFolders("D:\\quit");
    WriteFileText("D:\\quit\\a.txt", "a");
    RecordedScan scan;
    // The quit message is posted to this thread's queue; the scan sees it and cancels without
    // asking anything.
    PostQuitMessage(0);
    scan.Run("D:\\quit");
    EXPECT_TRUE(scan.Questions.empty());
    EXPECT_TRUE(scan.Session.CancelRequested);
    EXPECT_EQ(scan.Session.Statistics.FilesScanned, 0);
    EXPECT_EQ(scan.StatusTexts.back(), "Scanning terminated");
}

TEST_F(RunScanTest, SkipsPathsBeyondTheLimitAndCompletes)
{
    // 22 levels below D:\deep are walked (their pattern has 253 characters);
    // the 23rd would need 264.
    std::string folder = "D:\\deep";
    MakeFolders(folder);
    WriteFileText("D:\\deep\\z.txt", "z");
    MakeFolders("D:\\deep\\zz");
    WriteFileText("D:\\deep\\zz\\a.txt", "a");
    // Each level adds 11 characters, so level 22 is 7 + 22*11 = 249 characters. That gives ok.txt
    // 256 and toolong.exe 261, and only z.txt, zz\a.txt and ok.txt are counted.
    for (int level = 1; level <= 25; ++level) {
        folder += "\\dddddddddd";
        MakeFolders(folder);
        if (level == 22) {
            WriteFileText(folder + "\\ok.txt", "ok");              // 256 characters
            WriteInfectedSample(folder + "\\toolong.exe", 1);     // 261
        }
    }
    WriteInfectedSample(folder + "\\far.exe", 1);
    // At 7 + 25*11 = 282 characters, far.exe lies well beyond the limit, so neither sample is
    // counted as infected.
    ASSERT_GT(folder.size(), 280u);

    RecordedScan scan;
    scan.Run("D:\\deep");
    EXPECT_EQ(scan.Session.Statistics.FilesScanned, 3);
    EXPECT_EQ(scan.Session.Statistics.FilesInfected, 0);
    EXPECT_EQ(scan.TimesShown("D:\\deep\\zz\\a.txt"), 1);
    EXPECT_EQ(scan.StatusTexts.back(), "Scanning completed");
    ClearFolder("D:\\deep");
}

TEST_F(RunScanTest, FindsNothingInWinesOwnFiles)
{
    // Over a thousand real DLLs and programs that nobody here wrote: the
    // prefix's C: drive and Wine's library folder on W:.
    RecordedScan system;
    // Both runs scan real files; any infected count above zero here would be a false detection.
    system.Run("C:");
    RecordedScan libraries;
    libraries.Run("W:");
    EXPECT_EQ(system.Session.Statistics.FilesInfected, 0);
    EXPECT_EQ(libraries.Session.Statistics.FilesInfected, 0);
    EXPECT_GT(system.Session.Statistics.FilesScanned + libraries.Session.Statistics.FilesScanned, 1400);
}

} // namespace
