// The scan on 64-bit Windows, run by the 64-bit prefix's ctest entries: a
// 32-bit program there sees SysWOW64 also under the name System32, and a
// 32-bit view of the registry, unless it asks otherwise. Elsewhere these
// tests are skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "scan/Disinfection.h"
#include "system/ProcessList.h"
#include "system/Wow64.h"
#include "tests/win/WinTestSupport.h"
#include "tools/forge/SampleForge.h"

namespace {

// Opened under HKEY_LOCAL_MACHINE with a view flag added to the access mask, so the same path
// reaches either the 32-bit or the 64-bit copy of the key.
constexpr const char* RunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// The result line the scan writes once for each Run value it removes; the parametrised test counts
// it against the number of values marked removed.
constexpr const char* RegistryLine = "System Registry     W32/Quol.Trojan removed";
// Where the test writes into the 64-bit System32: Wine, like 64-bit Windows,
// names it "sysnative" for 32-bit programs, without the program under test.
constexpr const char* Sysnative = "C:\\windows\\sysnative\\";
// The test writes here by its real name; this name is not redirected, so it means the same folder
// to 32-bit and 64-bit programs.
constexpr const char* SysWow64 = "C:\\windows\\syswow64\\";
// The same file name is used in both system folders, so a report line shows by its folder which
// copy it names; SampleLines filters on it.
constexpr const char* SampleName = "tidorwow.exe";

// The 64-bit prefix's entries ask for these tests; where they run in a
// 32-bit prefix they have nothing to test.
bool On64BitWindows()
{
    // The ctest entry sets this; only the text "win64" counts as a request for the 64-bit tests.
    const char* arch = std::getenv("TIDOR_WINE_ARCH");
    const bool asked = arch && std::string(arch) == "win64";
    // A prefix that differs from what the entry asked for is recorded as a failure, not just
    // skipped, but the tests still skip because the return needs both.
    EXPECT_EQ(RunsUnderWow64(), asked) << "the prefix is not what the ctest entry asked for";
    return asked && RunsUnderWow64();
}

// Creates the key when it is missing; `view` is RegistryView64Key, RegistryView32Key or 0 for the
// caller's default view. On failure the key stays null and only the expectation records it.
HKEY OpenRunKey(REGSAM view)
{
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, RunKey, 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    return key;
}

void SetRunValue(REGSAM view, const std::string& name, const std::string& text)
{
    const HKEY key = OpenRunKey(view);
    // The length counts the terminating null, as REG_SZ data should, so "x" is stored as 2 bytes.
    EXPECT_EQ(RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>(text.size() + 1)),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

bool RunValueExists(REGSAM view, const std::string& name)
{
    const HKEY key = OpenRunKey(view);
    // Null buffers make the query only test whether the value exists.
    const bool found = RegQueryValueExA(key, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(key);
    return found;
}

void DeleteRunValue(REGSAM view, const std::string& name)
{
    const HKEY key = OpenRunKey(view);
    // The result is ignored, so cleaning up a value that was never written is not a failure.
    RegDeleteValueA(key, name.c_str());
    RegCloseKey(key);
}

// Called before and after each test, so a copy left by an aborted run cannot change the next
// test's counts.
void RemoveFiles()
{
    for (const char* folder : {Sysnative, SysWow64}) {
        const std::string path = std::string(folder) + SampleName;
        // A read-only attribute would make DeleteFileA fail, so attributes are reset first.
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(path.c_str());
    }
}

// The result lines that name the sample, in either folder.
std::vector<std::string> SampleLines(const std::vector<std::string>& lines)
{
    // copy_if keeps the lines in report order, which the two-line expectation below depends on.
    std::vector<std::string> found;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(found),
                 [](const std::string& line) { return line.find(SampleName) != std::string::npos; });
    return found;
}

class Wow64Scan : public testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp leaves the body unrun; TearDown still runs and only deletes files that
        // may not exist.
        if (!On64BitWindows())
            GTEST_SKIP() << "checked in the 64-bit prefix";
        RemoveFiles();
    }
    void TearDown() override { RemoveFiles(); }

    // The walk of the Windows folder, where both system folders lie.
    void WalkWindowsFolder(RecordedScan& scan) { scan.Walk("C:\\windows"); }
};

