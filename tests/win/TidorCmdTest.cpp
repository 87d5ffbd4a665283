// tidorcmd.exe as a management system starts it: no input (standard input
// closed), standard output and error collected, the exit code acted on.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "console/CommandLine.h"
#include "console/Decisions.h"
#include "console/ExitCode.h"
#include "console/RunLog.h"
#include "scan/Questions.h"
#include "scan/SystemEntries.h"
#include "tests/win/WinTestSupport.h"
#include "tools/forge/MailForge.h"
#include "TidorVersion.h"

namespace {

constexpr const char* Folder = "D:\\cmd";
constexpr const char* Logs = "C:\\tidorcmd-logs";

std::string LogPath(const char* name)
{
    return std::string(Logs) + "\\" + name;
}

// Runs with a log of its own and gives the log's lines.
CommandResult RunLogged(const std::string& arguments, std::vector<std::string>& logLines)
{
    // The "/log" option goes before the caller's arguments. The log is read only after RunTidorCmd
    // has waited for the process to end. A log keeps the lines of earlier runs, so a second call
    // in the same test also returns the first run's lines.
    const CommandResult result = RunTidorCmd("/log " + LogPath("run.log") + " " + arguments);
    logLines = SplitLines(ReadText(LogPath("run.log")));
    return result;
}

// Each test starts with an empty D: and no logs. D:\cmd is made after D: is cleared, because
// clearing D: removes it.
class TidorCmd : public testing::Test {
protected:
    void SetUp() override
    {
        ClearFolder("D:");
        ClearFolder(Logs);
        MakeFolders(Folder);
    }
};

TEST_F(TidorCmd, PrintsTheResultLinesAndTheStatistics)
{
    // With "/report" the infected file is only reported: exit code 1, and the file is still there
    // afterwards.
    WriteInfectedSample("D:\\cmd\\infected.exe", 11);
    WriteFileText("D:\\cmd\\clean.txt", "clean");
    const CommandResult result = RunTidorCmd("/report D:\\cmd\\");
    EXPECT_EQ(result.ExitCode, 1u);
    const std::vector<std::string> expected = {
        "D:\\cmd\\infected.exe     W32/Quol.Hsdg.Trojan not disinfected as per user's selection",
        " ",
        "Scanning statistics",
        "------------------------------",
        "Total files scanned\t\t:  2",
        "Total files infected\t\t:  1",
        "Total files removed\t\t:  0",
    };
    EXPECT_EQ(result.Output, expected);
    EXPECT_TRUE(FileExists("D:\\cmd\\infected.exe"));
}

TEST_F(TidorCmd, ExitCodesOfCleanRemovedAndReportedScans)
{
    // fileStays matters only when infected is true. The file is expected to exist just when both
    // are true, so a clean case expects no infected.exe at all.
    struct Case {
        const char* arguments;
        bool infected;
        DWORD code;
        bool fileStays;
    };
    const Case table[] = {
        {"D:\\cmd", false, 0, true},
        {"/report D:\\cmd", false, 0, true},
        {"D:\\cmd", true, 1, false},
        {"/report D:\\cmd", true, 1, true},
        {"/QUIET /Restart D:\\cmd", true, 1, false}, // nothing waits for a restart: no restart
    };
    for (const Case& c : table) {
        // Only the folder's contents are removed, so each case starts with an empty D:\cmd.
        ClearFolder(Folder);
        WriteFileText("D:\\cmd\\clean.txt", "clean");
        if (c.infected)
            WriteInfectedSample("D:\\cmd\\infected.exe", 1);
        const CommandResult result = RunTidorCmd(c.arguments);
        EXPECT_EQ(result.ExitCode, c.code) << c.arguments;
        EXPECT_EQ(FileExists("D:\\cmd\\infected.exe"), c.infected && c.fileStays) << c.arguments;
        EXPECT_EQ(result.Errors, "") << c.arguments;
    }
}

TEST_F(TidorCmd, BadArgumentsAreExitCode4AndScanNothing)
{
    WriteInfectedSample("D:\\cmd\\infected.exe", 1);
    // Each of these argument lists is refused before any scan begins, which is why the sample is
    // still there at the end.
    for (const char* arguments : {"/remove D:\\cmd", "/log", "D:\\cmd D:\\other", "/report /log /quiet D:\\cmd"}) {
        const CommandResult result = RunTidorCmd(arguments);
        EXPECT_EQ(result.ExitCode, 4u) << arguments;
        EXPECT_TRUE(result.Output.empty()) << arguments;
        EXPECT_NE(result.Errors.find("tidorcmd /? tells the usage"), std::string::npos) << result.Errors;
    }
    EXPECT_TRUE(FileExists("D:\\cmd\\infected.exe"));
}

// A FOLDER that cannot be listed is no clean folder: a typing error or an
// unmapped drive is exit code 4, and nothing is scanned.
TEST_F(TidorCmd, AFolderThatCannotBeListedIsExitCode4)
{
    WriteInfectedSample("D:\\cmd\\infected.exe", 1);
    WriteFileText("D:\\cmd\\clean.txt", "clean");
    // Each entry pairs a folder with a part of the reason expected on standard error. Where the
    // error number depends on the system, only "(error " is checked.
    const std::pair<const char*, const char*> table[] = {
        {"C:\\no\\such\\folder", "no such folder (error 3)"},
        {"D:\\cmd\\missing", "no such folder (error "},
        {"D:\\cmd\\clean.txt", "(error "},
        {"Q:", "(error "}, // no drive Q:
    };
    for (const auto& [folder, reason] : table) {
        std::vector<std::string> log;
        const CommandResult result = RunLogged(std::string("/report ") + folder, log);
        EXPECT_EQ(result.ExitCode, 4u) << folder;
        EXPECT_TRUE(result.Output.empty()) << folder;
        const std::string error = std::string("cannot list the folder ") + folder + ": ";
        // rfind(x, 0) == 0 tests that the text starts with x.
        EXPECT_EQ(result.Errors.rfind("tidorcmd: " + error, 0), 0u) << result.Errors;
        EXPECT_NE(result.Errors.find(reason), std::string::npos) << result.Errors;
        // The log needs at least a header, the error line and the exit code line, in that order.
        ASSERT_GE(log.size(), 3u) << folder;
        EXPECT_EQ(log[log.size() - 2].rfind("Error: " + error, 0), 0u) << log[log.size() - 2];
        EXPECT_EQ(log.back().rfind("Exit code 4: bad arguments", 0), 0u) << log.back();
        // The log is deleted because it collects lines across runs, and each case reads only its
        // own.
        DeleteFileA(LogPath("run.log").c_str());
    }
    EXPECT_TRUE(FileExists("D:\\cmd\\infected.exe"));
    // An empty drive root lists nothing, and is a folder all the same.
    ClearFolder("D:");
    const CommandResult root = RunTidorCmd("D:\\");
    EXPECT_EQ(root.ExitCode, 0u);
    EXPECT_EQ(root.Errors, "");
}

// A folder below FOLDER that the walk cannot read leaves a hole in the scan:
// it is counted, on standard error and in the log.
TEST_F(TidorCmd, FoldersThatCannotBeReadAreCounted)
{
    // Paths the walk cannot form within the system's 260 characters.
    const std::string deep = "D:\\cmd\\" + std::string(240, 'a');
    // The deep folder's path is 7 + 240 = 247 characters. The 20-character subfolder makes a path
    // of 268, which is beyond 260. The 8-character one makes 256, and 260 once "\*.*" is added to
    // list it. Both are expected to be unread.
    MakeFolders(deep + "\\" + std::string(20, 'b'));
    MakeFolders(deep + "\\" + std::string(8, 'c'));
    // A path of 257 characters, so the file can still be scanned. The total expected is 2: this
    // file and D:\cmd\clean.txt.
    WriteFileText(deep + "\\clean.txt", "clean");
    WriteFileText("D:\\cmd\\clean.txt", "clean");
    std::vector<std::string> log;
    const CommandResult result = RunLogged("D:\\cmd", log);
    EXPECT_EQ(result.ExitCode, 0u);
    const std::string warning = "Warning: 2 folders could not be read: their files were not scanned";
    // Standard error takes a "tidorcmd: " prefix and a lower-case "warning", while the log keeps
    // "Warning". For example, "Warning: 2 folders..." becomes "tidorcmd: warning: 2
    // folders...\r\n".
    EXPECT_EQ(result.Errors, "tidorcmd: w" + warning.substr(1) + "\r\n");
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], warning);
    EXPECT_EQ(log.back().rfind("Exit code 0: nothing infected", 0), 0u) << log.back();
    EXPECT_NE(std::find(log.begin(), log.end(), "Total files scanned\t\t:  2"), log.end());
}

