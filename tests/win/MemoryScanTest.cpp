/*
 * Checks the memory phase of a scan, ServiceNameOfImage, StopService and DeleteServiceKeys. One
 * test runs on each Windows family picked by RequestedVersion: an infected running program is
 * ended, and its image is removed before the walk. When the user chooses to leave files, the
 * program is left alone. StopService runs against a real service, which RegisteredService
 * registers for the test's lifetime. DeleteServiceKeys runs against keys made under ControlSet001
 * and ControlSet002. The NT fall-back is forced by an EndProcess that always fails. Where that
 * path ends the program, the same test binary runs again, filtered to NTFallbackChild, and writes
 * the question it was asked to a file the parent reads.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "scan/MemoryScanPhase.h"
#include "system/Services.h"
#include "tests/win/WinTestSupport.h"
#include "tools/forge/SampleForge.h"

namespace {

class MemoryScan : public testing::Test {
protected:
    // Each test starts with D: emptied and D:\mem made, so only the victim's image is in the
    // scanned folder.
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
        // The scan uses the table the victim supplies, so the memory phase finds the running image
        // in it.
        scan.Session.Table = victim.Table();
        scan.Run("D:\\mem");
        EXPECT_TRUE(victim.Ended());
        EXPECT_FALSE(FileExists("D:\\mem\\victim.exe"));
        // The memory line comes before the file's line. Files scanned is 0: the folder's only file
        // was already removed when the walk reached it.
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
        // The folder is shown once as "D:\mem\.", which proves the walk still ran after the memory
        // phase removed the image.
        EXPECT_EQ(scan.TimesShown("D:\\mem\\."), 1) << "the walk ran afterwards";
        // No restart is needed and no question is asked, because the process could be ended and
        // its image removed at once.
        EXPECT_EQ(scan.Session.RestartNeeded, 0);
        EXPECT_TRUE(scan.Questions.empty());
        EXPECT_FALSE(scan.Session.MemoryScanMode);
    }

    RunningVictim victim;
};

// The four tests below share one body, and each runs only in the version mode named in its skip
// message.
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

TEST_F(MemoryScan, EndsAnInfectedProgramOnNT4)
{
    if (RequestedVersion() != "nt40")
        GTEST_SKIP() << "checked in nt40 mode";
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
    // With ActionLeave, the memory phase neither ends the program nor writes its own line, so the
    // first result line is the walk's.
    scan.Run("D:\\mem");
    EXPECT_FALSE(victim.Ended());
    EXPECT_TRUE(FileExists("D:\\mem\\victim.exe"));
    ASSERT_FALSE(scan.ResultLines.empty());
    // No memory line: the walk meets the file and reports it.
    EXPECT_EQ(scan.ResultLines[0], "D:\\mem\\victim.exe     W32/Quol.Test.Trojan not disinfected as per user's selection");
}

// Only the last extension is dropped, and dots in folder names are ignored. "C:\a.b\svc.host.exe"
// gives "svc.host", and a name with no dot is kept whole.
TEST(ServiceName, IsTheImagesFileNameWithoutItsExtension)
{
    EXPECT_EQ(ServiceNameOfImage("C:\\WINDOWS\\system32\\abc.exe"), "abc");
    EXPECT_EQ(ServiceNameOfImage("C:\\a.b\\svc.host.exe"), "svc.host");
    EXPECT_EQ(ServiceNameOfImage("C:\\x\\noext"), "noext");
    EXPECT_EQ(ServiceNameOfImage("plain.exe"), "plain");
}

// A real service, registered with the service manager for the test and
// deleted again after it.
class RegisteredService {
public:
    // If the manager cannot be opened, both handles stay null, Start returns false and the
    // destructor does nothing. An existing service of that name is reused; otherwise a
    // demand-start, own-process service is made with `program` as its image.
    RegisteredService(const std::string& name, const std::string& program)
    {
        manager_ = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        if (!manager_)
            return;
        service_ = OpenServiceA(manager_, name.c_str(), SERVICE_ALL_ACCESS);
        if (!service_)
            service_ = CreateServiceA(manager_, name.c_str(), name.c_str(), SERVICE_ALL_ACCESS,
                                      SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                                      program.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    RegisteredService(const RegisteredService&) = delete;
    RegisteredService& operator=(const RegisteredService&) = delete;
    // The service is stopped and the wait allows up to five seconds before DeleteService, so
    // deletion does not meet a service that is still running.
    ~RegisteredService()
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

    // Starts it and answers whether it runs.
    bool Start()
    {
        // Gives true only if the handle exists, the start call succeeds and the state reaches
        // running within the wait.
        return service_ && StartServiceA(service_, 0, nullptr) &&
               WaitForState(SERVICE_RUNNING) == static_cast<DWORD>(SERVICE_RUNNING);
    }
    // The state once it is `wanted` or five seconds have passed.
    DWORD WaitForState(DWORD wanted)
    {
        SERVICE_STATUS status{};
        // At most 100 polls of 50 ms. A failed query stops the loop and returns the last state
        // read, which is 0 if none was read.
        for (int i = 0; i < 100 && QueryServiceStatus(service_, &status) && status.dwCurrentState != wanted; ++i)
            Sleep(50);
        return status.dwCurrentState;
    }

private:
    // Null when opening or creating failed; every user checks this before use.
    SC_HANDLE manager_ = nullptr;
    SC_HANDLE service_ = nullptr;
};

class TestService : public testing::Test {
protected:
    static constexpr const char* Name = "TidorTestService";

    // The test ends at once if the service does not reach running, so each test begins with it
    // started.
    void SetUp() override { ASSERT_TRUE(service_.Start()); }
    DWORD WaitForState(DWORD wanted) { return service_.WaitForState(wanted); }

private:
    // Constructed before SetUp and destroyed after the test, so the registration spans each whole
    // test.
    RegisteredService service_{Name, TestProgramFolder() + "\\testservice.exe"};
};

TEST_F(TestService, IsStopped)
{
    // The second argument goes 0, then 1. Both give 1 while the service exists, and 1 on a stopped
    // service gives 0.
    EXPECT_EQ(StopService(Name, 0), 1) << "it exists";
    EXPECT_EQ(StopService(Name, 1), 1);
    EXPECT_EQ(WaitForState(SERVICE_STOPPED), static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_EQ(StopService(Name, 1), 0) << "a stopped service does not take the stop request";
}

TEST(StopService, FailsForAnUnknownService)
{
    // An unknown name gives 0 for either value of the second argument.
    EXPECT_EQ(StopService("TidorNoSuchService", 1), 0);
    EXPECT_EQ(StopService("TidorNoSuchService", 0), 0);
}

// The keys of a service in the control sets the fall-back cleans.
std::string ServiceKey(const char* set, const std::string& name, const char* sub)
{
    // For example, ("ControlSet001", "abc", "\Enum") gives
    // "SYSTEM\ControlSet001\Services\abc\Enum".
    return std::string("SYSTEM\\") + set + "\\Services\\" + name + sub;
}

void CreateKey(const std::string& key)
{
    HKEY created;
    // In a helper returning void, ASSERT_EQ returns only from the helper, so the calling test goes
    // on.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &created,
                              nullptr),
              ERROR_SUCCESS);
    RegCloseKey(created);
}

bool KeyExists(const std::string& key)
{
    HKEY opened;
    // Any failure to open for reading counts as the key not existing.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return false;
    RegCloseKey(opened);
    return true;
}

void RemoveServiceKeys(const std::string& name)
{
    // The subkeys go before the service key itself (""), because RegDeleteKeyA does not delete a
    // key that still has subkeys. Errors are ignored, so absent keys cause no trouble.
    for (const char* set : {"ControlSet001", "ControlSet002"}) {
        for (const char* sub : {"\\Enum", "\\Security", "\\Parameters", ""})
            RegDeleteKeyA(HKEY_LOCAL_MACHINE, ServiceKey(set, name, sub).c_str());
    }
}

class ServiceKeys : public testing::Test {
protected:
    static constexpr const char* Name = "TidorKeysTest";

    // SetUp runs TearDown first, so keys left by a run that stopped early do not change the
    // outcome.
    void SetUp() override { TearDown(); }
    void TearDown() override { RemoveServiceKeys(Name); }
    static std::string Key(const char* set, const char* sub) { return ServiceKey(set, Name, sub); }
    static void Create(const std::string& key) { CreateKey(key); }
    static bool Exists(const std::string& key) { return KeyExists(key); }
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
    // True means something was deleted; a second call on the same name finds nothing and gives
    // false.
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
    // It still reports true for Enum, but Parameters is not touched.
    EXPECT_TRUE(DeleteServiceKeys(Name)) << "Enum went";
    EXPECT_FALSE(Exists(Key("ControlSet001", "\\Enum")));
    EXPECT_TRUE(Exists(Key("ControlSet001", "\\Parameters")));
}

// An infected process that cannot be ended on NT 4 or NT 5: its image's base
// name is taken for a service's, which is stopped, and whose keys are
// deleted. The ending is made to fail through the session.
class NTFallback : public testing::Test {
protected:
    void SetUp() override
    {
        // Tests are skipped outside the winxp and nt40 modes.
        if (RequestedVersion() != "winxp" && RequestedVersion() != "nt40")
            GTEST_SKIP() << "the service fall-back is NT 4's and NT 5's";
        DrainMessages();
        ClearFolder("D:");
        MakeFolders("D:\\mem");
        // Keys are cleared before and after, so CreateServiceKeys always starts from nothing.
        RemoveServiceKeys(Service);
    }
    void TearDown() override { RemoveServiceKeys(Service); }

    static void CreateServiceKeys()
    {
        for (const char* set : {"ControlSet001", "ControlSet002"}) {
            CreateKey(ServiceKey(set, Service, "\\Enum"));
            CreateKey(ServiceKey(set, Service, "\\Security"));
        }
    }
    static void ExpectServiceKeysDeleted()
    {
        for (const char* set : {"ControlSet001", "ControlSet002"})
            EXPECT_FALSE(KeyExists(ServiceKey(set, Service, ""))) << set;
    }

    // The service name matches the image's base name, "tidorlinger.exe" without its extension,
    // because that is how the fall-back finds the service.
    static constexpr const char* Service = "tidorlinger";
    static constexpr const char* Image = "D:\\mem\\tidorlinger.exe";
};

// The child process below learns the image to look for from this variable,
// and leaves what it was asked in the record file.
constexpr const char* ChildImageVariable = "TIDOR_TEST_LINGERING_IMAGE";
// The parent deletes this file before and after the child runs, so a stale record is never read.
constexpr const char* ChildRecord = "D:\\question.txt";

TEST_F(NTFallback, AServiceIsStoppedAndItsImageRemoved)
{
    // The test service program is copied to Image, so the running service's image is the infected
    // file.
    ASSERT_TRUE(CopyFileA((TestProgramFolder() + "\\testservice.exe").c_str(), Image, FALSE));
    RegisteredService service(Service, Image);
    ASSERT_TRUE(service.Start());
    const std::optional<SignatureRecord> record = RecordForImage(ReadFileBytes(Image), "W32/Quol.Test.Trojan");
    ASSERT_TRUE(record);
    // The record built from the image's own bytes is followed by a default record that closes the
    // table.
    const SignatureRecord table[] = {*record, SignatureRecord{}};
    CreateServiceKeys();

    RecordedScan scan;
    scan.Session.Table = table;
    // Ending any process fails, which forces the service fall-back instead of a direct kill.
    scan.Session.EndProcess = [](unsigned long) { return false; };
    scan.Run("D:\\mem");
    // The service stops, its keys go in both control sets, its image is removed, and both lines
    // read "removed".
    EXPECT_EQ(service.WaitForState(SERVICE_STOPPED), static_cast<DWORD>(SERVICE_STOPPED));
    ExpectServiceKeysDeleted();
    EXPECT_FALSE(FileExists(Image));
    ASSERT_GE(scan.ResultLines.size(), 2u);
    EXPECT_EQ(scan.ResultLines[0], "System Memory    W32/Quol.Trojan  removed");
    EXPECT_EQ(scan.ResultLines[1], std::string(Image) + "     W32/Quol.Trojan  removed");
    EXPECT_EQ(scan.Session.RestartNeeded, 0);
    EXPECT_TRUE(scan.Questions.empty());
    EXPECT_EQ(scan.TimesShown("D:\\mem\\."), 1) << "the walk ran afterwards";
}

TEST_F(NTFallback, AProcessThatStaysAsksForARestartAndEndsTheProgram)
{
    RunningVictim victim;
    victim.Start(Image);
    CreateServiceKeys();
    DeleteFileA(ChildRecord);

    // The variable is set only while the child runs; passing nullptr deletes it again.
    ASSERT_TRUE(SetEnvironmentVariableA(ChildImageVariable, Image));
    // The same test binary is filtered to the child test, so the memory phase ends that process
    // and not this one.
    const int exitCode = RunProgram(TestProgramFolder() + "\\win_tests.exe --gtest_filter=NTFallbackChild.*");
    SetEnvironmentVariableA(ChildImageVariable, nullptr);

    EXPECT_EQ(exitCode, 0) << "the program ends at once after the question, whatever the answer";
    const std::vector<uint8_t> record = ReadFileBytes(ChildRecord);
    // Fields are split by "|": the text, title, style, then RestartNeeded already 1 and no result
    // lines at the moment of the question.
    EXPECT_EQ(std::string(record.begin(), record.end()),
              "W32/Quol.Trojan  found in memory! registry entries created by the worm are removed. You must restart "
              "the computer and run this program to continue scanning.\n\nRestart the computer now?"
              "|Tidor Ver 1.0|65|RestartNeeded 1|result lines 0");
    ExpectServiceKeysDeleted();
    // The victim survives because ending it was never tried with an EndProcess that works.
    EXPECT_TRUE(victim.StillRunning());
    EXPECT_TRUE(FileExists(Image)) << "an image in use is not removed";
    DeleteFileA(ChildRecord);
}

// The memory phase of the test above, in a process of its own because it ends
// the program. Not run by itself.
TEST(NTFallbackChild, RunsTheMemoryPhase)
{
    const char* image = std::getenv(ChildImageVariable);
    // Runs without the variable, as in a normal run of the whole suite, skip this test.
    if (!image)
        GTEST_SKIP() << "run in a child process by NTFallback";
    const std::optional<SignatureRecord> record = RecordForImage(ReadFileBytes(image), "W32/Quol.Test.Trojan");
    ASSERT_TRUE(record);
    const SignatureRecord table[] = {*record, SignatureRecord{}};

    RecordedScan scan;
    scan.Session.Table = table;
    scan.Session.EndProcess = [](unsigned long) { return false; };
    // The dialog hook writes the record and then answers IDCANCEL.
    scan.Session.ShowMessageDialog = [&scan](const std::string& text, const std::string& title, UINT style) {
        WriteFileText(ChildRecord, text + "|" + title + "|" + std::to_string(style) + "|RestartNeeded " +
                                       std::to_string(scan.Session.RestartNeeded) + "|result lines " +
                                       std::to_string(scan.ResultLines.size()));
        // OK would restart the system.
        return IDCANCEL;
    };
    MemoryScanPhase(scan.Session);
    // This line is reached only if the phase returns, which is a failure on NT. The parent then
    // also sees a nonzero exit code.
    ADD_FAILURE() << "the memory phase returned after a find on NT";
}

} // namespace