TEST_F(Wow64Scan, TheTwoViewsOfTheRunKeyAreApartOn64Bit)
{
    // What the two-view tests below stand on: a value written to one view
    // is not seen in the other.
    SetRunValue(RegistryView64Key, "TidorTestOnly64", "x");
    SetRunValue(RegistryView32Key, "TidorTestOnly32", "x");
    EXPECT_TRUE(RunValueExists(RegistryView64Key, "TidorTestOnly64"));
    EXPECT_FALSE(RunValueExists(RegistryView32Key, "TidorTestOnly64"));
    EXPECT_TRUE(RunValueExists(RegistryView32Key, "TidorTestOnly32"));
    EXPECT_FALSE(RunValueExists(RegistryView64Key, "TidorTestOnly32"));
    // With no view flag, a 32-bit program lands in the 32-bit view.
    EXPECT_TRUE(RunValueExists(0, "TidorTestOnly32")) << "a 32-bit program sees the 32-bit view by default";
    DeleteRunValue(RegistryView64Key, "TidorTestOnly64");
    DeleteRunValue(RegistryView32Key, "TidorTestOnly32");
}

// The walk of C:\windows passes both System32, redirected to SysWOW64 for this 32-bit process, and
// SysWOW64 itself; exactly one line means the file was not reported twice.
TEST_F(Wow64Scan, ASampleInSysWow64IsFoundOnceAndRemovedOn64Bit)
{
    WriteInfectedSample(std::string(SysWow64) + SampleName, 1);
    RecordedScan scan;
    WalkWindowsFolder(scan);
    EXPECT_EQ(SampleLines(scan.ResultLines),
              std::vector<std::string>{"C:\\windows\\syswow64\\tidorwow.exe     W32/Quol.Hoik.Trojan removed"});
    EXPECT_EQ(scan.Session.Statistics.FilesInfected, 1);
    EXPECT_EQ(scan.Session.Statistics.FilesRemoved, 1);
    EXPECT_FALSE(FileExists(std::string(SysWow64) + SampleName));
}

// Written through sysnative, the file lies in the real 64-bit System32 and must be reported under
// that name, not as sysnative.
TEST_F(Wow64Scan, ASampleInThe64BitSystem32IsFoundAndRemovedOn64Bit)
{
    WriteInfectedSample(std::string(Sysnative) + SampleName, 1);
    RecordedScan scan;
    WalkWindowsFolder(scan);
    EXPECT_EQ(SampleLines(scan.ResultLines),
              std::vector<std::string>{"C:\\windows\\system32\\tidorwow.exe     W32/Quol.Hoik.Trojan removed"});
    EXPECT_EQ(scan.Session.Statistics.FilesInfected, 1);
    EXPECT_EQ(scan.Session.Statistics.FilesRemoved, 1);
    EXPECT_FALSE(FileExists(std::string(Sysnative) + SampleName));
}

TEST_F(Wow64Scan, AReportCountsEachFileOnceUnderItsRealFolderOn64Bit)
{
    // The same name in both folders: an infected 32-bit file beside a clean
    // 64-bit one.
    WriteInfectedSample(std::string(SysWow64) + SampleName, 1);
    WriteFileText(std::string(Sysnative) + SampleName, "a clean program");
    RecordedScan scan;
    // With ActionLeave nothing is removed, so both copies stay and the clean 64-bit one must not
    // be mistaken for the infected 32-bit one.
    scan.Session.UserAction = ActionLeave;
    WalkWindowsFolder(scan);
    EXPECT_EQ(SampleLines(scan.ResultLines),
              std::vector<std::string>{
                  "C:\\windows\\syswow64\\tidorwow.exe     W32/Quol.Hoik.Trojan not disinfected as per user's "
                  "selection"});
    EXPECT_EQ(scan.Session.Statistics.FilesInfected, 1);
    EXPECT_TRUE(FileExists(std::string(SysWow64) + SampleName));
    // Same size as the text written shows the clean file was left as it was.
    EXPECT_EQ(ReadFileBytes(std::string(Sysnative) + SampleName).size(), std::string("a clean program").size());
}

