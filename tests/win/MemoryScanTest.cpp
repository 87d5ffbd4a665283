#include <gtest/gtest.h>

#include "system/Services.h"
#include "tests/win/WinTestSupport.h"

namespace {

class MemoryScan : public testing::Test {
protected:
    void SetUp() override
    {
        DrainMessages();
        ClearFolder("D:");
        MakeFolders("D:\\mem");
    }

    // A running infected program is ended in the memory phase, its image
    // removed with the memory line first, and the walk runs afterwards.
    void ExpectEndedAndRemovedBeforeTheWalk()
    {
        victim.Start("D:\\mem\\victim.exe");
        RecordedScan scan;
        scan.Session.Table = victim.Table();
        scan.Run("D:\\mem");
        EXPECT_TRUE(victim.Ended());
        EXPECT_FALSE(FileExists("D:\\mem\\victim.exe"));
        const std::vector<std::string> expected = {
            "System Memory    W32/Quol.Trojan  removed",
            "D:\\mem\\victim.exe     W32/Quol.Trojan  removed",
            " ",
            "Scanning statistics",
            "------------------------------",
            "Total files scanned\t\t:  0",
            "Total files infected\t\t:  1",
            "Total files removed\t\t:  1",
        };
        EXPECT_EQ(scan.ResultLines, expected);
        EXPECT_EQ(scan.TimesShown("D:\\mem\\."), 1) << "the walk ran afterwards";
        EXPECT_EQ(scan.Session.RestartNeeded, 0);
        EXPECT_TRUE(scan.Questions.empty());
        EXPECT_FALSE(scan.Session.MemoryScanMode);
    }

    RunningVictim victim;
};

TEST_F(MemoryScan, EndsAnInfectedProgramOn9x)
{
    if (RequestedVersion() != "win98")
        GTEST_SKIP() << "the toolhelp listing is the 9x family's";
    ExpectEndedAndRemovedBeforeTheWalk();
}

TEST_F(MemoryScan, EndsAnInfectedProgramOnNT5)
{
    if (RequestedVersion() != "winxp")
        GTEST_SKIP() << "checked in winxp mode";
    ExpectEndedAndRemovedBeforeTheWalk();
}

TEST_F(MemoryScan, EndsAnInfectedProgram)
{
    if (RequestedVersion() != "win7")
        GTEST_SKIP() << "checked in win7 mode";
    ExpectEndedAndRemovedBeforeTheWalk();
}

TEST_F(MemoryScan, LeavesTheProgramRunningWhenAskedToLeaveFiles)
{
    victim.Start("D:\\mem\\victim.exe");
    RecordedScan scan;
    scan.Session.Table = victim.Table();
    scan.Session.UserAction = ActionLeave;
    scan.Run("D:\\mem");
    EXPECT_FALSE(victim.Ended());
    EXPECT_TRUE(FileExists("D:\\mem\\victim.exe"));
    ASSERT_FALSE(scan.ResultLines.empty());
    // No memory line: the walk meets the file and reports it.
    EXPECT_EQ(scan.ResultLines[0], "D:\\mem\\victim.exe     W32/Quol.Test.Trojan not disinfected as per user's selection");
}

TEST(ServiceName, IsTheImagesFileNameWithoutItsExtension)
{
    EXPECT_EQ(ServiceNameOfImage("C:\\WINDOWS\\system32\\abc.exe"), "abc");
    EXPECT_EQ(ServiceNameOfImage("C:\\a.b\\svc.host.exe"), "svc.host");
    EXPECT_EQ(ServiceNameOfImage("C:\\x\\noext"), "noext");
    EXPECT_EQ(ServiceNameOfImage("plain.exe"), "plain");
}

// A real service, registered with the service manager for the test.
class TestService : public testing::Test {
protected:
    static constexpr const char* Name = "TidorTestService";

