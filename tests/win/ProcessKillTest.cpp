#include <gtest/gtest.h>

#include "system/ProcessKill.h"
#include "tests/win/WinTestSupport.h"

namespace {

// Wine's performance data has no process object, as on a system whose
// counters are disabled or damaged: on NT 4 and NT 6 and later the kill then
// lists the processes through toolhelp.
struct KillCase {
    const char* name;
    const char* path;
    bool ends;
};

class KillWithoutPerformanceData : public testing::TestWithParam<KillCase> {
protected:
    void SetUp() override
    {
        if (RequestedVersion() != "win7" && RequestedVersion() != "nt40")
            GTEST_SKIP() << "the performance-data way is NT 4's and NT 6's";
        ClearFolder("D:");
        MakeFolders("D:\\kill");
        MakeFolders("D:\\else");
    }
};

TEST_P(KillWithoutPerformanceData, EndsOnlyTheProgramOfThatFile)
{
    const KillCase& c = GetParam();
    RunningVictim victim;
    victim.Start("D:\\kill\\victim.exe");
    std::vector<std::string> notices;
    const int result = KillProcessByImage(c.path, [&](const std::string& text, const std::string& caption) {
        notices.push_back(text + "|" + caption);
    });
    if (c.ends) {
        EXPECT_EQ(result, 1) << c.name;
        EXPECT_TRUE(victim.Ended()) << c.name;
        EXPECT_TRUE(notices.empty()) << c.name;
    } else {
        EXPECT_EQ(result, 0) << c.name;
        EXPECT_TRUE(victim.StillRunning()) << c.name;
        EXPECT_EQ(notices, std::vector<std::string>{"Could not kill process|" + std::string(c.path)}) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kill, KillWithoutPerformanceData,
    testing::Values(KillCase{"ItsImage", "D:\\kill\\victim.exe", true},
                    KillCase{"ItsImageInOtherLetterCase", "d:\\KILL\\Victim.EXE", true},
                    KillCase{"AnotherFileOfTheFolder", "D:\\kill\\other.exe", false},
                    // Only the file name matches: it could be a system program's.
                    KillCase{"TheSameNameInAnotherFolder", "D:\\else\\victim.exe", false}),
    [](const testing::TestParamInfo<KillCase>& info) { return info.param.name; });

} // namespace