TEST_F(Wow64Scan, AnInfectedProgramStartedThroughSystem32IsFoundByItsRealPathOn64Bit)
{
    // Started by a 32-bit program under the name System32, the program runs
    // from SysWOW64.
    ClearFolder("D:");
    MakeFolders("D:\\mem");
    RecordedScan scan;
    {
        RunningVictim victim;
        // Started by this 32-bit test program, the System32 path is redirected, so the copy lands
        // in SysWOW64, as the next line checks.
        victim.Start(std::string("C:\\windows\\system32\\") + SampleName);
        ASSERT_TRUE(FileExists(std::string(SysWow64) + SampleName));
        // The one-record table matches only the copied image, so the running copy is the only
        // infected thing.
        scan.Session.Table = victim.Table();
        // D:\mem is empty, so every finding comes from the memory phase.
        scan.Run("D:\\mem");
        EXPECT_TRUE(victim.Ended());
    }
    // Checked after the victim object's scope has ended.
    EXPECT_FALSE(FileExists(std::string(SysWow64) + SampleName));
    // Guards the two indexed lines below.
    ASSERT_GE(scan.ResultLines.size(), 2u);
    EXPECT_EQ(scan.ResultLines[0], "System Memory    W32/Quol.Trojan  removed");
    EXPECT_EQ(scan.ResultLines[1], "C:\\windows\\syswow64\\tidorwow.exe     W32/Quol.Trojan  removed");
    EXPECT_EQ(scan.Session.Statistics.FilesRemoved, 1);
}

TEST_F(Wow64Scan, TidorCmdReportsEachFileOnceUnderItsRealFolderOn64Bit)
{
    WriteInfectedSample(std::string(SysWow64) + SampleName, 1);
    WriteInfectedSample(std::string(Sysnative) + SampleName, 1);
    // Cutting the last two components, T:\tests\win becomes T:\tests and then T:, the root of the
    // build tree.
    std::string tree = TestProgramFolder(); // ...\tests\win
    for (int up = 0; up < 2; ++up)
        tree.resize(tree.rfind('\\'));
    const std::string log = "C:\\tidorwow.log";
    // Deleting an old log first keeps a stale report from passing.
    DeleteFileA(log.c_str());
    // The exit code is ignored; only the log is checked.
    RunProgram("\"" + tree + "\\console\\tidorcmd.exe\" /report /log " + log + " C:\\windows");
    const std::vector<uint8_t> bytes = ReadFileBytes(log);
    DeleteFileA(log.c_str());
    std::vector<std::string> lines;
    std::string line;
    // Splits on \n and drops \r, so CRLF and LF logs give the same lines; a last line with no \n
    // is dropped.
    for (const uint8_t byte : bytes) {
        if (byte == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (byte != '\r') {
            line += static_cast<char>(byte);
        }
    }
    // With /report the files are left, so both copies get the not-disinfected line.
    const std::string leftLine = "     W32/Quol.Hoik.Trojan not disinfected as per user's selection";
    EXPECT_EQ(SampleLines(lines), (std::vector<std::string>{"C:\\windows\\system32\\tidorwow.exe" + leftLine,
                                                           "C:\\windows\\syswow64\\tidorwow.exe" + leftLine}));
    // The totals line must appear exactly once and count both copies.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Total files infected\t\t:  2"), 1);
}

// The process of that image, as the process-status listing names it; 0 when
// it is not listed.
DWORD ListedProcess(const std::string& image)
{
    // An empty result, when the listing fails, gives 0 like an unlisted image.
    const std::optional<std::vector<ProcessImage>> processes = ListProcessesPsapi(false);
    if (!processes)
        return 0;
    for (const ProcessImage& process : *processes) {
        // The full image path is compared without regard to case.
        if (_stricmp(process.ImagePath.c_str(), image.c_str()) == 0)
            return process.ProcessId;
    }
    return 0;
}

TEST_F(Wow64Scan, AThirtyTwoBitProgramInThe64BitSystem32IsFoundByItsRealPathOn64Bit)
{
    // A 64-bit program starts a 32-bit one that lies in the real System32:
    // it is listed there, where a 32-bit program sees only SysWOW64.
    ClearFolder("D:");
    MakeFolders("D:\\mem");
    const std::string copy = std::string(Sysnative) + SampleName;
    // Copying through sysnative puts the program in the real 64-bit System32.
    ASSERT_TRUE(CopyFileA((TestProgramFolder() + "\\victim.exe").c_str(), copy.c_str(), FALSE));
    // The record matches this copy's bytes; an empty record follows it, the same two-element
    // layout RunningVictim's table has.
    const std::optional<SignatureRecord> record = RecordForImage(ReadFileBytes(copy), "W32/Quol.Test.Trojan");
    ASSERT_TRUE(record);
    const SignatureRecord table[2] = {*record, SignatureRecord{}};
    const std::string listedAs = std::string("C:\\windows\\system32\\") + SampleName;
    // The 64-bit cmd.exe is used so that its start command resolves System32 without redirection;
    // start returns at once, so the exit code is 0 while the program keeps running.
    ASSERT_EQ(RunProgram(std::string(Sysnative) + "cmd.exe /c start \"\" " + listedAs), 0);
    DWORD id = 0;
    // Polls up to 100 times 50 ms, 5 seconds, until the program is listed by its System32 path.
    for (int wait = 0; wait < 100 && (id = ListedProcess(listedAs)) == 0; ++wait)
        Sleep(50);
    ASSERT_NE(id, 0u) << "the program was not started from the 64-bit System32";
    // Opened before the scan so the test can wait for the process and end it itself if the scan
    // did not.
    const HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, id);

    RecordedScan scan;
    scan.Session.Table = table;
    scan.Run("D:\\mem");

    EXPECT_EQ(WaitForSingleObject(process, 5000), WAIT_OBJECT_0) << "the program still runs";
    // Ends the process if the scan left it running, so it cannot outlive the test.
    TerminateProcess(process, 0);
    CloseHandle(process);
    EXPECT_FALSE(FileExists(copy));
    ASSERT_GE(scan.ResultLines.size(), 2u);
    EXPECT_EQ(scan.ResultLines[0], "System Memory    W32/Quol.Trojan  removed");
    // The program is reported under System32, its real path for a 64-bit process.
    EXPECT_EQ(scan.ResultLines[1], "C:\\windows\\system32\\tidorwow.exe     W32/Quol.Trojan  removed");
}

