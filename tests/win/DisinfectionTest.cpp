/*
 * Runs the scanner on the real system through RecordedScan, on files written into D:, and checks
 * what it reports, counts and leaves behind on disk and in the registry. RecordedScan keeps the
 * result lines, notices and questions, so tests compare them as strings. Tests for one system
 * family compare RequestedVersion() with a mode name and skip otherwise, so each run exercises
 * only that family's process and restart paths. Fixtures empty D: first, and the registry and
 * held-file fixtures undo their own state in TearDown.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "scan/Disinfection.h"
#include "scan/FileHandlerTable.h"
#include "scan/ResultLines.h"
#include "system/WindowsVersion.h"
#include "tests/win/WinTestSupport.h"

namespace {

// The recorded question is text, title and style joined by '|'. Style 36 is 0x24, which the
// message layout gives Yes/No buttons; it is expected exactly once when a removal is left for the
// restart.
constexpr const char* RestartQuestion =
    "The system has to be restarted to remove the virus completely from your system. \n\n Restart now?|"
    "Tidor Ver 1.0|36";

TEST(WindowsVersion, MatchesTheRequestedVersion)
{
    struct Expected {
        const char* version;
        int family;
        int generation;
    };
    // win98 is not NT, so its generation is NtGenerationOther, as is win7's, which is NT but
    // neither generation 4 nor 5.
    const Expected table[] = {{"win98", OsFamily9x, NtGenerationOther},
                              {"nt40", OsFamilyNT, NtGeneration4},
                              {"winxp", OsFamilyNT, NtGeneration5},
                              {"win7", OsFamilyNT, NtGenerationOther}};
    for (const Expected& expected : table) {
        if (RequestedVersion() == expected.version) {
            EXPECT_EQ(GetOsFamily(), expected.family);
            EXPECT_EQ(GetNtGeneration(), expected.generation);
            return;
        }
    }
    // Without one of the four modes there is nothing to compare against.
    GTEST_SKIP() << "no known version requested";
}

class DisinfectionTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Each test starts from an empty D:\dis, with no messages left queued from an earlier
        // test.
        DrainMessages();
        ClearFolder("D:");
        MakeFolders("D:\\dis");
    }
};

// renamedTo names the file that must hold the original bytes after a rename; removed and renamed
// are the expected session counters.
struct ActionCase {
    int action;
    const char* line; // empty: none
    bool fileStays;
    const char* renamedTo;
    int removed;
    int renamed;
};

class Actions : public DisinfectionTest, public testing::WithParamInterface<ActionCase> {};

TEST_P(Actions, ActOnTheFileAndReportIt)
{
    const ActionCase& test = GetParam();
    // Sample 1 is reported as W32/Quol.Hoik.Trojan. Its bytes are kept so fileStays and the
    // renamed copy can be checked by content.
    WriteInfectedSample("D:\\dis\\setup.exe", 1);
    const std::vector<uint8_t> before = ReadFileBytes("D:\\dis\\setup.exe");
    RecordedScan scan;
    scan.Session.UserAction = test.action;
    scan.Run("D:\\dis");

    const std::vector<std::string> statistics = {"Scanning statistics", "------------------------------",
                                                 "Total files scanned\t\t:  1", "Total files infected\t\t:  1",
                                                 "Total files removed\t\t:  " + std::to_string(test.removed)};
    std::vector<std::string> expected;
    // An empty line field means the action writes no line for the file, leaving only the blank
    // separator and the statistics.
    if (*test.line)
        expected.push_back(test.line);
    expected.push_back(" ");
    expected.insert(expected.end(), statistics.begin(), statistics.end());
    EXPECT_EQ(scan.ResultLines, expected);
    EXPECT_EQ(scan.Session.Statistics.FilesRemoved, test.removed);
    EXPECT_EQ(scan.Session.Statistics.FilesRenamed, test.renamed);
    // A removed or renamed file no longer reads back as the original bytes; one left alone does.
    EXPECT_EQ(ReadFileBytes("D:\\dis\\setup.exe") == before, test.fileStays);
    if (*test.renamedTo) {
        EXPECT_EQ(ReadFileBytes(test.renamedTo), before);
    }
    // None of these actions asks for a restart, because nothing holds the file.
    EXPECT_EQ(scan.Session.RestartNeeded, 0);
}

// 100 and 102 remove; 101 renames by replacing the first letter of the extension with V; 103
// leaves the file and says so; 0 and 104 leave it without a line. Only removals reach the
// statistics block.
INSTANTIATE_TEST_SUITE_P(
    ByUserAction, Actions,
    testing::Values(
        ActionCase{100, "D:\\dis\\setup.exe     W32/Quol.Hoik.Trojan removed", false, "", 1, 0},
        ActionCase{102, "D:\\dis\\setup.exe     W32/Quol.Hoik.Trojan removed", false, "", 1, 0},
        ActionCase{101, "D:\\dis\\setup.exe     W32/Quol.Hoik.Trojan renamed", false, "D:\\dis\\setup.Vxe", 0, 1},
        ActionCase{103, "D:\\dis\\setup.exe     W32/Quol.Hoik.Trojan not disinfected as per user's selection",
                   true, "", 0, 0},
        ActionCase{0, "", true, "", 0, 0}, ActionCase{104, "", true, "", 0, 0}));

TEST_F(DisinfectionTest, AReadOnlyHiddenFileIsRemovedAndCountedOnce)
{
    WriteInfectedSample("D:\\dis\\hidden.exe", 11);
    // Read-only, hidden and system attributes must not stop the removal, nor make it count twice.
    ASSERT_TRUE(SetFileAttributesA("D:\\dis\\hidden.exe",
                                   FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    RecordedScan scan;
    scan.Run("D:\\dis");
    ASSERT_FALSE(scan.ResultLines.empty());
    EXPECT_EQ(scan.ResultLines[0], "D:\\dis\\hidden.exe     W32/Quol.Hsdg.Trojan removed");
    EXPECT_EQ(scan.Session.Statistics.FilesInfected, 1);
    EXPECT_EQ(scan.Session.Statistics.FilesRemoved, 1);
    EXPECT_FALSE(FileExists("D:\\dis\\hidden.exe"));
}

TEST_F(DisinfectionTest, AFileNameWithoutExtensionCannotBeRenamed)
{
    // Rename works on the extension, so a name without one gets Rename failed and the file stays
    // put.
    WriteInfectedSample("D:\\dis\\noext", 1);
    RecordedScan scan;
    scan.Session.UserAction = ActionRename;
    scan.Run("D:\\dis");
    ASSERT_FALSE(scan.ResultLines.empty());
    EXPECT_EQ(scan.ResultLines[0], "D:\\dis\\noext     W32/Quol.Hoik.Trojan Rename failed");
    EXPECT_TRUE(FileExists("D:\\dis\\noext"));
    EXPECT_EQ(scan.Session.Statistics.FilesRenamed, 0);
}

TEST_F(DisinfectionTest, TheImageOfAnEndedProcessIsActedOnWithoutAnotherLook)
{
    WriteFileText("D:\\dis\\image.exe", "not even a program");
    RecordedScan scan;
    scan.Session.MemoryRescanAction = ActionRemove;
    scan.Session.UserAction = ActionLeave;
    // The signature name is passed directly, for a file that is not even a program and whose size
    // is unknown, and the call returns 0. With MemoryRescanAction set it acts on the file without
    // checking its content, writes a System Memory line before the file's, and leaves that action
    // in UserAction.
    EXPECT_EQ(MatchAndDisinfect(scan.Session, "W32/Quol.Trojan ", "D:\\dis\\image.exe", UnknownFileSize), 0);
    const std::vector<std::string> expected = {"System Memory    W32/Quol.Trojan  removed",
                                               "D:\\dis\\image.exe     W32/Quol.Trojan  removed"};
    EXPECT_EQ(scan.ResultLines, expected);
    EXPECT_EQ(scan.Session.UserAction, ActionRemove);
    EXPECT_FALSE(FileExists("D:\\dis\\image.exe"));
}

// The trojan's own registry values, removed after a removal.
class UninstallArtifact : public testing::Test {
protected:
    static constexpr const char* UninstallKey =
        "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\rhcjg7j0e38v";
    static constexpr const char* RunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

    // SetUp clears the same values TearDown does, so values left by an interrupted run cannot
    // change a result.
    void SetUp() override { TearDown(); }
    void TearDown() override
    {
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, UninstallKey);
        HKEY run;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, RunKey, 0, KEY_ALL_ACCESS, &run) == ERROR_SUCCESS) {
            RegDeleteValueA(run, "SMrhcjg7j0e38v");
            RegCloseKey(run);
        }
    }
    static void SetText(const char* keyName, const char* value, const char* text, DWORD type = REG_SZ)
    {
        HKEY key;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyName, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        // The length counts the terminating null, and type lets a row store the text under a
        // non-text type.
        RegSetValueExA(key, value, 0, type, reinterpret_cast<const BYTE*>(text),
                       static_cast<DWORD>(std::strlen(text) + 1));
        RegCloseKey(key);
    }
    static bool Exists(const char* keyName, const char* value)
    {
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyName, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return false;
        // Only presence is checked, not type or content.
        const bool found = RegQueryValueExA(key, value, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
        RegCloseKey(key);
        return found;
    }
};

TEST_F(UninstallArtifact, GoesOnlyWhenItNamesTheTrojansPrograms)
{
    struct Case {
        const char* uninstall; // null: no value
        DWORD uninstallType;
        const char* run;
        int result;
        bool uninstallStays;
        bool runStays;
    };
    // The uninstall value goes when it names uninstall.exe, and the autostart value goes when it
    // names the trojan's executable. Neither is touched when the uninstall value is missing or not
    // REG_SZ. The result is 1 only in the rows where both values exist and the uninstall one is
    // text.
    const Case table[] = {
        {"C:\\Program Files\\x\\uninstall.exe /u", REG_SZ, "C:\\WINDOWS\\rhcjg7j0e38v.exe", 1, false, false},
        {"C:\\Program Files\\x\\setup.exe /u", REG_SZ, "C:\\WINDOWS\\rhcjg7j0e38v.exe", 1, true, false},
        {"C:\\x\\uninstall.exe", REG_SZ, "C:\\WINDOWS\\other.exe", 1, false, true},
        {"C:\\x\\uninstall.exe", REG_SZ, nullptr, 0, false, false},
        // Without the uninstall value the autostart value is not looked at.
        {nullptr, REG_SZ, "C:\\WINDOWS\\rhcjg7j0e38v.exe", 0, false, true},
        // A value of another type counts as absent.
        {"C:\\x\\uninstall.exe", REG_BINARY, "C:\\WINDOWS\\rhcjg7j0e38v.exe", 0, true, true},
    };
    for (const Case& test : table) {
        // Each row starts from a registry without either value.
        TearDown();
        if (test.uninstall)
            SetText(UninstallKey, "UninstallString", test.uninstall, test.uninstallType);
        if (test.run)
            SetText(RunKey, "SMrhcjg7j0e38v", test.run);
        RecordedScan scan;
        EXPECT_EQ(RemoveUninstallArtifact(scan.Session), test.result) << test.uninstall << " / " << test.run;
        EXPECT_EQ(Exists(UninstallKey, "UninstallString"), test.uninstallStays) << test.uninstall;
        EXPECT_EQ(Exists(RunKey, "SMrhcjg7j0e38v"), test.runStays) << test.run;
    }
}

TEST_F(UninstallArtifact, IsRemovedAfterAFileIsRemoved)
{
    ClearFolder("D:");
    // A full scan that removes a file must also clear both registry values.
    WriteInfectedSample("D:\\infected.exe", 1);
    SetText(UninstallKey, "UninstallString", "C:\\x\\uninstall.exe");
    SetText(RunKey, "SMrhcjg7j0e38v", "C:\\WINDOWS\\rhcjg7j0e38v.exe");
    RecordedScan scan;
    scan.Run("D:");
    EXPECT_EQ(scan.Session.Statistics.FilesRemoved, 1);
    EXPECT_FALSE(Exists(UninstallKey, "UninstallString"));
    EXPECT_FALSE(Exists(RunKey, "SMrhcjg7j0e38v"));
}

// The walk meets the image of a running program: the delete fails until the
// program is ended. (A whole scan would end it in its memory phase first.)
class RunningProgram : public DisinfectionTest {
protected:
    // Walks the folder of the running copy with a table that matches it:
    // the program is ended, its image removed, nothing left for a restart.
    void ExpectEndedAndRemoved()
    {
        // The victim runs from the scanned folder, and its own table makes the scanner match it.
        victim.Start("D:\\dis\\victim.exe");
        RecordedScan scan;
        scan.Session.Table = victim.Table();
        // Walk has no memory phase, so the file walk itself must end the process before the delete
        // can succeed.
        scan.Walk("D:\\dis");
        EXPECT_TRUE(victim.Ended());
        ASSERT_FALSE(scan.ResultLines.empty());
        EXPECT_EQ(scan.ResultLines[0], "D:\\dis\\victim.exe     W32/Quol.Test.Trojan removed");
        EXPECT_EQ(scan.Session.Statistics.FilesRemoved, 1);
        // No notices means ending the process worked, so nothing was reported as unkillable.
        EXPECT_TRUE(scan.Notices.empty());
        EXPECT_EQ(scan.Session.RestartNeeded, 0);
        EXPECT_FALSE(FileExists("D:\\dis\\victim.exe"));
    }

    // Started in ExpectEndedAndRemoved; the four tests below run the same check, each only in the
    // mode whose process path it covers.
    RunningVictim victim;
};

TEST_F(RunningProgram, IsEndedAndItsImageRemovedOn9x)
{
    if (RequestedVersion() != "win98")
        GTEST_SKIP() << "the toolhelp way is the 9x family's";
    ExpectEndedAndRemoved();
}

TEST_F(RunningProgram, IsEndedAndItsImageRemovedOnNT5)
{
    if (RequestedVersion() != "winxp")
        GTEST_SKIP() << "the process-status way is NT 5's";
    ExpectEndedAndRemoved();
}

// Wine's performance data lists no processes: the way of NT 4 and NT 6 and
// later falls back to toolhelp.
TEST_F(RunningProgram, IsEndedAndItsImageRemovedOnNT4)
{
    if (RequestedVersion() != "nt40")
        GTEST_SKIP() << "checked in nt40 mode";
    ExpectEndedAndRemoved();
}

TEST_F(RunningProgram, IsEndedAndItsImageRemoved)
{
    if (RequestedVersion() != "win7")
        GTEST_SKIP() << "checked in win7 mode";
    ExpectEndedAndRemoved();
}

// A file held open without delete sharing by a process that does not run
// it: nothing can be ended, so the file is scheduled for removal at restart.
class HeldFile : public DisinfectionTest {
protected:
    // Hold writes and holds this file, so the scan meets a file it can read and match but not
    // delete.
    static constexpr const char* Path = "D:\\dis\\held.exe";

    void Hold()
    {
        WriteInfectedSample(Path, 1);
        // The handle stays in held_ until Release; while it is open the delete fails.
        held_ = HoldWithoutDeleteSharing(Path);
        ASSERT_TRUE(held_);
    }
    void Release() { held_.Reset(); }
    // TearDown releases the file so a failing test does not leave it held for the next test's
    // ClearFolder.
    void TearDown() override { Release(); }

    // The scan: "Unable to remove", then the restart question (answered No).
    void ScanAndExpectScheduling(RecordedScan& scan)
    {
        scan.Run("D:\\dis");
        ASSERT_FALSE(scan.ResultLines.empty());
        EXPECT_EQ(scan.ResultLines[0], std::string(Path) + "     W32/Quol.Hoik.Trojan Unable to remove");
        EXPECT_EQ(scan.Session.Statistics.FilesRemoved, 0);
        // RestartNeeded of 1 and the single restart question mark the file as scheduled, while it
        // still exists now.
        EXPECT_EQ(scan.Session.RestartNeeded, 1);
        EXPECT_EQ(scan.Questions, std::vector<std::string>{RestartQuestion});
        EXPECT_TRUE(FileExists(Path));
    }
    // What the system does at its next start.
    static void Restart() { EXPECT_TRUE(CarryOutRestartRemovals()); }
    // NT 4 and NT 6 and later: no process runs the file, so the kill way
    // tells it could not kill, and the file goes on the delayed-move list.
    void ExpectScheduledThroughTheDelayedMoveList()
    {
        Hold();
        RecordedScan scan;
        ScanAndExpectScheduling(scan);
        EXPECT_EQ(scan.Notices, std::vector<std::string>{"Could not kill process|" + std::string(Path)});
        Release();
        // Release comes before Restart, as at a real start nothing holds the file any more.
        Restart();
        EXPECT_FALSE(FileExists(Path));
    }

private:
    FileHandle held_;
};

TEST_F(HeldFile, IsRemovedAtTheNextStartOnNT5)
{
    if (RequestedVersion() != "winxp")
        GTEST_SKIP() << "checked in winxp mode";
    Hold();
    RecordedScan scan;
    ScanAndExpectScheduling(scan);
    EXPECT_TRUE(scan.Notices.empty()) << "the process-status way tells nothing";
    Release();
    Restart();
    EXPECT_FALSE(FileExists(Path));
}

TEST_F(HeldFile, IsRemovedAtTheNextStartThroughWininitOn9x)
{
    if (RequestedVersion() != "win98")
        GTEST_SKIP() << "checked in win98 mode";
    // Removing wininit.ini first means the expected file is one written from nothing: a new
    // [rename] section with a single entry.
    DeleteFileA("C:\\windows\\wininit.ini");
    Hold();
    RecordedScan scan;
    ScanAndExpectScheduling(scan);
    EXPECT_EQ(scan.Notices, std::vector<std::string>{"Could not kill process|" + std::string(Path)});

    char shortPath[MAX_PATH];
    // The entry names the file by its short path.
    ASSERT_GT(GetShortPathNameA(Path, shortPath, sizeof shortPath), 0u);
    const std::vector<uint8_t> wininit = ReadFileBytes("C:\\windows\\wininit.ini");
    // NUL as the target deletes the named file when wininit.ini is processed at start.
    EXPECT_EQ(std::string(wininit.begin(), wininit.end()), "[rename]\r\nNUL=" + std::string(shortPath) + "\r\n");
    Release();
    Restart();
    EXPECT_FALSE(FileExists(Path));
}

TEST_F(HeldFile, IsScheduledWhenNoProcessCanBeEnded)
{
    if (RequestedVersion() != "win7")
        GTEST_SKIP() << "checked in win7 mode";
    ExpectScheduledThroughTheDelayedMoveList();
}

TEST_F(HeldFile, IsScheduledWhenNoProcessCanBeEndedOnNT4)
{
    if (RequestedVersion() != "nt40")
        GTEST_SKIP() << "checked in nt40 mode";
    ExpectScheduledThroughTheDelayedMoveList();
}

} // namespace
