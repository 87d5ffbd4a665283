// The quarantine under Wine: what a scan removes (an infected file, the
// hosts file, autostart values, service keys) is kept and recorded first,
// and tidorcmd /restore puts it back byte for byte, files with their
// attributes and times, values with their types, keys whole and in the
// view of the registry they were in; what exists again is never written
// over; an interruption at either step loses nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>

#include "console/CommandLine.h"
#include "console/Decisions.h"
#include "console/ExitCode.h"
#include "scan/SystemEntries.h"
#include "system/QuarantineFiles.h"
#include "system/QuarantineStore.h"
#include "system/ScanLock.h"
#include "system/Services.h"
#include "system/WindowsVersion.h"
#include "system/Wow64.h"
#include "tests/win/WinTestSupport.h"
#include "tools/forge/MailForge.h"

namespace {

constexpr const char* Folder = "D:\\q";
constexpr const char* Infected = "D:\\q\\sub\\infected.exe";

// Everything a file is that a restore must give back. Its times are taken
// before its bytes are read; a read may move the access time, so that is
// compared with what the index recorded rather than with an earlier dump.
struct FileDump {
    bool exists = false;
    std::vector<uint8_t> bytes;
    DWORD attributes = 0;
    uint64_t created = 0, accessed = 0, written = 0;