// A token whose Administrators group only denies, as an administrator's is
// before elevation: the run says at its start that it lacks the rights.
TEST_F(TidorCmd, WarnsWithoutAdministratorRights)
{
    if (RequestedVersion() != "win7")
        GTEST_SKIP() << "checked in win7 mode";
    HANDLE own = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &own));
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    // The well-known SID of the built-in Administrators group: the NT authority with two
    // sub-authorities, the built-in domain and the admins alias.
    ASSERT_TRUE(AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0,
                                         0, 0, &administrators));
    SID_AND_ATTRIBUTES disabled{administrators, 0};
    HANDLE restricted = nullptr;
    // The single listed SID becomes deny-only in the new token. No privileges are deleted and no
    // restricting SIDs are added.
    const BOOL made = CreateRestrictedToken(own, 0, 1, &disabled, 0, nullptr, 0, nullptr, &restricted);
    FreeSid(administrators);
    // The SID and the test's own token are released once the restricted token exists, whether or
    // not it was made.
    CloseHandle(own);
    ASSERT_TRUE(made);
    std::vector<std::string> log;
    // Given a token, RunTidorCmd starts the process with CreateProcessAsUserA under that token.
    const CommandResult result = RunTidorCmd("/log " + LogPath("run.log") + " /report D:\\cmd", restricted);
    CloseHandle(restricted);
    log = SplitLines(ReadText(LogPath("run.log")));
    const std::string warning = "Warning: running without administrator rights: ";
    EXPECT_EQ(result.Errors.rfind("tidorcmd: w" + warning.substr(1), 0), 0u) << result.Errors;
    ASSERT_GE(log.size(), 2u);
    // log[0] is the header, so the warning is expected as the first line after it.
    EXPECT_EQ(log[1].rfind(warning, 0), 0u) << log[1];
    // With its own token, no such warning.
    EXPECT_EQ(RunTidorCmd("/report D:\\cmd").Errors, "");
}