    void SetUp() override
    {
        manager_ = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        ASSERT_NE(manager_, nullptr);
        const std::string program = TestProgramFolder() + "\\testservice.exe";
        service_ = OpenServiceA(manager_, Name, SERVICE_ALL_ACCESS);
        if (!service_)
            service_ = CreateServiceA(manager_, Name, Name, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                      SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE, program.c_str(), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(service_, nullptr);
        ASSERT_TRUE(StartServiceA(service_, 0, nullptr));
        ASSERT_EQ(WaitForState(SERVICE_RUNNING), static_cast<DWORD>(SERVICE_RUNNING));
    }
    void TearDown() override
    {
        if (service_) {
            SERVICE_STATUS status;
            ControlService(service_, SERVICE_CONTROL_STOP, &status);
            WaitForState(SERVICE_STOPPED);
            DeleteService(service_);
            CloseServiceHandle(service_);
        }
        if (manager_)
            CloseServiceHandle(manager_);
    }
    DWORD WaitForState(DWORD wanted)
    {
        SERVICE_STATUS status{};
        for (int i = 0; i < 100 && QueryServiceStatus(service_, &status) && status.dwCurrentState != wanted; ++i)
            Sleep(50);
        return status.dwCurrentState;
    }

private:
    SC_HANDLE manager_ = nullptr;
    SC_HANDLE service_ = nullptr;
};

TEST_F(TestService, IsStopped)
{
    EXPECT_EQ(StopService(Name, 0), 1) << "it exists";
    EXPECT_EQ(StopService(Name, 1), 1);
    EXPECT_EQ(WaitForState(SERVICE_STOPPED), static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_EQ(StopService(Name, 1), 0) << "a stopped service does not take the stop request";
}

TEST(StopService, FailsForAnUnknownService)
{
    EXPECT_EQ(StopService("TidorNoSuchService", 1), 0);
    EXPECT_EQ(StopService("TidorNoSuchService", 0), 0);
}

class ServiceKeys : public testing::Test {
protected:
    static constexpr const char* Name = "TidorKeysTest";

    void SetUp() override { TearDown(); }
    void TearDown() override
    {
        for (const char* set : {"ControlSet001", "ControlSet002"}) {
            for (const char* sub : {"\\Enum", "\\Security", "\\Parameters", ""})
                RegDeleteKeyA(HKEY_LOCAL_MACHINE, Key(set, sub).c_str());
        }
    }
    static std::string Key(const char* set, const char* sub)
    {
        return std::string("SYSTEM\\") + set + "\\Services\\" + Name + sub;
    }
    static void Create(const std::string& key)
    {
        HKEY created;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &created, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(created);
    }
    static bool Exists(const std::string& key)
    {
        HKEY opened;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS)
            return false;
        RegCloseKey(opened);
        return true;
    }
};

TEST_F(ServiceKeys, AreDeletedInBothControlSets)
{
    for (const char* set : {"ControlSet001", "ControlSet002"}) {
        Create(Key(set, "\\Enum"));
        Create(Key(set, "\\Security"));
    }
    EXPECT_TRUE(DeleteServiceKeys(Name));
    for (const char* set : {"ControlSet001", "ControlSet002"})
        EXPECT_FALSE(Exists(Key(set, ""))) << set;
    EXPECT_FALSE(DeleteServiceKeys(Name)) << "nothing left to delete";
}

TEST_F(ServiceKeys, AKeyOnlyInTheSecondSetIsDeleted)
{
    Create(Key("ControlSet002", ""));
    EXPECT_TRUE(DeleteServiceKeys(Name));
    EXPECT_FALSE(Exists(Key("ControlSet002", "")));
}

TEST_F(ServiceKeys, AKeyWithAnotherSubkeyStays)
{
    Create(Key("ControlSet001", "\\Enum"));
    Create(Key("ControlSet001", "\\Parameters"));
    EXPECT_TRUE(DeleteServiceKeys(Name)) << "Enum went";
    EXPECT_FALSE(Exists(Key("ControlSet001", "\\Enum")));
    EXPECT_TRUE(Exists(Key("ControlSet001", "\\Parameters")));
}

} // namespace