    bool operator==(const FileDump& other) const
    {
        return exists == other.exists && bytes == other.bytes && attributes == other.attributes &&
               created == other.created && written == other.written;
    }
};

uint64_t Count(const FILETIME& time)
{
    return uint64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime;
}

FILETIME Time(uint64_t count)
{
    return FILETIME{static_cast<DWORD>(count), static_cast<DWORD>(count >> 32)};
}

FileDump Dump(const std::string& path)
{
    FileDump dump;
    WIN32_FIND_DATAA data;
    const HANDLE find = FindFirstFileA(path.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return dump;
    FindClose(find);
    dump.exists = true;
    dump.attributes = data.dwFileAttributes;
    dump.created = Count(data.ftCreationTime);
    dump.accessed = Count(data.ftLastAccessTime);
    dump.written = Count(data.ftLastWriteTime);
    dump.bytes = ReadFileBytes(path);
    return dump;
}

std::ostream& operator<<(std::ostream& out, const FileDump& dump)
{
    return out << (dump.exists ? "" : "missing ") << dump.bytes.size() << " bytes, attributes " << std::hex
               << dump.attributes << ", times " << dump.created << " " << dump.accessed << " " << dump.written
               << std::dec;
}

// An infected sample that is read-only and hidden, with times of its own.
void WriteFixture(const std::string& path)
{
    WriteInfectedSample(path, 11);
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const FILETIME created = Time(0x01C0000011112222), accessed = Time(0x01C5000033334444),
                   written = Time(0x01C4000055556666);
    ASSERT_TRUE(SetFileTime(file, &created, &accessed, &written));
    CloseHandle(file);
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
}

void ClearQuarantine()
{
    for (const std::string& id : ListQuarantineRunIds(DefaultQuarantineFolder()))
        ASSERT_TRUE(RemoveQuarantineRun(DefaultQuarantineFolder() + "\\" + id));
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

bool AnyLineContains(const std::vector<std::string>& lines, const std::string& part)
{
    for (const std::string& line : lines) {
        if (Contains(line, part))
            return true;
    }
    return false;
}

// The only run's index.
QuarantineIndexReading OnlyRun()
{
    const std::vector<std::string> runs = ListQuarantineRunIds(DefaultQuarantineFolder());
    EXPECT_EQ(runs.size(), 1u);
    if (runs.empty())
        return {};
    return ReadQuarantineIndexFile(DefaultQuarantineFolder() + "\\" + runs[0]).value_or(QuarantineIndexReading{});
}

class Quarantine : public testing::Test {
protected:
    void SetUp() override
    {
        ClearFolder("D:");
        MakeFolders(std::string(Folder) + "\\sub");
        ClearQuarantine();
        hosts_ = HostsFilePath();
        ASSERT_FALSE(hosts_.empty());
        hostsExisted_ = FileExists(hosts_);
        hostsText_ = ReadText(hosts_);
    }
    void TearDown() override
    {
        ClearQuarantine();
        SetFileAttributesA(hosts_.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (hostsExisted_)
            WriteFileText(hosts_, hostsText_);
        else
            DeleteFileA(hosts_.c_str());
    }

    std::string hosts_;
    bool hostsExisted_ = false;
    std::string hostsText_;
};

TEST_F(Quarantine, TidorCmdKeepsWhatItRemovesAndRestoresItExactly)
{
    WriteFixture(Infected);
    const FileDump before = Dump(Infected);
    ASSERT_TRUE(before.exists);
    // A hosts file that carries the worm goes with the first detection.
    WriteFileText(hosts_, ForgeEncodedMail(true, 3000));
    const FileDump hostsBefore = Dump(hosts_);

    const CommandResult scan = RunTidorCmd(std::string("/log C:\\tidorcmd-logs\\q.log ") + Folder);
    EXPECT_EQ(scan.ExitCode, 1u) << scan.Errors;
    EXPECT_FALSE(FileExists(Infected));
    EXPECT_FALSE(FileExists(hosts_));
    const QuarantineIndexReading reading = OnlyRun();
    EXPECT_FALSE(reading.Damaged());
    EXPECT_EQ(reading.run.program, "tidorcmd");
    ASSERT_EQ(reading.run.entries.size(), 2u);
    EXPECT_EQ(reading.run.entries[0].path, hosts_);
    EXPECT_EQ(reading.run.entries[0].removal, RemovalState::Removed);
    const QuarantineEntry entry = reading.run.entries[1];
    EXPECT_EQ(entry.path, Infected);
    EXPECT_EQ(entry.attributes, before.attributes);
    EXPECT_EQ(entry.written, before.written);
    EXPECT_EQ(entry.copy, CopyState::Kept);
    EXPECT_EQ(entry.removal, RemovalState::Removed);
    EXPECT_EQ(entry.size, before.bytes.size());

    // The listing names the run and the entry.
    const CommandResult listing = RunTidorCmd("/quarantine");
    EXPECT_EQ(listing.ExitCode, 0u);
    EXPECT_TRUE(AnyLineContains(listing.Output, "Run " + reading.run.id));
    EXPECT_TRUE(AnyLineContains(listing.Output, "removed    kept     D:\\q\\sub\\infected.exe"));

    // Its folder is gone too: the restore makes it again.
    ASSERT_TRUE(RemoveDirectoryA("D:\\q\\sub"));
    const CommandResult restore = RunTidorCmd("/restore");
    EXPECT_EQ(restore.ExitCode, 0u) << restore.Errors;
    EXPECT_TRUE(AnyLineContains(restore.Output, std::string("restored: ") + Infected));
    EXPECT_TRUE(Contains(restore.Errors, "the next scan removes it again")) << restore.Errors;
    const FileDump after = Dump(Infected);
    EXPECT_EQ(after, before);
    EXPECT_EQ(after.accessed, entry.accessed);
    EXPECT_EQ(Dump(hosts_), hostsBefore);
    EXPECT_TRUE(ListQuarantineRunIds(DefaultQuarantineFolder()).empty());
}

TEST_F(Quarantine, WhatExistsAgainIsNeverWrittenOver)
{
    WriteFixture(Infected);
    const FileDump before = Dump(Infected);
    ASSERT_EQ(RunTidorCmd(Folder).ExitCode, 1u);
    WriteFileText(Infected, "made again");

    const std::string log = std::string(TidorCmdOutputFolder) + "\\restore.log";
    DeleteFileA(log.c_str());
    const CommandResult restore = RunTidorCmd("/restore /log " + log);
    EXPECT_EQ(restore.ExitCode, 3u);
    EXPECT_TRUE(Contains(restore.Errors, std::string("not restored: ") + Infected)) << restore.Errors;
    EXPECT_EQ(ReadText(Infected), "made again");
    EXPECT_EQ(OnlyRun().run.entries.size(), 1u);

    // Once the way is clear, the same run comes back whole.
    ASSERT_TRUE(DeleteFileA(Infected));
    EXPECT_EQ(RunTidorCmd("/restore /log " + log).ExitCode, 0u);
    EXPECT_EQ(Dump(Infected), before);
    EXPECT_TRUE(ListQuarantineRunIds(DefaultQuarantineFolder()).empty());

    // Both restores are in the log, each a run of its own with its outcome.
    const std::vector<std::string> lines = SplitLines(ReadText(log));
    ASSERT_EQ(lines.size(), 7u) << ReadText(log);
    EXPECT_TRUE(lines[0].rfind("== ", 0) == 0 && Contains(lines[0], "restore.log\" /restore")) << lines[0];
    EXPECT_EQ(lines[1], std::string("Error: not restored: ") + Infected + ": something else is at its place");
    EXPECT_TRUE(lines[2].rfind("Exit code 3: some entry not restored (scan time: ", 0) == 0) << lines[2];
    EXPECT_TRUE(lines[3].rfind("== ", 0) == 0) << lines[3];
    EXPECT_EQ(lines[4], std::string("restored: ") + Infected);
    EXPECT_TRUE(lines[5].rfind(std::string("Warning: restored ") + Infected + ", which is infected with ", 0) == 0)
        << lines[5];
    EXPECT_TRUE(lines[6].rfind("Exit code 0: all restored (scan time: ", 0) == 0) << lines[6];

    // A run the quarantine does not hold, and one that is no run's name.
    EXPECT_EQ(RunTidorCmd("/restore 20000101-000000").ExitCode, 4u);
    EXPECT_EQ(RunTidorCmd("/restore ..\\x").ExitCode, 4u);
}

TEST_F(Quarantine, OneScanAtATime)
{
    WriteFixture(Infected);
    {
        ScanLock held;
        ASSERT_TRUE(held.Acquire());
        for (const std::string& arguments : {std::string(Folder), std::string("/restore")}) {
            const CommandResult second = RunTidorCmd(arguments);
            EXPECT_EQ(second.ExitCode, 5u) << arguments;
            EXPECT_TRUE(Contains(second.Errors, "another scan is running")) << second.Errors;
        }
        EXPECT_TRUE(FileExists(Infected));
        // Listing only reads: it goes on.
        EXPECT_EQ(RunTidorCmd("/quarantine").ExitCode, 0u);
    }
    EXPECT_EQ(RunTidorCmd(Folder).ExitCode, 1u);
}

// Security identifiers the access list may hold.
struct Sid {
    Sid(SID_IDENTIFIER_AUTHORITY authority, BYTE count, DWORD first, DWORD second = 0)
    {
        EXPECT_TRUE(AllocateAndInitializeSid(&authority, count, first, second, 0, 0, 0, 0, 0, 0, &sid));
    }
    Sid(const Sid&) = delete;
    Sid& operator=(const Sid&) = delete;
    ~Sid() { FreeSid(sid); }
    PSID sid = nullptr;
};

Sid Administrators() { return Sid(SECURITY_NT_AUTHORITY, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS); }
Sid System() { return Sid(SECURITY_NT_AUTHORITY, 1, SECURITY_LOCAL_SYSTEM_RID); }

// Who the access list of `path` admits, as read back.
std::vector<std::vector<uint8_t>> AdmittedSids(const std::string& path)
{
    std::vector<std::vector<uint8_t>> sids;
    DWORD needed = 0;
    GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
    std::vector<DWORD> buffer(needed / sizeof(DWORD) + 1);
    if (!GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, buffer.data(),
                          static_cast<DWORD>(buffer.size() * sizeof(DWORD)), &needed)) {
        ADD_FAILURE() << "cannot read the access list of " << path;
        return sids;
    }
    BOOL present = FALSE, defaulted = FALSE;
    PACL acl = nullptr;
    EXPECT_TRUE(GetSecurityDescriptorDacl(buffer.data(), &present, &acl, &defaulted));
    if (!present || !acl) {
        ADD_FAILURE() << path << " has no access list: everyone may enter";
        return sids;
    }
    for (DWORD i = 0; i < acl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        EXPECT_TRUE(GetAce(acl, i, reinterpret_cast<LPVOID*>(&ace)));
        EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        const auto sid = reinterpret_cast<PSID>(&ace->SidStart);
        const auto* bytes = static_cast<const uint8_t*>(sid);
        sids.emplace_back(bytes, bytes + GetLengthSid(sid));
    }
    return sids;
}

std::vector<uint8_t> Bytes(const Sid& sid)
{
    const auto* bytes = static_cast<const uint8_t*>(sid.sid);
    return std::vector<uint8_t>(bytes, bytes + GetLengthSid(sid.sid));
}

// Everyone full control: the wide list a folder may have had before.
void AdmitEveryone(const std::string& path)
{
    const Sid everyone(SECURITY_WORLD_SID_AUTHORITY, 1, SECURITY_WORLD_RID);
    std::vector<DWORD> buffer(64);
    const auto acl = reinterpret_cast<PACL>(buffer.data());
    ASSERT_TRUE(InitializeAcl(acl, static_cast<DWORD>(buffer.size() * sizeof(DWORD)), ACL_REVISION));
    ASSERT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, everyone.sid));
    SECURITY_DESCRIPTOR descriptor;
    ASSERT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE));
    ASSERT_TRUE(SetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, &descriptor));
    const std::vector<std::vector<uint8_t>> admitted = AdmittedSids(path);
    ASSERT_NE(std::find(admitted.begin(), admitted.end(), Bytes(everyone)), admitted.end()) << path;
}