// Run values in both views, with an infected file in one system folder and
// a clean one of the same name in the other. In the 32-bit view System32
// means SysWOW64.
struct ViewCase {
    // Also the suffix of the test's name, through the naming lambda at the end.
    const char* name;
    // Compared by pointer in the test, so it must be one of the folder constants.
    const char* infectedFolder; // written through this name
    struct Value {
        REGSAM view;
        const char* name;
        const char* text;
        // Whether the scan is expected to delete this value.
        bool removed;
    } values[8];
};

// In the first case the 32-bit System32 and bare values point at SysWOW64 and are removed, while
// the 64-bit System32 one names the clean file and stays; in the second only 64-bit values reach
// the infected file. Look-alike names with extra suffixes stay in both cases.
const ViewCase ViewCases[] = {
    {"InfectedInSysWow64",
     SysWow64,
     {
         {RegistryView32Key, "TidorTest32System32", "C:\\WINDOWS\\system32\\tidorwow.exe /s", true},
         {RegistryView32Key, "TidorTest32SysWow64", "\"c:\\windows\\syswow64\\tidorwow.exe\"", true},
         {RegistryView32Key, "TidorTest32Bare", "tidorwow.exe", true},
         {RegistryView32Key, "TidorTest32LookAlike", "c:\\windows\\system32\\tidorwow.exe.bak", false},
         {RegistryView64Key, "TidorTest64System32", "c:\\windows\\system32\\tidorwow.exe", false},
         {RegistryView64Key, "TidorTest64SysWow64", "c:\\windows\\syswow64\\tidorwow.exe -a", true},
         {RegistryView64Key, "TidorTest64Bare", "tidorwow.exe", false},
         {RegistryView64Key, "TidorTest64LookAlike", "c:\\windows\\syswow64\\tidorwow.exe2", false},
     }},
    {"InfectedInSystem32",
     Sysnative,
     {
         {RegistryView32Key, "TidorTest32System32", "c:\\windows\\system32\\tidorwow.exe", false},
         {RegistryView32Key, "TidorTest32SysWow64", "c:\\windows\\syswow64\\tidorwow.exe", false},
         {RegistryView32Key, "TidorTest32Bare", "tidorwow.exe", false},
         {RegistryView32Key, "TidorTest32LookAlike", "c:\\windows\\system32\\tidorwow", false},
         {RegistryView64Key, "TidorTest64System32", "C:\\Windows\\System32\\TIDORWOW.EXE", true},
         {RegistryView64Key, "TidorTest64SysWow64", "c:\\windows\\syswow64\\tidorwow.exe", false},
         {RegistryView64Key, "TidorTest64Bare", "\"tidorwow.exe\" /x", true},
         {RegistryView64Key, "TidorTest64LookAlike", "c:\\windows\\system32\\tidorwow.exe.old", false},
     }},
};