TEST_F(TidorCmd, UsageNamesTheExitCodes)
{
    const CommandResult result = RunTidorCmd("/?");
    EXPECT_EQ(result.ExitCode, 0u);
    // The usage text is printed to standard output exactly, line for line, with exit code 0.
    EXPECT_EQ(result.Output, SplitLines(UsageText()));
}

TEST_F(TidorCmd, QuietPrintsNothing)
{
    WriteInfectedSample("D:\\cmd\\infected.exe", 1);
    std::vector<std::string> log;
    const CommandResult result = RunLogged("/quiet D:\\cmd", log);
    EXPECT_EQ(result.ExitCode, 1u);
    EXPECT_TRUE(result.Output.empty());
    EXPECT_EQ(result.Errors, "");
    // 9 lines: the header, the result line, " ", "Scanning statistics", the dashes, the three
    // totals and the exit code line.
    ASSERT_EQ(log.size(), 9u); // header, one line, statistics, exit code
    // Without "/report" the file is removed, and the log says so even when "/quiet" prints
    // nothing.
    EXPECT_EQ(log[1], "D:\\cmd\\infected.exe     W32/Quol.Hoik.Trojan removed");
}

// A file held open without delete sharing by a process that does not run
// it: the file is scheduled for removal at the restart, and the restart
// question is answered No.
class HeldByTidorCmd : public TidorCmd {
protected:
    static constexpr const char* Path = "D:\\cmd\\held.exe";

    // Nothing to undo unless ScanHeld took the handle.
    void TearDown() override
    {
        if (!held_)
            return;
        // The handle is closed first, so the removal carried out at the restart can delete the
        // file.
        held_.Reset();
        // What the restart does, so that no later test meets it.
        EXPECT_TRUE(CarryOutRestartRemovals());
        EXPECT_FALSE(FileExists(Path));
    }

