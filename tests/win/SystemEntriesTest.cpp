/*
 * Tests how entries in the system are cleaned after a detection. CleanAutostartByImage deletes
 * text values under an HKLM key whose command starts the infected file, CleanSystemEntries deletes
 * the last removed value name from the Run, RunServices and uninstall keys, and full scans also
 * check the hosts file. AutostartValues removes every value named "TidorTest..." before and after
 * each test, so values from a failed run do not carry over. HostsFile saves the hosts file before
 * each test and afterwards puts its bytes back, or deletes it if there was none. Tests check the
 * registry or file state as well as the result lines.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "scan/SystemEntries.h"
#include "tests/win/WinTestSupport.h"
#include "tools/forge/MailForge.h"

namespace {

constexpr const char* RunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* RunServicesKey = "Software\\Microsoft\\Windows\\CurrentVersion\\RunServices";
constexpr const char* UninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\rhcjg7j0e38v";
constexpr const char* RemovedLine = "System Registry     W32/Quol.Trojan removed";

// Creates the key if needed and stores text.size() + 1 bytes, so the data ends in a NUL whatever
// the type; the three-byte number text becomes four bytes.
void SetValue(const char* keyName, const std::string& name, const std::string& text, DWORD type = REG_SZ)
{
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyName, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);
}

bool ValueExists(const char* keyName, const std::string& name)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyName, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    // A query with no buffers only tests whether the value exists.
    const bool found = RegQueryValueExA(key, name.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(key);
    return found;
}

// Every value this test makes is named "TidorTest..." and gone afterwards.
void RemoveTestValues(const char* keyName)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyName, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return;
    char name[256];
    // The index moves on only past a value that is kept, because deleting one shifts the values
    // after it down onto the same index. For example, with A, X, B where A and B are test values,
    // A goes at 0, X is kept at 0, then B is deleted at 1.
    for (DWORD index = 0;;) {
        DWORD length = sizeof name;
        if (RegEnumValueA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        if (std::strncmp(name, "TidorTest", 9) == 0)
            RegDeleteValueA(key, name);
        else
            ++index;
    }
    RegCloseKey(key);
}

class AutostartValues : public testing::Test {
protected:
    // Running TearDown first removes values left by an earlier run that stopped before its own
    // TearDown.
    void SetUp() override { TearDown(); }
    void TearDown() override
    {
        for (const char* key : {RunKey, RunServicesKey, UninstallKey})
            RemoveTestValues(key);
    }
};

TEST_F(AutostartValues, ThoseThatStartTheInfectedFileAreRemoved)
{
    struct Value {
        const char* name;
        const char* text;
        bool removed;
    };
    const Value values[] = {
        {"TidorTestA", "C:\\WINDOWS\\SYSTEM32\\ABC.EXE /x", true},
        {"TidorTestB1", "c:\\windows\\system32\\abc.exe", true}, // two adjacent matches
        {"TidorTestB2", "\"c:\\windows\\system32\\abc.exe\" -run", true},
        {"TidorTestC", "abc.exe", true}, // bare: found through the system folder
        {"TidorTestD", "java.exe -jar tool.jar", false},
        {"TidorTestE", "c:\\windows\\system32\\abc.exe.bak", false},
        {"TidorTestF", "%SystemRoot%\\system32\\abc.exe", true},
        {"TidorTestG", "c:\\windows\\system32\\other.exe", false},
    };
    for (const Value& value : values)
        SetValue(RunKey, value.name, value.text);
    // This value holds matching text, but as REG_BINARY it must be left alone.
    SetValue(RunKey, "TidorTestBinary", "c:\\windows\\system32\\abc.exe", REG_BINARY);

    RecordedScan scan;
    scan.Session.InfectedPath = "c:\\windows\\system32\\abc.exe";
    CleanAutostartByImage(scan.Session, HKEY_LOCAL_MACHINE, RunKey);

    int removed = 0;
    for (const Value& value : values) {
        EXPECT_EQ(ValueExists(RunKey, value.name), !value.removed) << value.name;
        removed += value.removed;
    }
    EXPECT_TRUE(ValueExists(RunKey, "TidorTestBinary")) << "only text values are read";
    // One line per removed value, five here: A, B1, B2, C and F.
    EXPECT_EQ(scan.ResultLines, std::vector<std::string>(removed, RemovedLine));
    // The session keeps the name of the value removed last, which must be TidorTestF.
    EXPECT_EQ(scan.Session.LastRemovedValue, "TidorTestF");
}

TEST_F(AutostartValues, HostileValuesAreSkippedQuietly)
{
    const std::string infected = "c:\\windows\\system32\\abc.exe";
    // Longer than any buffer, of other types, or hiding more after a NUL.
    SetValue(RunKey, "TidorTestLong", infected + " " + std::string(20000, 'x'));
    // Matching text stored as a multi-string, and a number, must both be passed over.
    SetValue(RunKey, "TidorTestMulti", infected, REG_MULTI_SZ);
    SetValue(RunKey, "TidorTestNumber", "\x01\x02\x03", REG_DWORD);
    {
        HKEY key;
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, RunKey, 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
        // Eight bytes with no terminating NUL.
        const char unterminated[] = {'c', ':', '\\', 'o', 't', 'h', 'e', 'r'};
        RegSetValueExA(key, "TidorTestUnterminated", 0, REG_SZ, reinterpret_cast<const BYTE*>(unterminated),
                       sizeof unterminated);
        // Only the part after the embedded NUL matches, so reading must stop at the first NUL and
        // leave the value.
        const std::string hidden = std::string("c:\\other.exe") + '\0' + infected;
        RegSetValueExA(key, "TidorTestHidden", 0, REG_SZ, reinterpret_cast<const BYTE*>(hidden.data()),
                       static_cast<DWORD>(hidden.size() + 1));
        RegCloseKey(key);
    }
    // A 2009-character name, far longer than ordinary value names.
    const std::string longName = "TidorTest" + std::string(2000, 'n');
    SetValue(RunKey, longName, "c:\\unrelated.exe");

    RecordedScan scan;
    scan.Session.InfectedPath = infected;
    CleanAutostartByImage(scan.Session, HKEY_LOCAL_MACHINE, RunKey);
    for (const char* name : {"TidorTestLong", "TidorTestMulti", "TidorTestNumber", "TidorTestUnterminated",
                             "TidorTestHidden"})
        EXPECT_TRUE(ValueExists(RunKey, name)) << name;
    EXPECT_TRUE(ValueExists(RunKey, longName));
    EXPECT_TRUE(scan.ResultLines.empty());
}

TEST_F(AutostartValues, ValuesVanishingDuringTheWalkAreSkipped)
{
    const std::string infected = "c:\\windows\\system32\\abc.exe";
    // The 300 values give the other thread enough deletions to shift indexes while the walk is
    // still running.
    for (int i = 0; i < 300; ++i)
        SetValue(RunKey, "TidorTestGone" + std::to_string(i), "c:\\unrelated" + std::to_string(i) + ".exe");
    SetValue(RunKey, "TidorTestZKeep", "c:\\unrelated.exe");
    SetValue(RunKey, "TidorTestZMatch", infected + " /x");
    // Another program deletes values while the walk enumerates them.
    std::thread remover([] {
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, RunKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
            return;
        for (int i = 0; i < 300; ++i)
            RegDeleteValueA(key, ("TidorTestGone" + std::to_string(i)).c_str());
        RegCloseKey(key);
    });
    RecordedScan scan;
    scan.Session.InfectedPath = infected;
    CleanAutostartByImage(scan.Session, HKEY_LOCAL_MACHINE, RunKey);
    remover.join();
    EXPECT_TRUE(ValueExists(RunKey, "TidorTestZKeep"));
    // The matching value is either removed now or, if the deletions moved
    // it out of the walk's reach, still there; never anything else.
    for (const std::string& line : scan.ResultLines)
        EXPECT_EQ(line, RemovedLine);
    EXPECT_LE(scan.ResultLines.size(), 1u);
}

TEST_F(AutostartValues, ABareNameIsLeftWhenTheFileIsNotInASystemFolder)
{
    SetValue(RunKey, "TidorTestBare", "abc.exe /quiet");
    RecordedScan scan;
    // Outside a system folder, the bare name "abc.exe" cannot point to this file.
    scan.Session.InfectedPath = "c:\\program files\\app\\abc.exe";
    CleanAutostartByImage(scan.Session, HKEY_LOCAL_MACHINE, RunKey);
    EXPECT_TRUE(ValueExists(RunKey, "TidorTestBare"));
    EXPECT_TRUE(scan.ResultLines.empty());
}

TEST_F(AutostartValues, TheLastRemovedValueGoesFromEveryKeyWithItsLine)
{
    for (const char* key : {RunKey, RunServicesKey, UninstallKey})
        SetValue(key, "TidorTestLast", "anything");
    RecordedScan scan;
    scan.Session.LastRemovedValue = "TidorTestLast";
    // The call returns 1 and writes one line for each of the three keys the value was deleted
    // from.
    EXPECT_EQ(CleanSystemEntries(scan.Session, "W32/Quol.Hoik.Trojan"), 1);
    for (const char* key : {RunKey, RunServicesKey, UninstallKey})
        EXPECT_FALSE(ValueExists(key, "TidorTestLast")) << key;
    EXPECT_EQ(scan.ResultLines, std::vector<std::string>(3, "System Registry     W32/Quol.Hoik.Trojan removed"));
}

TEST_F(AutostartValues, AreCleanedWhenAFileIsDetected)
{
    ClearFolder("D:");
    WriteInfectedSample("D:\\abc.exe", 1);
    // The Run value starts the sample, so the scan deletes it and puts the registry line before
    // the file's own line.
    SetValue(RunKey, "TidorTestStart", "D:\\abc.exe /background");
    RecordedScan scan;
    scan.Run("D:");
    EXPECT_FALSE(ValueExists(RunKey, "TidorTestStart"));
    ASSERT_GE(scan.ResultLines.size(), 2u);
    EXPECT_EQ(scan.ResultLines[0], RemovedLine);
    EXPECT_EQ(scan.ResultLines[1], "D:\\abc.exe     W32/Quol.Hoik.Trojan removed");
}

// The hosts file, kept aside and put back around each test.
class HostsFile : public testing::Test {
protected:
    void SetUp() override
    {
        DrainMessages();
        ClearFolder("D:");
        path_ = HostsFilePath();
        ASSERT_FALSE(path_.empty());
        existed_ = FileExists(path_);
        original_ = ReadFileBytes(path_);
    }
    void TearDown() override
    {
        // Puts the saved bytes back, or deletes a hosts file that this test created.
        if (existed_)
            WriteFileText(path_, std::string(original_.begin(), original_.end()));
        else
            DeleteFileA(path_.c_str());
    }
    void Write(const std::string& text) { WriteFileText(path_, text); }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    bool existed_ = false;
    std::vector<uint8_t> original_;
};

TEST_F(HostsFile, LiesWhereTheFamilyKeepsIt)
{
    // The 9x family keeps hosts in the Windows folder, the NT family under system32\drivers\etc.
    const std::string expected = RequestedVersion() == "win98" ? "C:\\windows\\hosts"
                                                                : "C:\\windows\\system32\\drivers\\etc\\hosts";
    EXPECT_EQ(Path(), expected);
}

// The hosts line comes before the line for the sample that caused the check, and both files count
// as infected and removed, giving 2 and 2.
void ExpectAnInfectedHostsFileRemoved(const std::string& hosts)
{
    WriteInfectedSample("D:\\infected.exe", 1);
    RecordedScan scan;
    scan.Run("D:");
    ASSERT_GE(scan.ResultLines.size(), 2u);
    EXPECT_EQ(scan.ResultLines[0], hosts + "     W32/Nyxem.Worm removed");
    EXPECT_EQ(scan.ResultLines[1], "D:\\infected.exe     W32/Quol.Hoik.Trojan removed");
    EXPECT_FALSE(FileExists(hosts));
    EXPECT_EQ(scan.Session.Statistics.FilesInfected, 2);
    EXPECT_EQ(scan.Session.Statistics.FilesRemoved, 2);
}

TEST_F(HostsFile, AnInfectedOneIsRemovedOnNT)
{
    if (RequestedVersion() != "win7")
        GTEST_SKIP() << "checked in win7 mode";
    // The forged content must be reported as W32/Nyxem.Worm.
    Write(ForgeEncodedMail(true, 3000));
    ExpectAnInfectedHostsFileRemoved(Path());
}

TEST_F(HostsFile, AnInfectedOneIsRemovedOnNT4)
{
    if (RequestedVersion() != "nt40")
        GTEST_SKIP() << "checked in nt40 mode";
    Write(ForgeEncodedMail(true, 3000));
    ExpectAnInfectedHostsFileRemoved(Path());
}

TEST_F(HostsFile, AnInfectedOneIsRemovedOn9x)
{
    if (RequestedVersion() != "win98")
        GTEST_SKIP() << "checked in win98 mode";
    Write(ForgeEncodedMail(true, 3000));
    ExpectAnInfectedHostsFileRemoved(Path());
}

TEST_F(HostsFile, IsExaminedAfterEveryDetection)
{
    Write(ForgeEncodedMail(true, 6000));
    WriteInfectedSample("D:\\first.exe", 1);
    WriteInfectedSample("D:\\second.exe", 11);
    RecordedScan scan;
    scan.Session.UserAction = ActionLeave;
    scan.Run("D:");
    const std::string left = Path() + "     W32/Nyxem.Worm Not Disinfected As Per User's Selection";
    ASSERT_GE(scan.ResultLines.size(), 4u);
    EXPECT_EQ(scan.ResultLines[0], left);
    EXPECT_EQ(scan.ResultLines[2], left);
    EXPECT_TRUE(FileExists(Path()));
}

TEST_F(HostsFile, AnOrdinaryOneIsNeverChanged)
{
    // After a scan with a detection, the ordinary hosts text must be unchanged byte for byte, and
    // only the sample is counted.
    const std::string ordinary = "127.0.0.1 localhost\r\n::1 localhost\r\n";
    Write(ordinary);
    WriteInfectedSample("D:\\infected.exe", 1);
    RecordedScan scan;
    scan.Run("D:");
    const std::vector<uint8_t> after = ReadFileBytes(Path());
    EXPECT_EQ(std::string(after.begin(), after.end()), ordinary);
    EXPECT_EQ(scan.Session.Statistics.FilesInfected, 1);
}

} // namespace
