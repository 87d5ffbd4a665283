// The run log: appended, moved aside before it passes its limit, and never
// a reason to lose what it held.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "console/RunLog.h"

namespace {

class RunLogFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = testing::TempDir() + "runlog-XXXXXX";
        ASSERT_NE(mkdtemp(&pattern[0]), nullptr);
        folder_ = pattern;
        path_ = folder_ + "/Tidor.log";
    }
    void TearDown() override { std::system(("rm -rf '" + folder_ + "'").c_str()); }

    static std::string Read(const std::string& path)
    {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    static void Write(const std::string& path, const std::string& text)
    {
        std::ofstream(path, std::ios::binary) << text;
    }
    static bool Exists(const std::string& path)
    {
        struct stat status;
        return stat(path.c_str(), &status) == 0;
    }

    std::string folder_;
    std::string path_;
};

TEST_F(RunLogFiles, AppendsLinesWithCarriageReturnsRunAfterRun)
{
    Write(path_, "an earlier run\r\n");
    for (const char* line : {"first", "second"}) {
        RunLog log;
        ASSERT_TRUE(log.Open(path_));
        log.Write(line);
        EXPECT_TRUE(log.Warnings().empty());
    }
    EXPECT_EQ(Read(path_), "an earlier run\r\nfirst\r\nsecond\r\n");
    EXPECT_FALSE(Exists(RotatedLogPath(path_)));
}

TEST_F(RunLogFiles, MovesTheOlderPartAsideBeforePassingTheLimit)
{
    const std::string older = "the run before the last\r\n";
    Write(RotatedLogPath(path_), older);
    // Exactly at the limit after one more line of 8 characters and CR LF.
    const std::string full = std::string(MaxLogSize - 10 - 2, 'x') + "\r\n";
    Write(path_, full);
    RunLog log;
    ASSERT_TRUE(log.Open(path_));
    log.Write("12345678");
    EXPECT_EQ(Read(path_).size(), MaxLogSize);
    EXPECT_EQ(Read(RotatedLogPath(path_)), older);
    // One byte more: the whole log moves to .old, the line starts a new log.
    log.Write("next");
    EXPECT_EQ(Read(path_), "next\r\n");
    EXPECT_EQ(Read(RotatedLogPath(path_)), full + "12345678\r\n");
    EXPECT_TRUE(log.Warnings().empty());
}

TEST_F(RunLogFiles, ALongRunRotatesAsItGoesAndNeverPassesTheLimit)
{
    RunLog log;
    ASSERT_TRUE(log.Open(path_));
    const std::string line(999, 'r'); // 1,001 bytes with CR LF
    for (int i = 0; i < 3000; ++i) {
        log.Write(line);
        ASSERT_LE(Read(path_).size(), MaxLogSize) << i;
    }
    EXPECT_LE(Read(RotatedLogPath(path_)).size(), MaxLogSize);
    EXPECT_EQ((Read(path_).size() + Read(RotatedLogPath(path_)).size()) % 1001, 0u);
}

TEST_F(RunLogFiles, ARotationThatFailsKeepsTheWholeLogAndWarns)
{
    // The name of the older part is taken by a folder that is not empty:
    // neither removing it nor renaming onto it can work.
    ASSERT_EQ(mkdir(RotatedLogPath(path_).c_str(), 0755), 0);
    Write(RotatedLogPath(path_) + "/keep", "kept");
    const std::string full = std::string(MaxLogSize - 2, 'x') + "\r\n";
    Write(path_, full);
    RunLog log;
    ASSERT_TRUE(log.Open(path_));
    log.Write("after");
    log.Write("and more");
    EXPECT_EQ(Read(path_), full + "after\r\nand more\r\n");
    EXPECT_EQ(Read(RotatedLogPath(path_) + "/keep"), "kept");
    ASSERT_EQ(log.Warnings().size(), 1u);
    EXPECT_NE(log.Warnings()[0].find("cannot move the log"), std::string::npos) << log.Warnings()[0];
}