    CommandResult ScanHeld()
    {
        // An earlier wininit.ini is removed so that the 9x check reads only this run's entries.
        DeleteFileA("C:\\windows\\wininit.ini");
        WriteInfectedSample(Path, 1);
        // Read sharing only: tidorcmd can read the file to scan it, but cannot delete it.
        held_ = HoldWithoutDeleteSharing(Path);
        EXPECT_TRUE(held_);
        const CommandResult result = RunLogged(Folder, log_);
        const std::vector<std::string>& log = log_;
        EXPECT_EQ(result.ExitCode, 2u);
        EXPECT_TRUE(FileExists(Path));
        const std::string unable = std::string(Path) + "     W32/Quol.Hoik.Trojan Unable to remove";
        // An empty output yields a failed comparison here rather than an index into an empty
        // vector.
        EXPECT_EQ(result.Output.empty() ? "" : result.Output[0], unable);
        const std::string last = log.empty() ? "" : log.back();
        EXPECT_EQ(last.rfind("Exit code 2: some removal waits for a restart (scan time: ", 0), 0u) << last;
        return result;
    }

    // The notice the window would show ("Could not kill process", the path
    // as its caption) becomes a warning, on standard error and in the log.
    void ExpectTheNoticeAsAWarning(const CommandResult& result)
    {
        const std::string warning = "Warning: Could not kill process: " + std::string(Path);
        EXPECT_EQ(result.Errors, "tidorcmd: w" + warning.substr(1) + "\r\n");
        EXPECT_NE(std::find(log_.begin(), log_.end(), warning), log_.end());
    }

private:
    // Kept open from ScanHeld until TearDown, so the file stays undeletable for the whole run.
    FileHandle held_;
    // Filled by RunLogged in ScanHeld, then read by ExpectTheNoticeAsAWarning.
    std::vector<std::string> log_;
};

TEST_F(HeldByTidorCmd, IsExitCode2OnNT5)
{
    if (RequestedVersion() != "winxp")
        GTEST_SKIP() << "checked in winxp mode";
    const CommandResult result = ScanHeld();
    // Only exit code 2 and the unable-to-remove line are expected here; standard error stays
    // empty.
    EXPECT_EQ(result.Errors, "") << "the process-status way tells nothing";
}

TEST_F(HeldByTidorCmd, IsExitCode2On9x)
{
    if (RequestedVersion() != "win98")
        GTEST_SKIP() << "checked in win98 mode";
    const CommandResult result = ScanHeld();
    ExpectTheNoticeAsAWarning(result);
    // A [rename] entry whose target is NUL is how 9x deletes a file at the restart.
    EXPECT_NE(ReadText("C:\\windows\\wininit.ini").find("[rename]\r\nNUL="), std::string::npos);
}

TEST_F(HeldByTidorCmd, IsExitCode2)
{
    if (RequestedVersion() != "win7")
        GTEST_SKIP() << "checked in win7 mode";
    ExpectTheNoticeAsAWarning(ScanHeld());
}