class Wow64RunValues : public testing::TestWithParam<ViewCase> {
protected:
    void SetUp() override
    {
        if (!On64BitWindows())
            GTEST_SKIP() << "checked in the 64-bit prefix";
        RemoveFiles();
        // Values are removed before the test as well, so any left from an aborted run cannot add
        // to the count.
        RemoveValues();
    }
    void TearDown() override
    {
        RemoveFiles();
        RemoveValues();
    }
    void RemoveValues()
    {
        for (const ViewCase::Value& value : GetParam().values)
            DeleteRunValue(value.view, value.name);
    }
};

TEST_P(Wow64RunValues, ThoseStartingTheSampleAreRemovedInEachViewOn64Bit)
{
    const ViewCase& c = GetParam();
    // Pointer comparison works because infectedFolder is taken from these same constants.
    const bool inSysWow64 = c.infectedFolder == SysWow64;
    WriteInfectedSample(std::string(c.infectedFolder) + SampleName, 1);
    // A clean file of the same name goes into the other folder.
    WriteFileText(std::string(inSysWow64 ? Sysnative : SysWow64) + SampleName, "a clean program");
    int removed = 0;
    for (const ViewCase::Value& value : c.values) {
        SetRunValue(value.view, value.name, value.text);
        // The flags sum to the expected number of registry lines: 4 in the first case, 2 in the
        // second.
        removed += value.removed;
    }

    RecordedScan scan;
    // In the second case the infected file must be found and removed, so the walk by the name
    // System32 is expected to reach the real 64-bit folder.
    scan.Walk(inSysWow64 ? "C:\\windows\\syswow64" : "C:\\windows\\system32");

    for (const ViewCase::Value& value : c.values)
        EXPECT_EQ(RunValueExists(value.view, value.name), !value.removed) << value.name;
    EXPECT_EQ(std::count(scan.ResultLines.begin(), scan.ResultLines.end(), RegistryLine), removed);
    EXPECT_EQ(scan.Session.Statistics.FilesInfected, 1);
    EXPECT_FALSE(FileExists(std::string(c.infectedFolder) + SampleName));
}

TEST_F(Wow64Scan, TheUninstallArtifactIsRemovedFromEachViewOn64Bit)
{
    constexpr const char* UninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\rhcjg7j0e38v";
    const auto setValue = [](REGSAM view, const char* keyName, const char* name, const std::string& text) {
        HKEY key = nullptr;
        // An ASSERT inside the lambda returns only from the lambda, so the test goes on after a
        // failed create.
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyName, 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1));
        RegCloseKey(key);
    };
    const auto valueExists = [](REGSAM view, const char* keyName, const char* name) {
        HKEY key = nullptr;
        // Opening, not creating, makes a missing key count as a missing value instead of bringing
        // the key back.
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyName, 0, KEY_READ | view, &key) != ERROR_SUCCESS)
            return false;
        const bool found = RegQueryValueExA(key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
        RegCloseKey(key);
        return found;
    };
    for (const REGSAM view : {RegistryView64Key, RegistryView32Key}) {
        setValue(view, UninstallKey, "UninstallString", "C:\\Program Files\\rhcjg7j0e38v\\uninstall.exe");
        setValue(view, RunKey, "SMrhcjg7j0e38v", "C:\\Program Files\\rhcjg7j0e38v\\rhcjg7j0e38v.exe");
    }
    RecordedScan scan;
    // The artifact is planted in both views, yet the expected count stays 1.
    EXPECT_EQ(RemoveUninstallArtifact(scan.Session), 1);
    for (const REGSAM view : {RegistryView64Key, RegistryView32Key}) {
        EXPECT_FALSE(valueExists(view, UninstallKey, "UninstallString")) << view;
        EXPECT_FALSE(valueExists(view, RunKey, "SMrhcjg7j0e38v")) << view;
        HKEY key = nullptr;
        // The scan is expected to remove the values, and the test then deletes the leftover subkey
        // from each view.
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", 0,
                          KEY_ALL_ACCESS | view, &key) == ERROR_SUCCESS) {
            RegDeleteKeyA(key, "rhcjg7j0e38v");
            RegCloseKey(key);
        }
    }
}

// Each instance is named by its case, as in
// Wow64/Wow64RunValues.ThoseStartingTheSampleAreRemovedInEachViewOn64Bit/InfectedInSysWow64.
INSTANTIATE_TEST_SUITE_P(Wow64, Wow64RunValues, testing::ValuesIn(ViewCases),
                         [](const testing::TestParamInfo<ViewCase>& info) { return info.param.name; });

} // namespace