// The account this test runs as.
std::vector<uint8_t> OwnUser()
{
    HANDLE token = nullptr;
    EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    std::vector<DWORD> buffer(256);
    DWORD needed = 0;
    EXPECT_TRUE(GetTokenInformation(token, TokenUser, buffer.data(), static_cast<DWORD>(buffer.size() * 4), &needed));
    CloseHandle(token);
    const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    const auto* bytes = static_cast<const uint8_t*>(sid);
    return std::vector<uint8_t>(bytes, bytes + GetLengthSid(sid));
}

TEST_F(Quarantine, OnNTOnlyAdministratorsAndSystemMayEnter)
{
    if (GetOsFamily() != OsFamilyNT)
        GTEST_SKIP() << "the 9x family has no access lists";
    // A folder, and a run in it, made before with a list that admits everyone.
    const std::string folder = DefaultQuarantineFolder();
    const std::string oldRun = folder + "\\20000101-000000";
    MakeFolders(oldRun);
    WriteFileText(oldRun + "\\index.txt", "");
    AdmitEveryone(folder);
    AdmitEveryone(oldRun);
    AdmitEveryone(oldRun + "\\index.txt");

    WriteFixture(Infected);
    ASSERT_EQ(RunTidorCmd(Folder).ExitCode, 1u);
    const std::vector<std::string> runs = ListQuarantineRunIds(folder);
    ASSERT_EQ(runs.size(), 2u);
    // Windows reads back Administrators and SYSTEM. Wine keeps a file's
    // access as its Unix permission bits and reads back SYSTEM and the
    // file's owner, the account the programs run as (an administrator);
    // either way everyone else is gone.
    const std::vector<std::vector<uint8_t>> allowed = {Bytes(Administrators()), Bytes(System()), OwnUser()};
    const std::string run = folder + "\\" + runs[1];
    for (const std::string& path : {folder, oldRun, oldRun + "\\index.txt", run, run + "\\index.txt",
                                    run + "\\0001.qtn"}) {
        const std::vector<std::vector<uint8_t>> admitted = AdmittedSids(path);
        EXPECT_NE(std::find(admitted.begin(), admitted.end(), Bytes(System())), admitted.end()) << path;
        for (const std::vector<uint8_t>& sid : admitted)
            EXPECT_NE(std::find(allowed.begin(), allowed.end(), sid), allowed.end()) << path;
    }
}

// The exit code of a scan ended by the test seam.
constexpr UINT KilledExitCode = 9;

class Interrupted : public Quarantine, public testing::WithParamInterface<QuarantineStep> {};

// Each interrupted case is named after the moment its scan was ended.
std::string InterruptionName(const testing::TestParamInfo<QuarantineStep>& info)
{
    return info.param == QuarantineStep::Recorded ? "BetweenCopyAndRemoval" : "BetweenRemovalAndUpdate";
}

// The process is ended where the seam says, as a power cut or a kill would:
// no destructor runs and nothing is flushed after that moment. The scan
// runs in a child process of the test, which the death test starts.
TEST_P(Interrupted, LeavesEveryFileInPlaceOrRecorded)
{
    WriteFixture(Infected);
    const FileDump before = Dump(Infected);
    EXPECT_EXIT(
        {
            RecordedScan scan;
            QuarantineStore store(DefaultQuarantineFolder(), "tidorcmd", scan.Session.Files.Wide());
            store.StepHook = [](QuarantineStep step) {
                if (step == GetParam())
                    TerminateProcess(GetCurrentProcess(), KilledExitCode);
            };
            scan.Session.Quarantine = &store;
            scan.Walk(Folder);
        },
        testing::ExitedWithCode(KilledExitCode), "");
    const QuarantineIndexReading reading = OnlyRun();
    EXPECT_FALSE(reading.Damaged());
    ASSERT_EQ(reading.run.entries.size(), 1u);
    EXPECT_EQ(reading.run.entries[0].removal, RemovalState::Pending);
    EXPECT_EQ(FileExists(Infected), GetParam() == QuarantineStep::Recorded);

    const CommandResult restore = RunTidorCmd("/restore");
    EXPECT_EQ(restore.ExitCode, 0u) << restore.Errors;
    EXPECT_EQ(Dump(Infected).bytes, before.bytes);
    EXPECT_EQ(Dump(Infected).attributes, before.attributes);
    EXPECT_TRUE(ListQuarantineRunIds(DefaultQuarantineFolder()).empty());
}

INSTANTIATE_TEST_SUITE_P(Quarantine, Interrupted,
                         testing::Values(QuarantineStep::Recorded, QuarantineStep::Updating),
                         InterruptionName);