// An infected hosts file that cannot be deleted: neither removed nor
// scheduled.
class ReadOnlyHosts : public TidorCmd {
protected:
    void SetUp() override
    {
        // The base SetUp runs first, so D: and the logs are cleared as in every other test.
        TidorCmd::SetUp();
        path_ = HostsFilePath();
        existed_ = FileExists(path_);
        // ReadText of a missing file gives "", so original_ is meaningful only when existed_ is
        // true.
        original_ = ReadText(path_);
    }
    void TearDown() override
    {
        // Read-only is cleared first, or both restoring and deleting the file could fail.
        SetFileAttributesA(path_.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (existed_)
            WriteFileText(path_, original_);
        else
            DeleteFileA(path_.c_str());
    }
    std::string path_;

private:
    bool existed_ = false;
    std::string original_;
};

TEST_F(ReadOnlyHosts, IsExitCode3)
{
    WriteFileText(path_, ForgeEncodedMail(true, 3000));
    // The read-only attribute makes the removal of the hosts file fail.
    ASSERT_TRUE(SetFileAttributesA(path_.c_str(), FILE_ATTRIBUTE_READONLY));
    WriteInfectedSample("D:\\cmd\\infected.exe", 1);
    const CommandResult result = RunTidorCmd(Folder);
    // Exit code 3 even though the other infected file is removed; the hosts file is reported
    // first.
    EXPECT_EQ(result.ExitCode, 3u);
    ASSERT_GE(result.Output.size(), 2u);
    EXPECT_EQ(result.Output[0], path_ + "     W32/Nyxem.Worm Remove failed");
    EXPECT_EQ(result.Output[1], "D:\\cmd\\infected.exe     W32/Quol.Hoik.Trojan removed");
    EXPECT_TRUE(FileExists(path_));
}

TEST_F(TidorCmd, LogsHeaderLinesStatisticsAndExitCodeAndAppends)
{
    WriteInfectedSample("D:\\cmd\\infected.exe", 1);
    std::vector<std::string> first;
    ASSERT_EQ(RunLogged("/restart D:\\cmd", first).ExitCode, 1u);
    std::vector<std::string> log;
    ASSERT_EQ(RunLogged("/report D:\\cmd", log).ExitCode, 0u);
    // The first run writes 9 lines, as in QuietPrintsNothing. The clean "/report" run writes 7:
    // header, "Scanning statistics", dashes, three totals and the exit code, with no " " line
    // because no result line comes before it.
    ASSERT_EQ(log.size(), 9u + 7u) << ReadText(LogPath("run.log"));
    // Appending leaves the first run's 9 lines unchanged at the start of the log.
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 9), first);

    char computer[MAX_COMPUTERNAME_LENGTH + 1];
    // Passed in as the buffer size; set by GetComputerNameA to the number of characters copied.
    DWORD length = sizeof computer;
    ASSERT_TRUE(GetComputerNameA(computer, &length));
    SYSTEMTIME now;
    GetLocalTime(&now);
    char date[16];
    // Only "== " and the year are compared; the rest of the timestamp is not checked.
    snprintf(date, sizeof date, "== %04d-", now.wYear);
    // "== 2026-12-13 02:40:11  Tidor 1.0.0  NAME  Windows ...  tidorcmd /restart /log ..."
    EXPECT_EQ(log[0].rfind(date, 0), 0u) << log[0];
    const std::string tidorAndComputer = "  Tidor " TIDOR_VERSION "  " + std::string(computer, length) + "  ";
    // Offset 22 is "== " (3), a 10-character date, a space and an 8-character time.
    EXPECT_EQ(log[0].substr(22, tidorAndComputer.size()), tidorAndComputer) << log[0];
    const std::string version = RequestedVersion() == "win98"   ? "  Windows 98 4.10."
                                : RequestedVersion() == "winxp" ? "  Windows XP 5.1."
                                                                : "  Windows 7 6.1.";
    EXPECT_NE(log[0].find(version), std::string::npos) << log[0];
    // The logged command line is rebuilt by tidorcmd, not copied as typed: "/restart" comes before
    // "/log", and both paths are quoted.
    EXPECT_NE(log[0].find("  tidorcmd /restart /log \"" + LogPath("run.log") + "\" \"D:\\cmd\""), std::string::npos)
        << log[0];
    EXPECT_EQ(log[1], "D:\\cmd\\infected.exe     W32/Quol.Hoik.Trojan removed");
    EXPECT_EQ(log[2], " ");
    EXPECT_EQ(log[3], "Scanning statistics");
    EXPECT_EQ(log[5], "Total files scanned\t\t:  1");
    EXPECT_EQ(log[7], "Total files removed\t\t:  1");
    EXPECT_EQ(log[8].rfind("Exit code 1: infected files found and all removed (scan time: ", 0), 0u) << log[8];

    EXPECT_NE(log[9].find("  tidorcmd /report /log"), std::string::npos) << log[9];
    EXPECT_EQ(log[10], "Scanning statistics");
    EXPECT_EQ(log[15].rfind("Exit code 0: nothing infected (scan time: ", 0), 0u) << log[15];
}

TEST_F(TidorCmd, AFullLogMovesToOldBeforeTheRun)
{
    // Together with "\r\n" the log is 28 bytes short of MaxLogSize.
    const std::string before = std::string(MaxLogSize - 30, 'x') + "\r\n";
    WriteFileText(LogPath("run.log"), before);
    WriteFileText(LogPath("run.log.old"), "the oldest run\r\n");
    std::vector<std::string> log;
    ASSERT_EQ(RunLogged(Folder, log).ExitCode, 0u);
    // The previous run.log now fills run.log.old, and the oldest run's text is gone.
    EXPECT_EQ(ReadText(LogPath("run.log.old")), before);
    // run.log holds only this run's 7 lines.
    ASSERT_EQ(log.size(), 7u);
    EXPECT_EQ(log[0].rfind("== ", 0), 0u);
    EXPECT_EQ(log[6].rfind("Exit code 0", 0), 0u);
}

