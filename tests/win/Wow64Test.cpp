// The scan on 64-bit Windows, run by the 64-bit prefix's ctest entries: a
// 32-bit program there sees SysWOW64 also under the name System32, unless
// it asks otherwise. Elsewhere these
// tests are skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "scan/Disinfection.h"
#include "system/Wow64.h"
#include "tests/win/WinTestSupport.h"

namespace {

// Where the test writes into the 64-bit System32: Wine, like 64-bit Windows,
// names it "sysnative" for 32-bit programs, without the program under test.
constexpr const char* Sysnative = "C:\\windows\\sysnative\\";
constexpr const char* SysWow64 = "C:\\windows\\syswow64\\";
constexpr const char* SampleName = "tidorwow.exe";

// The 64-bit prefix's entries ask for these tests; where they run in a
// 32-bit prefix they have nothing to test.
bool On64BitWindows()
{
    const char* arch = std::getenv("TIDOR_WINE_ARCH");
    const bool asked = arch && std::string(arch) == "win64";
    EXPECT_EQ(RunsUnderWow64(), asked) << "the prefix is not what the ctest entry asked for";
    return asked && RunsUnderWow64();
}

void RemoveFiles()
{
    for (const char* folder : {Sysnative, SysWow64}) {
        const std::string path = std::string(folder) + SampleName;
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(path.c_str());
    }
}

// The result lines that name the sample, in either folder.
std::vector<std::string> SampleLines(const std::vector<std::string>& lines)
{
    std::vector<std::string> found;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(found),
                 [](const std::string& line) { return line.find(SampleName) != std::string::npos; });
    return found;
}

class Wow64Scan : public testing::Test {
protected:
    void SetUp() override
    {
        if (!On64BitWindows())
            GTEST_SKIP() << "checked in the 64-bit prefix";
        RemoveFiles();
    }
    void TearDown() override { RemoveFiles(); }

    // The walk of the Windows folder, where both system folders lie.
    void WalkWindowsFolder(RecordedScan& scan) { scan.Walk("C:\\windows"); }
};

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
    scan.Session.UserAction = ActionLeave;
    WalkWindowsFolder(scan);
    EXPECT_EQ(SampleLines(scan.ResultLines),
              std::vector<std::string>{
                  "C:\\windows\\syswow64\\tidorwow.exe     W32/Quol.Hoik.Trojan not disinfected as per user's "
                  "selection"});
    EXPECT_EQ(scan.Session.Statistics.FilesInfected, 1);
    EXPECT_TRUE(FileExists(std::string(SysWow64) + SampleName));
    EXPECT_EQ(ReadFileBytes(std::string(Sysnative) + SampleName).size(), std::string("a clean program").size());
}

} // namespace