TEST_F(Quarantine, AQuarantineThatCannotBeWrittenDoesNotStopTheRemoval)
{
    WriteFixture(Infected);
    // A file where the quarantine's folder should be: nothing can go there.
    WriteFileText("D:\\blocked", "a file");
    RecordedScan scan;
    QuarantineStore store("D:\\blocked\\Quarantine", "tidorcmd", scan.Session.Files.Wide());
    scan.Session.Quarantine = &store;
    scan.Walk(Folder);
    EXPECT_FALSE(FileExists(Infected));
    const std::vector<QuarantineMessage> messages = store.TakeMessages();
    ASSERT_FALSE(messages.empty());
    EXPECT_TRUE(messages[0].Warning);
    EXPECT_TRUE(Contains(messages[0].Text, "cannot make the quarantine folder")) << messages[0].Text;
}

// An old run that fills the quarantine nearly to its cap: one sparse file,
// so that the test writes almost nothing.
void WriteOldRun(const std::string& id, uint64_t bytes)
{
    const std::string folder = DefaultQuarantineFolder() + "\\" + id;
    MakeFolders(folder);
    WriteFileText(folder + "\\index.txt", "");
    const HANDLE file =
        CreateFileA((folder + "\\0001.qtn").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    LONG high = static_cast<LONG>(bytes >> 32);
    SetFilePointer(file, static_cast<LONG>(bytes), &high, FILE_BEGIN);
    ASSERT_TRUE(SetEndOfFile(file));
    CloseHandle(file);
}

TEST_F(Quarantine, TheOldestRunsMakeRoomUnderTheCap)
{
    WriteFixture(Infected);
    const uint64_t sample = ReadFileBytes(Infected).size();
    WriteOldRun("20000101-000000", 150u << 20);
    WriteOldRun("20000102-000000", 50u << 20);
    WriteOldRun("20000103-000000", 1u << 20);

    const CommandResult scan = RunTidorCmd("/log C:\\tidorcmd-logs\\cap.log " + std::string(Folder));
    EXPECT_EQ(scan.ExitCode, 1u) << scan.Errors;
    // The oldest run alone makes room; the next ones stay.
    const std::vector<std::string> runs = ListQuarantineRunIds(DefaultQuarantineFolder());
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0], "20000102-000000");
    EXPECT_EQ(runs[1], "20000103-000000");
    const QuarantineIndexReading reading =
        ReadQuarantineIndexFile(DefaultQuarantineFolder() + "\\" + runs[2]).value_or(QuarantineIndexReading{});
    ASSERT_EQ(reading.run.entries.size(), 1u);
    EXPECT_EQ(reading.run.entries[0].copy, CopyState::Kept);
    EXPECT_EQ(reading.run.entries[0].size, sample);
    EXPECT_TRUE(Contains(ReadText("C:\\tidorcmd-logs\\cap.log"),
                         "the quarantine dropped its oldest run 20000101-000000 to stay within 200 MB"));
}

TEST_F(Quarantine, ADamagedIndexIsListedAsFarAsItReads)
{
    WriteFixture(Infected);
    WriteInfectedSample("D:\\q\\second.exe", 11);
    ASSERT_EQ(RunTidorCmd(Folder).ExitCode, 1u);
    const std::string id = ListQuarantineRunIds(DefaultQuarantineFolder()).at(0);
    const std::string index = DefaultQuarantineFolder() + "\\" + id + "\\index.txt";
    std::string text = ReadText(index);
    // One byte of the first entry's line changed.
    const size_t first = text.find("entry ");
    ASSERT_NE(first, std::string::npos);
    text[first + 8] ^= 1;
    ASSERT_TRUE(SetFileAttributesA(index.c_str(), FILE_ATTRIBUTE_NORMAL));
    WriteFileText(index, text);

    const CommandResult listing = RunTidorCmd("/quarantine");
    EXPECT_EQ(listing.ExitCode, 0u);
    EXPECT_TRUE(AnyLineContains(listing.Output, "The index is damaged: 1 line could not be read"));
    EXPECT_TRUE(AnyLineContains(listing.Output, "D:\\q\\sub\\infected.exe"));
    EXPECT_FALSE(AnyLineContains(listing.Output, "D:\\q\\second.exe"));
}

// A registry key as the registry holds it: every key below it by its path
// ("" for the key itself), each with its values' types and data by name.
// Read with the plain ANSI functions, apart from the code under test.
using KeyDump = std::map<std::string, std::map<std::string, std::pair<DWORD, std::vector<uint8_t>>>>;

void DumpInto(HKEY key, const std::string& path, REGSAM view, KeyDump& dump)
{
    auto& values = dump[path];
    std::vector<char> name(16384);
    std::vector<BYTE> data(65536);
    for (DWORD index = 0;; ++index) {
        DWORD nameLength = static_cast<DWORD>(name.size());
        DWORD type = 0;
        DWORD size = static_cast<DWORD>(data.size());
        if (RegEnumValueA(key, index, name.data(), &nameLength, nullptr, &type, data.data(), &size) != ERROR_SUCCESS)
            break;
        values[std::string(name.data(), nameLength)] = {type, std::vector<uint8_t>(data.begin(), data.begin() + size)};
    }
    for (DWORD index = 0;; ++index) {
        DWORD nameLength = static_cast<DWORD>(name.size());
        if (RegEnumKeyExA(key, index, name.data(), &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        const std::string subkey(name.data(), nameLength);
        HKEY opened = nullptr;
        if (RegOpenKeyExA(key, subkey.c_str(), 0, KEY_READ | view, &opened) != ERROR_SUCCESS) {
            ADD_FAILURE() << "cannot open " << path << "\\" << subkey;
            continue;
        }
        DumpInto(opened, path.empty() ? subkey : path + "\\" + subkey, view, dump);
        RegCloseKey(opened);
    }
}

// Empty when the key does not exist.
KeyDump DumpKey(const std::string& path, REGSAM view = 0)
{
    KeyDump dump;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS)
        return dump;
    DumpInto(key, "", view, dump);
    RegCloseKey(key);
    return dump;
}

HKEY MakeKey(const std::string& path, REGSAM view = 0)
{
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS)
        << path;
    return key;
}

void SetValue(const std::string& path, const std::string& name, DWORD type, const std::vector<uint8_t>& data,
              REGSAM view = 0)
{
    const HKEY key = MakeKey(path, view);
    EXPECT_EQ(RegSetValueExA(key, name.c_str(), 0, type, data.empty() ? nullptr : data.data(),
                             static_cast<DWORD>(data.size())),
              ERROR_SUCCESS)
        << path << "\\" << name;
    RegCloseKey(key);
}