// Another program holds the log open, as a log collector may: the log
// cannot be renamed, and the rotation keeps both files.
TEST_F(TidorCmd, ALogHeldOpenKeepsItsOlderPart)
{
    const std::string before = std::string(MaxLogSize - 30, 'x') + "\r\n";
    WriteFileText(LogPath("run.log"), before);
    WriteFileText(LogPath("run.log.old"), "the oldest run\r\n");
    // Without FILE_SHARE_DELETE this handle keeps tidorcmd from renaming the log.
    const HANDLE held = CreateFileA(LogPath("run.log").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::vector<std::string> log;
    const CommandResult result = RunLogged(Folder, log);
    CloseHandle(held);
    EXPECT_EQ(result.ExitCode, 0u);
    EXPECT_EQ(ReadText(LogPath("run.log.old")), "the oldest run\r\n");
    // The rotation gives up instead of moving files to another name.
    EXPECT_FALSE(FileExists(LogPath("run.log.older")));
    const std::string now = ReadText(LogPath("run.log"));
    // The earlier bytes stay at the start, and this run's lines are appended after them.
    EXPECT_EQ(now.compare(0, before.size(), before), 0);
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.back().rfind("Exit code 0", 0), 0u) << log.back();
    EXPECT_NE(result.Errors.find("tidorcmd: warning: cannot move the log " + LogPath("run.log")), std::string::npos)
        << result.Errors;
}

// Windows 8.1 and later give their own version only to a program whose
// manifest names them; otherwise 6.2.
TEST_F(TidorCmd, TheLogNamesWindows10AsItIs)
{
    if (RequestedVersion() != "win7")
        GTEST_SKIP() << "checked in win7 mode";
    const char* key = "Software\\Wine\\AppDefaults\\tidorcmd.exe";
    HKEY opened = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &opened, nullptr),
              ERROR_SUCCESS);
    // 6 bytes: "win10" and its terminating null.
    RegSetValueExA(opened, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>("win10"), 6);
    RegCloseKey(opened);
    std::vector<std::string> log;
    const CommandResult result = RunLogged(Folder, log);
    // The key is removed right after the run, so later tests see win7 again.
    RegDeleteKeyA(HKEY_CURRENT_USER, key);
    EXPECT_EQ(result.ExitCode, 0u);
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log[0].find("  Windows 10 10.0."), std::string::npos) << log[0];
}

TEST_F(TidorCmd, AnUnwritableLogWarnsAndTheScanGoesOn)
{
    MakeFolders(LogPath("a folder"));
    // Neither path can be opened as a file: one is a folder, and the other's folder does not
    // exist.
    for (const std::string& log : {LogPath("a folder"), LogPath("missing\\run.log")}) {
        ClearFolder(Folder);
        WriteInfectedSample("D:\\cmd\\infected.exe", 1);
        const CommandResult result = RunTidorCmd("/log \"" + log + "\" D:\\cmd");
        EXPECT_EQ(result.ExitCode, 1u) << log;
        // The scan goes on without a log and removes the file.
        EXPECT_FALSE(FileExists("D:\\cmd\\infected.exe")) << log;
        EXPECT_EQ(result.Errors.rfind("tidorcmd: warning: cannot write the log " + log + ": ", 0), 0u)
            << result.Errors;
        ASSERT_FALSE(result.Output.empty());
        EXPECT_EQ(result.Output[0], "D:\\cmd\\infected.exe     W32/Quol.Hoik.Trojan removed");
    }
}

// Runs without "/log" and checks that the given default file gets exactly one clean "/report" run,
// 7 lines. The file is deleted before and after, so no other run's lines are counted.
void ExpectTheDefaultLog(const std::string& log)
{
    DeleteFileA(log.c_str());
    ASSERT_EQ(RunTidorCmd("/report D:\\cmd").ExitCode, 0u);
    const std::vector<std::string> lines = SplitLines(ReadText(log));
    ASSERT_EQ(lines.size(), 7u) << log;
    EXPECT_NE(lines[0].find("  tidorcmd /report \"D:\\cmd\""), std::string::npos) << lines[0];
    DeleteFileA(log.c_str());
}

TEST_F(TidorCmd, LogsToTheDebugFolderOfWindowsByDefault)
{
    if (RequestedVersion() != "win7")
        GTEST_SKIP() << "checked in win7 mode";
    // Made when missing.
    DeleteFileA("C:\\windows\\Debug\\Tidor.log");
    // The folder is removed only when it is empty; the run is expected to create it again.
    RemoveDirectoryA("C:\\windows\\Debug");
    ExpectTheDefaultLog("C:\\windows\\Debug\\Tidor.log");
}