TEST_F(RunLogFiles, ARunAfterAnInterruptedRotationLosesNothing)
{
    // Stopped after the older part was dropped and before the log moved:
    // the log is still whole and moves at the next line.
    const std::string full = std::string(MaxLogSize - 2, 'a') + "\r\n";
    Write(path_, full);
    {
        RunLog log;
        ASSERT_TRUE(log.Open(path_));
        log.Write("b");
    }
    EXPECT_EQ(Read(RotatedLogPath(path_)), full);
    EXPECT_EQ(Read(path_), "b\r\n");
    // Stopped after the move and before the new log was made: the next run
    // makes it and the moved part stays.
    ASSERT_EQ(std::remove(path_.c_str()), 0);
    {
        RunLog log;
        ASSERT_TRUE(log.Open(path_));
        log.Write("c");
    }
    EXPECT_EQ(Read(RotatedLogPath(path_)), full);
    EXPECT_EQ(Read(path_), "c\r\n");
}

TEST_F(RunLogFiles, ALogThatCannotBeOpenedWarnsAndTakesNoLines)
{
    for (const std::string& path : {folder_ + "/missing/Tidor.log", folder_}) {
        RunLog log;
        EXPECT_FALSE(log.Open(path));
        EXPECT_FALSE(log.IsOpen());
        log.Write("ignored");
        ASSERT_EQ(log.Warnings().size(), 1u) << path;
        EXPECT_NE(log.Warnings()[0].find("cannot write the log " + path), std::string::npos) << log.Warnings()[0];
    }
}

TEST(RunLogText, DefaultPathsFollowTheFamily)
{
    EXPECT_EQ(DefaultLogPath("C:\\WINNT", true), "C:\\WINNT\\Debug\\Tidor.log");
    EXPECT_EQ(DefaultLogFolder("C:\\WINNT", true), "C:\\WINNT\\Debug");
    EXPECT_EQ(DefaultLogPath("C:\\WINDOWS", false), "C:\\WINDOWS\\Tidor.log");
    EXPECT_EQ(DefaultLogPath("C:\\", false), "C:\\Tidor.log");
    EXPECT_EQ(RotatedLogPath("C:\\WINDOWS\\Tidor.log"), "C:\\WINDOWS\\Tidor.log.old");
}

TEST(RunLogText, HeaderNamesTimeComputerWindowsAndOptions)
{
    EXPECT_EQ(LogHeaderLine(LocalTime{2026, 3, 4, 5, 6, 7}, "WS01", "Windows XP 5.1.2600 Service Pack 3",
                            "tidorcmd /report"),
              "== 2026-03-04 05:06:07  WS01  Windows XP 5.1.2600 Service Pack 3  tidorcmd /report");
    EXPECT_EQ(LogExitLine(2, "some removal waits for a restart", 1234.56),
              "Exit code 2: some removal waits for a restart (scan time: 1234.6 ms)");
}

TEST(RunLogText, WindowsVersionsByName)
{
    struct Case {
        WindowsVersionInfo version;
        const char* text;
    };
    const Case table[] = {
        {{1, 4, 0, 950, ""}, "Windows 95 4.0.950"},
        {{1, 4, 10, 2222, " A "}, "Windows 98 4.10.2222 A"},
        {{1, 4, 90, 3000, " "}, "Windows Me 4.90.3000"},
        {{2, 4, 0, 1381, "Service Pack 6"}, "Windows NT 4.0 4.0.1381 Service Pack 6"},
        {{2, 5, 0, 2195, "Service Pack 4"}, "Windows 2000 5.0.2195 Service Pack 4"},
        {{2, 5, 1, 2600, "Service Pack 3"}, "Windows XP 5.1.2600 Service Pack 3"},
        {{2, 5, 2, 3790, ""}, "Windows Server 2003 5.2.3790"},
        {{2, 6, 1, 7601, "Service Pack 1"}, "Windows 7 6.1.7601 Service Pack 1"},
        {{2, 10, 0, 19045, ""}, "Windows NT 10.0.19045"},
    };
    for (const Case& c : table)
        EXPECT_EQ(WindowsVersionText(c.version), c.text);
}

} // namespace