// A text's bytes with its ending NUL, as a string value stores them.
std::vector<uint8_t> Text(const std::string& text)
{
    return std::vector<uint8_t>(text.c_str(), text.c_str() + text.size() + 1);
}

void DeleteValue(const std::string& path, const std::string& name, REGSAM view = 0)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS | view, &key) != ERROR_SUCCESS)
        return;
    RegDeleteValueA(key, name.c_str());
    RegCloseKey(key);
}

// Deletes a key and everything below it.
void DeleteTree(HKEY parent, const std::string& path)
{
    HKEY key = nullptr;
    // A key that cannot be opened may still be deleted when it has no subkeys.
    if (RegOpenKeyExA(parent, path.c_str(), 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
        char name[256];
        for (;;) {
            DWORD length = sizeof name;
            if (RegEnumKeyExA(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            DeleteTree(key, name);
        }
        RegCloseKey(key);
    }
    RegDeleteKeyA(parent, path.c_str());
}

constexpr const char* RunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* UninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\rhcjg7j0e38v";
constexpr const char* Service = "TidorQuarantineTest";
constexpr const char* ControlSets[] = {"ControlSet001", "ControlSet002"};

std::string ServiceKey(const char* controlSet)
{
    return std::string("SYSTEM\\") + controlSet + "\\Services\\" + Service;
}

// The trojan's autostart values, its uninstall command and its service in
// two control sets, with values of every kind; the second set's service
// has a subkey of its own, so that only part of it can be deleted.
class QuarantineRegistry : public Quarantine {
protected:
    void SetUp() override
    {
        Quarantine::SetUp();
        RemoveFixture();
        WriteFixture(Infected);
        SetValue(RunKey, "TidorTestStart", REG_SZ, Text(std::string(Infected) + " /background"));
        SetValue(RunKey, "TidorTestExpand", REG_EXPAND_SZ, Text(Infected));
        SetValue(RunKey, "TidorTestOther", REG_SZ, Text("C:\\other.exe"));
        SetValue(UninstallKey, "UninstallString", REG_SZ, Text("C:\\Program Files\\x\\uninstall.exe /u"));
        SetValue(UninstallKey, "DisplayName", REG_SZ, Text("stays"));
        SetValue(RunKey, "SMrhcjg7j0e38v", REG_SZ, Text("C:\\WINDOWS\\rhcjg7j0e38v.exe"));
        for (const char* set : ControlSets) {
            const std::string key = ServiceKey(set);
            SetValue(key, "Type", REG_DWORD, {0x10, 0, 0, 0});
            SetValue(key, "ImagePath", REG_EXPAND_SZ, Text("%SystemRoot%\\quol.exe"));
            SetValue(key, "DependOnService", REG_MULTI_SZ, {'a', 0, 'b', 0, 0});
            SetValue(key, "", REG_SZ, Text("the default value"));
            SetValue(key, "Odd", 0x12345, {1, 2, 3});
            SetValue(key, "Empty", REG_BINARY, {});
            SetValue(key + "\\Enum", "0", REG_SZ, Text("Root\\LEGACY_QUOL\\0000"));
            SetValue(key + "\\Enum", "Count", REG_DWORD, {1, 0, 0, 0});
            SetValue(key + "\\Security", "Security", REG_BINARY, std::vector<uint8_t>(300, 0xA5));
        }
        SetValue(ServiceKey("ControlSet002") + "\\Parameters\\Deep", "Level", REG_DWORD, {2, 0, 0, 0});
        for (const char* set : ControlSets)
            servicesBefore_.push_back(DumpKey(ServiceKey(set)));
        runBefore_ = DumpKey(RunKey);
        uninstallBefore_ = DumpKey(UninstallKey);
    }
    void TearDown() override
    {
        RemoveFixture();
        Quarantine::TearDown();
    }
    static void RemoveFixture()
    {
        for (const char* name : {"TidorTestStart", "TidorTestExpand", "TidorTestOther", "SMrhcjg7j0e38v"})
            DeleteValue(RunKey, name);
        DeleteTree(HKEY_LOCAL_MACHINE, UninstallKey);
        for (const char* set : ControlSets)
            DeleteTree(HKEY_LOCAL_MACHINE, ServiceKey(set));
    }

    // The scan of the infected folder, and the memory phase's deletion of
    // the service keys, through one quarantine.
    void ScanAndRemoveService()
    {
        RecordedScan scan;
        QuarantineStore store(DefaultQuarantineFolder(), "tidorcmd", scan.Session.Files.Wide());
        scan.Session.Quarantine = &store;
        scan.Walk(Folder);
        EXPECT_TRUE(DeleteServiceKeys(Service, &store));
        for (const QuarantineMessage& message : store.TakeMessages())
            EXPECT_FALSE(message.Warning) << message.Text;
    }

    void ExpectAllBack()
    {
        EXPECT_EQ(DumpKey(RunKey), runBefore_);
        EXPECT_EQ(DumpKey(UninstallKey), uninstallBefore_);
        for (size_t i = 0; i < servicesBefore_.size(); ++i)
            EXPECT_EQ(DumpKey(ServiceKey(ControlSets[i])), servicesBefore_[i]) << ControlSets[i];
        EXPECT_TRUE(FileExists(Infected));
    }

    std::vector<KeyDump> servicesBefore_;
    KeyDump runBefore_;
    KeyDump uninstallBefore_;
};

TEST_F(QuarantineRegistry, ValuesAndServiceKeysComeBackExactly)
{
    ScanAndRemoveService();
    EXPECT_FALSE(FileExists(Infected));
    EXPECT_EQ(DumpKey(RunKey).at("").count("TidorTestStart"), 0u);
    EXPECT_EQ(DumpKey(RunKey).at("").count("TidorTestExpand"), 0u);
    EXPECT_EQ(DumpKey(RunKey).at("").count("SMrhcjg7j0e38v"), 0u);
    EXPECT_EQ(DumpKey(UninstallKey).at("").count("UninstallString"), 0u);
    EXPECT_TRUE(DumpKey(ServiceKey("ControlSet001")).empty());
    EXPECT_EQ(DumpKey(ServiceKey("ControlSet002")).count("Enum"), 0u);

    // Every value and key was recorded, as removed, in the view the
    // program sees by default, named without Wow6432Node.
    const QuarantineIndexReading reading = OnlyRun();
    EXPECT_FALSE(reading.Damaged());
    std::vector<std::string> values, keys;
    for (const QuarantineEntry& entry : reading.run.entries) {
        if (entry.kind == QuarantineKind::File)
            continue;
        EXPECT_EQ(entry.root, "HKLM");
        EXPECT_EQ(entry.copy, CopyState::Kept);
        EXPECT_EQ(entry.removal, RemovalState::Removed) << entry.key;
        EXPECT_EQ(entry.view, RunsUnderWow64() ? QuarantineView::ThirtyTwoBit : QuarantineView::Only);
        if (entry.kind == QuarantineKind::Value)
            values.push_back(entry.key + "\\" + entry.value.name);
        else
            keys.push_back(entry.key);
    }
    std::vector<std::string> expected = {std::string(RunKey) + "\\TidorTestExpand",
                                         std::string(RunKey) + "\\TidorTestStart",
                                         std::string(UninstallKey) + "\\UninstallString",
                                         "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run\\SMrhcjg7j0e38v"};
    std::sort(values.begin(), values.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(values, expected);
    EXPECT_EQ(keys, (std::vector<std::string>{ServiceKey("ControlSet001"), ServiceKey("ControlSet002")}));

    const CommandResult listing = RunTidorCmd("/quarantine");
    EXPECT_TRUE(AnyLineContains(listing.Output, "kept     HKLM\\" + ServiceKey("ControlSet001")));
    EXPECT_TRUE(AnyLineContains(listing.Output, std::string("kept     HKLM\\") + RunKey + "\\TidorTestStart"));

    const CommandResult restore = RunTidorCmd("/restore");
    EXPECT_EQ(restore.ExitCode, 0u) << restore.Errors;
    EXPECT_TRUE(AnyLineContains(restore.Output, "restored: HKLM\\" + ServiceKey("ControlSet002")));
    ExpectAllBack();
    EXPECT_TRUE(ListQuarantineRunIds(DefaultQuarantineFolder()).empty());
}

TEST_F(QuarantineRegistry, AValueSetAgainIsNeverWrittenOver)
{
    ScanAndRemoveService();
    SetValue(RunKey, "TidorTestStart", REG_SZ, Text("set again"));

    const CommandResult restore = RunTidorCmd("/restore");
    EXPECT_EQ(restore.ExitCode, 3u);
    EXPECT_TRUE(Contains(restore.Errors, std::string("not restored: HKLM\\") + RunKey + "\\TidorTestStart"))
        << restore.Errors;
    EXPECT_EQ(DumpKey(RunKey).at("").at("TidorTestStart").second, Text("set again"));
    const QuarantineIndexReading left = OnlyRun();
    ASSERT_EQ(left.run.entries.size(), 1u);
    EXPECT_EQ(left.run.entries[0].value.name, "TidorTestStart");

    // Once the way is clear, the rest of the run comes back too.
    DeleteValue(RunKey, "TidorTestStart");
    EXPECT_EQ(RunTidorCmd("/restore").ExitCode, 0u);
    ExpectAllBack();
    EXPECT_TRUE(ListQuarantineRunIds(DefaultQuarantineFolder()).empty());
}

// One whole scan as tidorcmd runs it, of a fixture that holds everything a
// scan removes at once, and its restore: a restart in between for what was
// held. The memory phase only finds a program whose image the table
// matches, and tidorcmd.exe knows only the built-in table: the scan runs
// here, with tidorcmd's session, decisions and quarantine and the victim's
// record added to the built-in table; the restores are tidorcmd.exe's own.
class QuarantineRoundTrip : public QuarantineRegistry {
protected:
    static constexpr const char* Held = "D:\\q\\held.exe";
    static constexpr const char* Victim = "D:\\mem\\victim.exe";
    // Named after the service, which the fall-back takes the image's name for.
    static constexpr const char* ServiceVictim = "D:\\mem\\TidorQuarantineTest.exe";

    void SetUp() override
    {
        QuarantineRegistry::SetUp();
        MakeFolders("D:\\mem");
        WriteInfectedSample(Held, 1);
        WriteFileText(hosts_, ForgeEncodedMail(true, 3000));
    }
    // A test that stopped half way leaves nothing waiting for the restart.
    void TearDown() override
    {
        serviceVictim_.reset();
        if (held_) {
            held_.Reset();
            EXPECT_TRUE(CarryOutRestartRemovals());
        }
        QuarantineRegistry::TearDown();
    }

    // Every file the scan removes, by its path.
    std::map<std::string, FileDump> DumpFiles() const
    {
        std::map<std::string, FileDump> dumps;
        for (const std::string& path : {std::string(Infected), std::string(Held), std::string(Victim), hosts_})
            dumps[path] = Dump(path);
        if (serviceVictim_)
            dumps[ServiceVictim] = Dump(ServiceVictim);
        return dumps;
    }

    static void ExpectAllFilesBack(const std::map<std::string, FileDump>& before)
    {
        for (const auto& [path, dump] : before)
            EXPECT_EQ(Dump(path), dump) << path;
    }

    // The scan of the folder with what tidorcmd would answer to each
    // question; tidorcmd's exit code for it.
    int Scan(const RunningVictim& victim)
    {
        std::vector<SignatureRecord> table(SignatureTable, SignatureTable + SignatureRecordCount);
        table.push_back(victim.Table()[0]);
        table.push_back(SignatureRecord{});
        RecordedScan scan;
        QuarantineStore store(DefaultQuarantineFolder(), "tidorcmd", scan.Session.Files.Wide());
        scan.Session.Quarantine = &store;
        scan.Session.Table = table.data();
        const CommandLineOptions options = *ParseCommandLine({Folder}).Options;
        const MessageDialogFunction record = scan.Session.ShowMessageDialog;
        scan.Session.ShowMessageDialog = [&](const std::string& text, const std::string& title, UINT style) {
            record(text, title, style);
            return DecideQuestion(text, style, options);
        };
        scan.Run(Folder);
        for (const QuarantineMessage& message : store.TakeMessages())
            EXPECT_FALSE(message.Warning) << message.Text;
        return ScanExitCode(scan.Session.Statistics, false);
    }

    FileHandle held_;
    std::optional<RunningVictim> serviceVictim_;
};

TEST_F(QuarantineRoundTrip, AWholeScanComesBackExactly)
{
    RunningVictim victim;
    victim.Start(Victim);
    // Only NT 4 and NT 5 stop a program that cannot be ended as the service
    // of its name and delete that service's keys; the 9x family has no
    // services, and NT 6 and later leave a service's keys alone.
    const bool serviceFallBack = GetNtGeneration() == NtGeneration4 || GetNtGeneration() == NtGeneration5;
    if (serviceFallBack)
        serviceVictim_.emplace().Start(ServiceVictim, true);
    held_ = HoldWithoutDeleteSharing(Held);
    ASSERT_TRUE(held_);
    const std::map<std::string, FileDump> filesBefore = DumpFiles();

    EXPECT_EQ(Scan(victim), ExitRestartPending);

    // Removed, and recorded first; what is held waits for the restart.
    EXPECT_TRUE(victim.Ended());
    for (const char* path : {Infected, Victim})
        EXPECT_FALSE(FileExists(path)) << path;
    EXPECT_FALSE(FileExists(hosts_));
    EXPECT_TRUE(FileExists(Held));
    const KeyDump run = DumpKey(RunKey);
    EXPECT_EQ(run.at("").count("TidorTestStart") + run.at("").count("TidorTestExpand"), 0u);
    EXPECT_EQ(DumpKey(ServiceKey("ControlSet001")).empty(), serviceFallBack);
    const QuarantineIndexReading reading = OnlyRun();
    EXPECT_FALSE(reading.Damaged());
    std::map<std::string, RemovalState> files;
    std::vector<std::string> keys;
    size_t values = 0;
    for (const QuarantineEntry& entry : reading.run.entries) {
        EXPECT_EQ(entry.copy, CopyState::Kept) << entry.path << entry.key;
        if (entry.kind == QuarantineKind::File) {
            files[entry.path] = entry.removal;
            continue;
        }
        EXPECT_EQ(entry.removal, RemovalState::Removed) << entry.key;
        if (entry.kind == QuarantineKind::Key)
            keys.push_back(entry.key);
        else
            ++values;
    }
    std::map<std::string, RemovalState> expectedFiles = {{Infected, RemovalState::Removed},
                                                         {Held, RemovalState::AtRestart},
                                                         {Victim, RemovalState::Removed},
                                                         {hosts_, RemovalState::Removed}};
    if (serviceFallBack)
        expectedFiles[ServiceVictim] = RemovalState::AtRestart;
    EXPECT_EQ(files, expectedFiles);
    EXPECT_EQ(values, 4u);
    const std::vector<std::string> expectedKeys =
        serviceFallBack ? std::vector<std::string>{ServiceKey("ControlSet001"), ServiceKey("ControlSet002")}
                        : std::vector<std::string>{};
    EXPECT_EQ(keys, expectedKeys);

    // Before the restart what is still in place stays in the quarantine.
    const CommandResult early = RunTidorCmd("/restore");
    EXPECT_EQ(early.ExitCode, 3u) << early.Errors;
    EXPECT_TRUE(Contains(early.Errors, std::string("not restored: ") + Held +
                                           ": it is still in place and waits for removal at the restart"))
        << early.Errors;
    EXPECT_EQ(OnlyRun().run.entries.size(), serviceFallBack ? 2u : 1u);

    // The restart: the holders end, and what waited for it goes.
    held_.Reset();
    serviceVictim_.reset();
    ASSERT_TRUE(CarryOutRestartRemovals());
    EXPECT_FALSE(FileExists(Held));
    EXPECT_FALSE(FileExists(ServiceVictim));

    const CommandResult restore = RunTidorCmd("/restore");
    EXPECT_EQ(restore.ExitCode, 0u) << restore.Errors;
    ExpectAllFilesBack(filesBefore);
    ExpectAllBack();
    EXPECT_TRUE(ListQuarantineRunIds(DefaultQuarantineFolder()).empty());
}

class InterruptedKeyRemoval : public QuarantineRegistry, public testing::WithParamInterface<QuarantineStep> {};

// The process that removes the service's keys is ended at each step, as
// the file removals' tests end theirs.
TEST_P(InterruptedKeyRemoval, LeavesTheKeyInPlaceOrRecorded)
{
    EXPECT_EXIT(
        {
            QuarantineStore store(DefaultQuarantineFolder(), "tidorcmd", GetOsFamily() == OsFamilyNT);
            store.StepHook = [](QuarantineStep step) {
                if (step == GetParam())
                    TerminateProcess(GetCurrentProcess(), KilledExitCode);
            };
            DeleteServiceKeys(Service, &store);
        },
        testing::ExitedWithCode(KilledExitCode), "");
    const QuarantineIndexReading reading = OnlyRun();
    ASSERT_EQ(reading.run.entries.size(), 1u);
    EXPECT_EQ(reading.run.entries[0].removal, RemovalState::Pending);
    EXPECT_EQ(DumpKey(ServiceKey("ControlSet001")).empty(), GetParam() == QuarantineStep::Updating);

    // Whether it went or not, the restore leaves it as it was.
    const CommandResult restore = RunTidorCmd("/restore");
    EXPECT_EQ(restore.ExitCode, 0u) << restore.Errors;
    for (size_t i = 0; i < servicesBefore_.size(); ++i)
        EXPECT_EQ(DumpKey(ServiceKey(ControlSets[i])), servicesBefore_[i]) << ControlSets[i];
    EXPECT_TRUE(ListQuarantineRunIds(DefaultQuarantineFolder()).empty());
}

INSTANTIATE_TEST_SUITE_P(QuarantineRegistry, InterruptedKeyRemoval,
                         testing::Values(QuarantineStep::Recorded, QuarantineStep::Updating),
                         InterruptionName);

TEST_F(QuarantineRegistry, AKeyThatCannotBeReadIsRemovedAllTheSameAndRecordedAsNotKept)
{
    if (GetOsFamily() != OsFamilyNT)
        GTEST_SKIP() << "the 9x family has no access lists";
    // A subkey that everyone may delete and nobody may read.
    {
        const Sid everyone(SECURITY_WORLD_SID_AUTHORITY, 1, SECURITY_WORLD_RID);
        std::vector<DWORD> buffer(64);
        const auto acl = reinterpret_cast<PACL>(buffer.data());
        ASSERT_TRUE(InitializeAcl(acl, static_cast<DWORD>(buffer.size() * sizeof(DWORD)), ACL_REVISION));
        ASSERT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, DELETE, everyone.sid));
        SECURITY_DESCRIPTOR descriptor;
        ASSERT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
        ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE));
        const HKEY key = MakeKey(ServiceKey("ControlSet001") + "\\Enum");
        ASSERT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &descriptor), ERROR_SUCCESS);
        RegCloseKey(key);
        HKEY unreadable = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, (ServiceKey("ControlSet001") + "\\Enum").c_str(), 0, KEY_READ,
                                &unreadable),
                  ERROR_ACCESS_DENIED);
    }

    std::vector<QuarantineMessage> messages;
    {
        QuarantineStore store(DefaultQuarantineFolder(), "tidorcmd", true);
        EXPECT_TRUE(DeleteServiceKeys(Service, &store));
        messages = store.TakeMessages();
    }
    EXPECT_TRUE(DumpKey(ServiceKey("ControlSet001")).empty()) << "a detected trojan's key must go";
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].Warning);
    EXPECT_TRUE(Contains(messages[0].Text, "not kept in the quarantine: HKLM\\" + ServiceKey("ControlSet001")))
        << messages[0].Text;
    const QuarantineIndexReading reading = OnlyRun();
    EXPECT_FALSE(reading.Damaged());
    ASSERT_EQ(reading.run.entries.size(), 2u);
    EXPECT_EQ(reading.run.entries[0].copy, CopyState::NotKept);
    EXPECT_EQ(reading.run.entries[0].removal, RemovalState::Removed);
    EXPECT_TRUE(Contains(reading.run.entries[0].note, "cannot read the key")) << reading.run.entries[0].note;
    EXPECT_EQ(reading.run.entries[1].copy, CopyState::Kept);

    // What was kept comes back; what was not stays listed.
    const CommandResult restore = RunTidorCmd("/restore");
    EXPECT_EQ(restore.ExitCode, 3u);
    EXPECT_TRUE(Contains(restore.Errors, ServiceKey("ControlSet001") + ": it was not kept")) << restore.Errors;
    EXPECT_EQ(DumpKey(ServiceKey("ControlSet002")), servicesBefore_[1]);
    EXPECT_EQ(OnlyRun().run.entries.size(), 1u);
}