TEST_F(TidorCmd, LogsToTheWindowsFolderByDefaultOn9x)
{
    if (RequestedVersion() != "win98")
        GTEST_SKIP() << "checked in win98 mode";
    ExpectTheDefaultLog("C:\\windows\\Tidor.log");
}


// The memory phase's question on NT, put by the real phase and answered by
// tidorcmd's decisions: an infected program that can be neither ended nor
// stopped as a service no longer ends the scan; its file is scheduled for
// removal at the restart and the walk goes on.
TEST(TidorCmdDecisions, AProgramThatCannotBeEndedIsRemovedAtTheRestartOnNT5)
{
    if (RequestedVersion() != "winxp")
        GTEST_SKIP() << "the service fall-back is NT 4's and NT 5's; checked in winxp mode";
    // Drained so that no leftover key message brings up the stop question.
    DrainMessages();
    ClearFolder("D:");
    MakeFolders("D:\\mem");
    const std::string image = "D:\\mem\\victim.exe";
    {
        // The victim lives inside these braces. Its destructor ends the process before the restart
        // removals below.
        RunningVictim victim;
        victim.Start(image, true);
        RecordedScan scan;
        // The table holds only the victim's record, so only the victim is found.
        scan.Session.Table = victim.Table();
        // An empty argument list gives the default options.
        const CommandLineOptions options = *ParseCommandLine({}).Options;
        // The recording function is kept so that each question is still recorded before
        // DecideQuestion answers it.
        const MessageDialogFunction record = scan.Session.ShowMessageDialog;
        scan.Session.ShowMessageDialog = [&](const std::string& text, const std::string& title, UINT style) {
            record(text, title, style);
            return DecideQuestion(text, style, options);
        };
        scan.Run("D:\\mem");

        const std::vector<std::string> questions = {
            std::string(FoundInMemoryQuestion) + "|Tidor Ver 1.0|65",
            std::string(RestartQuestion) + "|Tidor Ver 1.0|36",
        };
        EXPECT_EQ(scan.Questions, questions);
        const std::string unable = image + "     W32/Quol.Test.Trojan Unable to remove";
        const std::vector<std::string> lines = {
            unable, // the memory phase schedules it
            unable, // and so does the walk, which goes on and meets it
            " ",
            "Scanning statistics",
            "------------------------------",
            "Total files scanned\t\t:  1",
            "Total files infected\t\t:  2",
            "Total files removed\t\t:  0",
        };
        EXPECT_EQ(scan.ResultLines, lines);
        // Two scheduled removals, one from each phase, but one pending restart.
        EXPECT_EQ(scan.Session.Statistics.FilesScheduled, 2);
        EXPECT_EQ(scan.Session.RestartNeeded, 1);
        EXPECT_EQ(ScanExitCode(scan.Session.Statistics, false), ExitRestartPending);
        EXPECT_TRUE(FileExists(image));
    }
    // The program ended (through the test's own handle), the restart
    // removes its file.
    EXPECT_TRUE(CarryOutRestartRemovals());
    EXPECT_FALSE(FileExists(image));
}

// Esc in the queue asks whether to stop the scan; tidorcmd's answer lets the
// walk go on to its end.
TEST(TidorCmdDecisions, TheStopQuestionNeverStopsTheScan)
{
    DrainMessages();
    ClearFolder("D:");
    MakeFolders(Folder);
    WriteFileText("D:\\cmd\\a.txt", "a");
    WriteFileText("D:\\cmd\\b.txt", "b");
    RecordedScan scan;
    // Options as given by "/restart".
    const CommandLineOptions options = *ParseCommandLine({"/restart"}).Options;
    const MessageDialogFunction record = scan.Session.ShowMessageDialog;
    scan.Session.ShowMessageDialog = [&](const std::string& text, const std::string& title, UINT style) {
        record(text, title, style);
        return DecideQuestion(text, style, options);
    };
    // Posted before the walk, so the walk finds Escape already waiting in the queue.
    PressEscape();
    scan.Walk(Folder);
    EXPECT_EQ(scan.Questions, std::vector<std::string>{std::string(TerminateScanQuestion) + "|Tidor Ver 1.0|36"});
    // The answer leaves cancellation off, so both files are scanned.
    EXPECT_FALSE(scan.Session.CancelRequested);
    EXPECT_EQ(scan.Session.Statistics.FilesScanned, 2);
}

} // namespace
