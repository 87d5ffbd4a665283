// The run log: appended, moved aside before it passes its limit, and never
// a reason to lose what it held.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>

#include "console/RunLog.h"
#include "TidorVersion.h"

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
    // A folder that is not empty lies where the rotation would put the
    // older log aside, and cannot be removed.
    Write(RotatedLogPath(path_), "the run before");
    ASSERT_EQ(mkdir(RetiredLogPath(path_).c_str(), 0755), 0);
    Write(RetiredLogPath(path_) + "/keep", "kept");
    const std::string full = std::string(MaxLogSize - 2, 'x') + "\r\n";
    Write(path_, full);
    RunLog log;
    ASSERT_TRUE(log.Open(path_));
    log.Write("after");
    log.Write("and more");
    EXPECT_TRUE(Read(path_) == full + "after\r\nand more\r\n");
    EXPECT_EQ(Read(RotatedLogPath(path_)), "the run before");
    EXPECT_EQ(Read(RetiredLogPath(path_) + "/keep"), "kept");
    ASSERT_EQ(log.Warnings().size(), 1u);
    EXPECT_NE(log.Warnings()[0].find("cannot move the log"), std::string::npos) << log.Warnings()[0];
}

// The file operations of a rotation as Windows does them (a rename never
// replaces a file), with the ones chosen failing as a log held open by
// another program makes them fail.
class FailingSteps : public LogFileOperations {
public:
    explicit FailingSteps(std::set<int> failing) : failing_(std::move(failing)) {}

    int Rename(const std::string& from, const std::string& to) override
    {
        Steps.push_back("rename " + Name(from) + " " + Name(to));
        if (failing_.count(static_cast<int>(Steps.size()) - 1))
            return EACCES;
        if (Exists(to))
            return EEXIST;
        return LogFileOperations::Rename(from, to);
    }
    int Remove(const std::string& path) override
    {
        Steps.push_back("remove " + Name(path));
        return failing_.count(static_cast<int>(Steps.size()) - 1) ? EACCES : LogFileOperations::Remove(path);
    }

    std::vector<std::string> Steps;

private:
    static std::string Name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

    std::set<int> failing_;
};

TEST_F(RunLogFiles, EveryFailingStepOfARotationKeepsBothFiles)
{
    const std::string older = "the run before the last\r\n";
    const std::string full = std::string(MaxLogSize - 2, 'x') + "\r\n";
    // What each file holds afterwards: "grown" the whole log and the new
    // lines, "moved" the whole log alone, "new" the new lines alone, "older"
    // the previous .old, "" no file.
    struct Case {
        std::set<int> failing; // steps, counted from 0
        const char* log;
        const char* old;
        const char* retired;
        bool warned;
        size_t steps; // taken in all: a failed rotation is not tried again at every line
    };
    const Case table[] = {
        {{}, "new", "moved", "", false, 3},
        {{0}, "grown", "older", "", true, 1},     // the older log cannot step aside
        {{1}, "grown", "older", "", true, 3},     // the log cannot take its place: the older steps back
        {{1, 2}, "grown", "", "older", true, 3},  // nor can it step back: it stays aside
        {{2}, "new", "moved", "older", false, 3}, // the dropped log cannot be removed
    };
    const std::vector<std::string> steps = {"rename Tidor.log.old Tidor.log.older", "rename Tidor.log Tidor.log.old",
                                            "remove Tidor.log.older"};
    for (const Case& c : table) {
        std::string name = "failing steps";
        for (const int step : c.failing)
            name += " " + std::to_string(step);
        std::system(("rm -rf '" + folder_ + "'/*").c_str());
        Write(RotatedLogPath(path_), older);
        Write(path_, full);
        FailingSteps files(c.failing);
        {
            RunLog log(files);
            ASSERT_TRUE(log.Open(path_));
            log.Write("line");
            log.Write("and more");
            EXPECT_EQ(!log.Warnings().empty(), c.warned) << name;
        }
        const auto holds = [&](const std::string& path, const std::string& what) {
            if (what.empty())
                return !Exists(path);
            const std::string expected = what == "older"   ? older
                                         : what == "grown" ? full + "line\r\nand more\r\n"
                                         : what == "moved" ? full
                                                           : "line\r\nand more\r\n";
            return Read(path) == expected;
        };
        EXPECT_TRUE(holds(path_, c.log)) << name;
        EXPECT_TRUE(holds(RotatedLogPath(path_), c.old)) << name;
        EXPECT_TRUE(holds(RetiredLogPath(path_), c.retired)) << name;
        EXPECT_EQ(files.Steps.size(), c.steps) << name;
        if (c.failing.empty()) {
            EXPECT_EQ(files.Steps, steps);
        }

        // The next rotation, with nothing failing, ends as one that never
        // failed: the log's old part under ".old", nothing left aside.
        const std::string before = Read(path_);
        {
            RunLog log;
            ASSERT_TRUE(log.Open(path_));
            log.Write(std::string(MaxLogSize - 2, 'n'));
        }
        EXPECT_TRUE(Read(path_) == std::string(MaxLogSize - 2, 'n') + "\r\n") << name;
        EXPECT_TRUE(Read(RotatedLogPath(path_)) == before) << name;
        EXPECT_FALSE(Exists(RetiredLogPath(path_))) << name;
    }
}

TEST_F(RunLogFiles, ARunAfterAnInterruptedRotationLosesNothing)
{
    // Stopped after the older part stepped aside and before the log moved:
    // the log is still whole and moves at the next line, and the older part
    // goes, as that rotation meant.
    const std::string full = std::string(MaxLogSize - 2, 'a') + "\r\n";
    Write(path_, full);
    Write(RetiredLogPath(path_), "the run before\r\n");
    {
        RunLog log;
        ASSERT_TRUE(log.Open(path_));
        log.Write("b");
    }
    EXPECT_TRUE(Read(RotatedLogPath(path_)) == full);
    EXPECT_EQ(Read(path_), "b\r\n");
    EXPECT_FALSE(Exists(RetiredLogPath(path_)));
    // Stopped after the move and before the new log was made: the next run
    // makes it and the moved part stays.
    ASSERT_EQ(std::remove(path_.c_str()), 0);
    {
        RunLog log;
        ASSERT_TRUE(log.Open(path_));
        log.Write("c");
    }
    EXPECT_TRUE(Read(RotatedLogPath(path_)) == full);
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

TEST(RunLogText, HeaderNamesTimeVersionComputerWindowsAndOptions)
{
    EXPECT_EQ(LogHeaderLine(LocalTime{2026, 3, 4, 5, 6, 7}, "WS01", "Windows XP 5.1.2600 Service Pack 3",
                            "tidorcmd /report"),
              "== 2026-03-04 05:06:07  Tidor " TIDOR_VERSION "  WS01  Windows XP 5.1.2600 Service Pack 3  tidorcmd /report");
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
        {{2, 6, 2, 9200, ""}, "Windows 8 6.2.9200"},
        {{2, 6, 3, 9600, ""}, "Windows 8.1 6.3.9600"},
        {{2, 10, 0, 19045, ""}, "Windows 10 10.0.19045"},
        {{2, 10, 0, 22631, ""}, "Windows 11 10.0.22631"},
        {{2, 11, 0, 1, ""}, "Windows NT 11.0.1"},
    };
    for (const Case& c : table)
        EXPECT_EQ(WindowsVersionText(c.version), c.text);
}

} // namespace