// On 64-bit Windows the scan removes autostart values from both views of
// the registry; each comes back to the view it was in.
class QuarantineOn64Bit : public testing::Test {
protected:
    static constexpr const char* SysWow64Sample = "C:\\windows\\syswow64\\tidorqwow.exe";
    static constexpr const char* SysnativeSample = "C:\\windows\\sysnative\\tidorqwow.exe";

    void SetUp() override
    {
        const char* arch = std::getenv("TIDOR_WINE_ARCH");
        if (!arch || std::string(arch) != "win64" || !RunsUnderWow64())
            GTEST_SKIP() << "checked in the 64-bit prefix";
        ClearQuarantine();
        RemoveFixture();
    }
    void TearDown() override
    {
        RemoveFixture();
        ClearQuarantine();
    }
    static void RemoveFixture()
    {
        for (const REGSAM view : {RegistryView32Key, RegistryView64Key}) {
            for (const char* name : {"TidorTest32", "TidorTest64", "TidorTest64Stays"})
                DeleteValue(RunKey, name, view);
        }
        for (const char* path : {SysWow64Sample, SysnativeSample}) {
            SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
            DeleteFileA(path);
        }
    }
};

TEST_F(QuarantineOn64Bit, RunValuesComeBackToTheirViews)
{
    WriteInfectedSample(SysWow64Sample, 1);
    WriteFileText(SysnativeSample, "a clean program");
    SetValue(RunKey, "TidorTest32", REG_SZ, Text("C:\\WINDOWS\\system32\\tidorqwow.exe /s"), RegistryView32Key);
    SetValue(RunKey, "TidorTest64", REG_SZ, Text("c:\\windows\\syswow64\\tidorqwow.exe -a"), RegistryView64Key);
    SetValue(RunKey, "TidorTest64Stays", REG_SZ, Text("c:\\windows\\system32\\tidorqwow.exe"), RegistryView64Key);
    const KeyDump before32 = DumpKey(RunKey, RegistryView32Key);
    const KeyDump before64 = DumpKey(RunKey, RegistryView64Key);

    {
        RecordedScan scan;
        QuarantineStore store(DefaultQuarantineFolder(), "tidorcmd", scan.Session.Files.Wide());
        scan.Session.Quarantine = &store;
        scan.Walk("C:\\windows\\syswow64");
    }
    EXPECT_EQ(DumpKey(RunKey, RegistryView32Key).at("").count("TidorTest32"), 0u);
    EXPECT_EQ(DumpKey(RunKey, RegistryView64Key).at("").count("TidorTest64"), 0u);
    std::map<std::string, QuarantineView> views;
    for (const QuarantineEntry& entry : OnlyRun().run.entries) {
        if (entry.kind == QuarantineKind::Value) {
            EXPECT_EQ(entry.key, RunKey);
            views[entry.value.name] = entry.view;
        }
    }
    EXPECT_EQ(views, (std::map<std::string, QuarantineView>{{"TidorTest32", QuarantineView::ThirtyTwoBit},
                                                            {"TidorTest64", QuarantineView::SixtyFourBit}}));

    const CommandResult restore = RunTidorCmd("/restore");
    EXPECT_EQ(restore.ExitCode, 0u) << restore.Errors;
    EXPECT_TRUE(
        AnyLineContains(restore.Output, std::string("restored: HKLM\\") + RunKey + "\\TidorTest64 (64-bit view)"));
    EXPECT_EQ(DumpKey(RunKey, RegistryView32Key), before32);
    EXPECT_EQ(DumpKey(RunKey, RegistryView64Key), before64);
}

} // namespace
