// The offline rescue: tidor-scan below a Windows installation cleans its
// hives and hosts file. The path arithmetic and the header check directly;
// the hives built here with hivex on the forge's empty hive, then cleaned by
// the built program and compared key by key and value by value.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ostream>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <utility>

#include "engine/EncodedMail.h"
#include "engine/SignatureTable.h"
#include "rescue/Hive.h"
#include "rescue/HiveHeader.h"
#include "rescue/Installation.h"
#include "rescue/OfflineCleanup.h"
#include "rescue/OfflinePaths.h"
#include "scan/ResultLines.h"
#include "system/QuarantineNames.h"
#include "tests/unit/TidorScanRun.h"
#include "tools/forge/HiveBuilder.h"
#include "tools/forge/HiveForge.h"
#include "tools/forge/MailForge.h"
#include "tools/forge/SampleForge.h"

namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- paths

TEST(OfflinePaths, WindowsPathOfAFileBelowTheRoot)
{
    struct Case {
        const char* root;
        char drive;
        const char* path;
        const char* windows; // null: not below the root
    };
    const Case table[] = {
        {"/mnt/c", 'C', "/mnt/c/WINDOWS/system32/abc.exe", "C:\\WINDOWS\\system32\\abc.exe"},
        {"/mnt/c/", 'D', "/mnt/c/Program Files/x.exe", "D:\\Program Files\\x.exe"},
        {"/mnt/c", 'C', "/mnt/c", "C:\\"},
        {"/mnt/c", 'C', "/mnt/c//a//b.exe", "C:\\a\\b.exe"},
        {"/", 'E', "/x/y.exe", "E:\\x\\y.exe"},
        {"/mnt/c", 'C', "/mnt/cd/x.exe", nullptr},
        {"/mnt/c", 'C', "/mnt/x.exe", nullptr},
        {"/mnt/c", 'C', "relative/x.exe", nullptr},
    };
    for (const Case& test : table) {
        const std::optional<std::string> windows = WindowsPathOf(test.root, test.drive, test.path);
        if (test.windows) {
            EXPECT_EQ(windows, std::optional<std::string>(test.windows)) << test.path;
        } else {
            EXPECT_FALSE(windows) << test.path;
        }
    }
}

TEST(OfflinePaths, ExpandsTheInstallationsOwnVariables)
{
    const OfflineVariables variables = {{"SystemRoot", "C:\\WINDOWS"}, {"USERPROFILE", "C:\\Users\\bob"}};
    struct Case {
        const char* text;
        const char* expanded; // null: too long
    };
    const std::string longName(300, 'x');
    const Case table[] = {
        {"%SystemRoot%\\system32\\abc.exe", "C:\\WINDOWS\\system32\\abc.exe"},
        {"%systemroot%\\a %USERPROFILE%", "C:\\WINDOWS\\a C:\\Users\\bob"},
        {"%UNKNOWN%\\abc.exe", "%UNKNOWN%\\abc.exe"},
        {"100%", "100%"},
        {"%%SystemRoot%", "%C:\\WINDOWS"},
        {"%", "%"},
        {"plain", "plain"},
    };
    for (const Case& test : table)
        EXPECT_EQ(ExpandOffline(test.text, variables), std::optional<std::string>(test.expanded)) << test.text;
    EXPECT_FALSE(ExpandOffline("%SystemRoot%\\" + longName, variables));
}

TEST(OfflinePaths, ResolvesServiceImagePathsAsTheServiceManagerDoes)
{
    const std::string root = "C:\\WINDOWS";
    const std::pair<const char*, const char*> table[] = {
        {"\\SystemRoot\\System32\\abc.exe", "C:\\WINDOWS\\System32\\abc.exe"},
        {"\\systemroot\\x.sys", "C:\\WINDOWS\\x.sys"},
        {"\\??\\C:\\tools\\abc.exe", "C:\\tools\\abc.exe"},
        {"system32\\DRIVERS\\tcpip.sys", "C:\\WINDOWS\\system32\\DRIVERS\\tcpip.sys"},
        {"C:\\WINDOWS\\system32\\abc.exe -k", "C:\\WINDOWS\\system32\\abc.exe -k"},
        {"\"C:\\a b\\c.exe\"", "\"C:\\a b\\c.exe\""},
        {"svchost.exe -k netsvcs", "svchost.exe -k netsvcs"},
        {"", ""},
    };
    for (const auto& [imagePath, resolved] : table)
        EXPECT_EQ(ResolveImagePath(imagePath, root), resolved) << imagePath;
}

// What a key of an offline hive is called in the live registry, and in
// which view.
TEST(OfflinePaths, LiveRegistryKeyOfAHivesKey)
{
    const std::string run = "Microsoft\\Windows\\CurrentVersion\\Run";
    struct Case {
        const char* root;
        const char* hiveKey;
        std::string keyPath;
        bool sixtyFourBit;
        LiveRegistryKey live;
    };
    const Case table[] = {
        {"HKLM", "SOFTWARE", run, false, {"HKLM", "SOFTWARE\\" + run, QuarantineView::Only}},
        {"HKLM", "SOFTWARE", run, true, {"HKLM", "SOFTWARE\\" + run, QuarantineView::SixtyFourBit}},
        {"HKLM", "SOFTWARE", "wow6432node\\" + run, true, {"HKLM", "SOFTWARE\\" + run, QuarantineView::ThirtyTwoBit}},
        // Only the top of SOFTWARE is redirected, and nothing of SYSTEM.
        {"HKLM", "SOFTWARE", "Classes\\Wow6432Node\\x", true,
         {"HKLM", "SOFTWARE\\Classes\\Wow6432Node\\x", QuarantineView::SixtyFourBit}},
        {"HKLM", "SYSTEM", "Wow6432Node\\x", true, {"HKLM", "SYSTEM\\Wow6432Node\\x", QuarantineView::SixtyFourBit}},
        {"HKLM", "SYSTEM", "ControlSet002\\Services\\x", false,
         {"HKLM", "SYSTEM\\ControlSet002\\Services\\x", QuarantineView::Only}},
        {"HKU", "S-1-5-21-1-2-3-1001", "SOFTWARE\\Wow6432Node\\" + run, true,
         {"HKU", "S-1-5-21-1-2-3-1001\\SOFTWARE\\" + run, QuarantineView::ThirtyTwoBit}},
        {"HKU", "S-1-5-21-1-2-3-1001", "Software\\" + run, true,
         {"HKU", "S-1-5-21-1-2-3-1001\\Software\\" + run, QuarantineView::SixtyFourBit}},
        // A user whose SID is not known: the key below the user's own.
        {"HKU", "", "Software\\" + run, false, {"HKU", "Software\\" + run, QuarantineView::Only}},
    };
    for (const Case& test : table) {
        const LiveRegistryKey live = LiveKeyOf(test.root, test.hiveKey, test.keyPath, test.sixtyFourBit);
        EXPECT_TRUE(live == test.live) << test.root << " " << test.hiveKey << " " << test.keyPath << " -> "
                                       << live.Root << " " << live.Key << " " << int(live.View);
    }
}

TEST(HiveHeader, SequenceNumbersAndSignature)
{
    std::vector<uint8_t> clean = ForgeEmptyHive();
    std::vector<uint8_t> pending = clean;
    SetHiveSequenceNumbers(pending, 8, 7);
    std::vector<uint8_t> wrongSignature = clean;
    wrongSignature[0] = 'R';
    const std::vector<uint8_t> truncated(clean.begin(), clean.begin() + 0x1FFF);
    const std::pair<const std::vector<uint8_t>*, HiveHeaderState> table[] = {
        {&clean, HiveHeaderState::Clean},
        {&pending, HiveHeaderState::PendingLogs},
        {&wrongSignature, HiveHeaderState::NotAHive},
        {&truncated, HiveHeaderState::NotAHive},
    };
    for (const auto& [bytes, state] : table) {
        MemoryByteSource source(*bytes);
        ByteReader reader(source);
        EXPECT_EQ(ReadHiveHeader(reader), state) << bytes->size();
    }
}

// ---------------------------------------------------------------- hives

// One key, or one value after its key, in walk order: a key has an empty
// value name and type -1.
struct HiveEntry {
    std::string Key; // names below the root, separated by backslashes
    std::string ValueName;
    int64_t Type = -1;
    std::string Data;

    bool operator==(const HiveEntry& other) const
    {
        return Key == other.Key && ValueName == other.ValueName && Type == other.Type && Data == other.Data;
    }
};

void PrintTo(const HiveEntry& entry, std::ostream* out)
{
    *out << entry.Key << " | " << entry.ValueName << " | " << entry.Type << " | " << entry.Data.size() << " bytes";
}

bool AppendEntries(hive_h* hive, hive_node_h node, const std::string& path, std::vector<HiveEntry>& entries)
{
    entries.push_back({path, "", -1, ""});
    const std::optional<std::vector<HiveValue>> values = KeyValues(hive, node);
    const std::optional<std::vector<HiveKey>> children = Subkeys(hive, node);
    if (!values || !children)
        return false;
    for (const HiveValue& value : *values)
        entries.push_back({path, value.Name, static_cast<int64_t>(value.Type), value.Data});
    for (const HiveKey& child : *children) {
        if (!AppendEntries(hive, child.Node, path.empty() ? child.Name : path + "\\" + child.Name, entries))
            return false;
    }
    return true;
}

// Every key and value; empty when the hive does not open or read whole.
std::vector<HiveEntry> HiveEntries(const std::string& path)
{
    const HiveHandle hive = OpenHive(path, false);
    std::vector<HiveEntry> entries;
    if (!hive || !AppendEntries(hive.get(), hivex_root(hive.get()), "", entries))
        return {};
    return entries;
}

// The check made before a new hive replaces the old one: every difference
// of keys, values, types, data and order counts.
TEST(HiveCompare, SameContentsSeesEveryDifference)
{
    TempFolder temp;
    ASSERT_FALSE(temp.Path().empty());
    const std::vector<HiveKeySpec> base = {
        {"A", {Sz("one", "text"), Dword("two", 2)}},
        {"A\\B", {Binary("three", "bytes")}},
        {"C", {}},
    };
    std::vector<std::pair<const char*, std::vector<HiveKeySpec>>> table = {
        {"the same", base},
        {"other data", base},
        {"other type", base},
        {"other value name", base},
        {"a value more", base},
        {"a key more", base},
        {"a key less", {base[0], base[1]}},
        {"values in another order", base},
    };
    table[1].second[0].Values[0] = Sz("one", "texT");
    table[2].second[0].Values[1].Type = hive_t_REG_DWORD_BIG_ENDIAN;
    table[3].second[1].Values[0].Name = "Three";
    table[4].second[2].Values.push_back(Sz("four", ""));
    table[5].second.push_back({"C\\D", {}});
    std::swap(table[7].second[0].Values[0], table[7].second[0].Values[1]);

    const std::string first = temp.Path() + "/first";
    ASSERT_TRUE(BuildHive(first, base));
    const HiveHandle one = OpenHive(first, false);
    ASSERT_TRUE(one);
    for (const auto& [name, keys] : table) {
        const std::string second = temp.Path() + "/second";
        ASSERT_TRUE(BuildHive(second, keys)) << name;
        const HiveHandle other = OpenHive(second, false);
        ASSERT_TRUE(other) << name;
        EXPECT_EQ(SameContents(one.get(), other.get()), std::string(name) == "the same") << name;
    }
}

// `entries` without the values named (key, value name) and without the keys
// named, with everything below them.
std::vector<HiveEntry> Without(std::vector<HiveEntry> entries, const std::set<std::pair<std::string, std::string>>& values,
                               const std::set<std::string>& keys = {})
{
    const auto gone = [&](const HiveEntry& entry) {
        for (const std::string& key : keys) {
            if (entry.Key == key || entry.Key.rfind(key + "\\", 0) == 0)
                return true;
        }
        return entry.Type != -1 && values.count({entry.Key, entry.ValueName}) > 0;
    };
    entries.erase(std::remove_if(entries.begin(), entries.end(), gone), entries.end());
    return entries;
}

// Files that the program left beside the hives: backups and new hives.
std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string Expect(const std::vector<std::string>& lines)
{
    return Lines(lines);
}

// ---------------------------------------------------------------- quarantine

// A removed registry entry of `kind`, recorded under the live key.
QuarantineEntry RemovedRegistryEntry(QuarantineKind kind, const LiveRegistryKey& live)
{
    QuarantineEntry entry;
    entry.kind = kind;
    entry.removal = RemovalState::Removed;
    entry.root = live.Root;
    entry.key = live.Key;
    entry.view = live.View;
    return entry;
}

// The quarantine's record of a value that `hive` (as HiveEntries read it
// before the removal) held, removed and kept.
QuarantineEntry ValueEntry(const std::vector<HiveEntry>& hive, const std::string& key, const std::string& name,
                           const LiveRegistryKey& live)
{
    QuarantineEntry entry = RemovedRegistryEntry(QuarantineKind::Value, live);
    for (const HiveEntry& held : hive) {
        if (held.Key == key && held.ValueName == name && held.Type >= 0)
            entry.value = {name, static_cast<uint32_t>(held.Type),
                           std::vector<uint8_t>(held.Data.begin(), held.Data.end())};
    }
    EXPECT_EQ(entry.value.name, name) << "not in the hive: " << key << "\\" << name;
    return entry;
}

// The record of a key with everything below it, as `hive` held it.
QuarantineEntry KeyEntry(const std::vector<HiveEntry>& hive, const std::string& key, const LiveRegistryKey& live)
{
    QuarantineEntry entry = RemovedRegistryEntry(QuarantineKind::Key, live);
    for (const HiveEntry& held : hive) {
        if (held.Key != key && held.Key.rfind(key + "\\", 0) != 0)
            continue;
        if (held.Type < 0)
            entry.subtree.push_back({held.Key == key ? "" : held.Key.substr(key.size() + 1), {}});
        else
            entry.subtree.back().values.push_back({held.ValueName, static_cast<uint32_t>(held.Type),
                                                   std::vector<uint8_t>(held.Data.begin(), held.Data.end())});
    }
    return entry;
}

// The record of a file removed and kept, whose bytes were `bytes` and whose
// last write time was `written`; its access time is whatever the copy met.
QuarantineEntry FileEntry(const std::string& path, const std::vector<uint8_t>& bytes, uint64_t written)
{
    QuarantineEntry entry;
    entry.kind = QuarantineKind::File;
    entry.removal = RemovalState::Removed;
    entry.path = path;
    entry.attributes = 0x20; // no NTFS attributes here: an ordinary file
    entry.written = written;
    entry.size = bytes.size();
    entry.checksum = QuarantineChecksum(bytes.data(), bytes.size());
    return entry;
}

// Compares a run's entries with those expected (numbered here in order),
// and each kept file's copy with the bytes it had.
void ExpectEntries(const std::string& runFolder, const QuarantineRun& run, std::vector<QuarantineEntry> expected,
                   const std::map<std::string, std::vector<uint8_t>>& files)
{
    ASSERT_EQ(run.entries.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i + 1));
        QuarantineEntry& want = expected[i];
        const QuarantineEntry& got = run.entries[i];
        want.sequence = static_cast<unsigned>(i + 1);
        if (want.kind == QuarantineKind::File) {
            want.accessed = got.accessed;
            if (want.copy == CopyState::Kept)
                want.stored = QuarantineCopyName(want.sequence);
            EXPECT_EQ(DecodedCopy(runFolder + "/" + got.stored), files.at(want.path));
        }
        if (want.copy == CopyState::NotKept) {
            EXPECT_FALSE(got.note.empty());
            want.note = got.note;
        }
        EXPECT_EQ(got, want) << QuarantineKindWord(got.kind) << " " << got.path << got.key << "\\" << got.value.name;
    }
}

constexpr const char* Family = "W32/Quol.Trojan";
constexpr const char* RunKey = "Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* RunServicesKey = "Microsoft\\Windows\\CurrentVersion\\RunServices";
constexpr const char* UninstallKey = "Microsoft\\Windows\\CurrentVersion\\Uninstall\\rhcjg7j0e38v";
constexpr const char* UserRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* ProfileListKey = "Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
constexpr const char* AliceSid = "S-1-5-21-7-7-7-1003";
constexpr const char* BobSid = "S-1-5-21-7-7-7-1005";
// The two infected files: found in this order, the Program Files folder's
// before the Windows folder's.
constexpr size_t ToolRecord = 1;
constexpr size_t SystemRecord = 7;

// An XP-like installation on a volume: two infected files, the machine
// hives, two users' hives (one below each profiles folder, names in another
// case), a clean hosts file, and in the hives the trojan's values beside
// look-alikes that must stay.
class OfflineInstallation : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(temp_.Path().empty());
        fs::create_directories(Scratch);
        fs::remove_all(Root);
        fs::create_directories(Root + "/Program Files/Tool");
        fs::create_directories(Config);
        fs::create_directories(Root + "/WINDOWS/system32/drivers/etc");
        fs::create_directories(Root + "/Documents and Settings/alice");
        fs::create_directories(Root + "/Users/bob");
        fs::create_directories(Root + "/Users/Public");
        ASSERT_TRUE(WriteFileBytes(Root + "/Program Files/Tool/def.exe", Sample(ToolRecord)));
        ASSERT_TRUE(WriteFileBytes(Root + "/WINDOWS/system32/abc.exe", Sample(SystemRecord)));
        ASSERT_TRUE(WriteText(Hosts, "127.0.0.1 localhost\r\n"));
        ASSERT_TRUE(BuildHive(Software, SoftwareKeys()));
        ASSERT_TRUE(BuildHive(System, SystemKeys()));
        ASSERT_TRUE(BuildHive(Alice, {{UserRunKey, {Sz("Tool", "C:\\Program Files\\Tool\\def.exe"),
                                                     Sz("Editor", "C:\\Program Files\\Edit\\edit.exe")}}}));
        ASSERT_TRUE(BuildHive(Bob, {{UserRunKey, {Sz("Keep", "D:\\Program Files\\Tool\\def.exe"),
                                                   Sz("Abc", "C:\\WINDOWS\\SYSTEM32\\ABC.EXE")}}}));
    }

    static std::vector<HiveKeySpec> SoftwareKeys()
    {
        return {
            {RunKey,
             {Sz("Tool", "\"C:\\Program Files\\Tool\\def.exe\" /background"),
              Sz("ToolBare", "def.exe"),                          // bare, but def.exe is not in system32
              Sz("OtherFolder", "C:\\WINDOWS\\def.exe"),          // the same name in another folder
              ExpandSz("Abc", "%SystemRoot%\\system32\\abc.exe -q"),
              Sz("AbcBare", "ABC.EXE"),
              Sz("AbcBak", "C:\\WINDOWS\\system32\\abc.exe.bak"), // a longer name
              Dword("Number", 7),
              Binary("Blob", "C:\\WINDOWS\\system32\\abc.exe"),   // not text
              // A type no name stands for, as programs store: kept as it is.
              {"Odd", 0x80000001, Utf16("C:\\WINDOWS\\system32\\abc.exe")},
              Sz("SMrhcjg7j0e38v", "C:\\WINDOWS\\rhcjg7j0e38v.exe")}},
            {RunServicesKey,
             {Sz("Tool", "C:\\unrelated.exe"), // goes by its name, as the last removed
              Sz("Service", "C:\\WINDOWS\\system32\\abc.exe")}},
            {UninstallKey, {Sz("UninstallString", "C:\\WINDOWS\\uninstall.exe /x"), Sz("DisplayName", "Quol")}},
            {"Microsoft\\Windows\\CurrentVersion\\Uninstall\\Other",
             {Sz("UninstallString", "C:\\Other\\uninstall.exe")}},
            // The users' profiles, Alice's in another case.
            {std::string(ProfileListKey) + "\\" + AliceSid,
             {ExpandSz("ProfileImagePath", "%SystemDrive%\\Documents and Settings\\Alice")}},
            {std::string(ProfileListKey) + "\\" + BobSid, {Sz("ProfileImagePath", "C:\\Users\\bob\\")}},
            {std::string(ProfileListKey) + "\\S-1-5-21-7-7-7-1004",
             {ExpandSz("ProfileImagePath", "%SystemDrive%\\Documents and Settings\\alice2")}},
        };
    }

    static std::vector<HiveKeySpec> SystemKeys()
    {
        return {
            {"Select", {Dword("Current", 1), Dword("Default", 1), Dword("Failed", 0), Dword("LastKnownGood", 2)}},
            {"ControlSet001\\Services\\abcd", {Sz("ImagePath", "C:\\WINDOWS\\system32\\abcd.exe")}},
            {"ControlSet001\\Services\\quolkeep", {Sz("ImagePath", "\\SystemRoot\\System32\\abc.exe")}},
            {"ControlSet001\\Services\\quolkeep\\Parameters", {Dword("Port", 80)}},
            {"ControlSet001\\Services\\quolsvc",
             {ExpandSz("ImagePath", "%SystemRoot%\\system32\\abc.exe"), Dword("Start", 2)}},
            {"ControlSet001\\Services\\quolsvc\\Enum", {Dword("Count", 1)}},
            {"ControlSet001\\Services\\quolsvc\\Security", {Binary("Security", "descriptor")}},
            {"ControlSet001\\Services\\Tcpip", {ExpandSz("ImagePath", "system32\\DRIVERS\\tcpip.sys")}},
            {"ControlSet002\\Services\\quolsvc", {Sz("ImagePath", "system32\\abc.exe")}},
            // Select names no third set.
            {"ControlSet003\\Services\\quolsvc", {Sz("ImagePath", "C:\\WINDOWS\\system32\\abc.exe")}},
        };
    }

    ProgramRun Scan(const std::vector<std::string>& arguments, bool childSignalIgnored = false)
    {
        return RunTidorScan(arguments, Scratch, childSignalIgnored);
    }

    std::string RegistryLine(bool remove, const std::string& name, const std::string& hive, const std::string& where)
    {
        return (remove ? RegistryLineText(name) : RegistryReportLineText(name)) + "     " + hive + ": " + where;
    }

    // The lines a scan of the whole volume prints before its statistics, in
    // order, removing or not.
    std::string ExpectedLines(bool remove)
    {
        const std::string tool = SignatureTable[ToolRecord].name;
        const std::string system = SignatureTable[SystemRecord].name;
        const Outcome file = remove ? Outcome::Removed : Outcome::LeftBySetting;
        const std::string run = std::string(RunKey) + "\\";
        const std::string userRun = std::string(UserRunKey) + "\\";
        return Expect({
                   RegistryLine(remove, Family, Software, run + "Tool"),
                   RegistryLine(remove, Family, Alice, userRun + "Tool"),
                   ResultLineText(file, Root + "/Program Files/Tool/def.exe", tool),
                   RegistryLine(remove, Family, Software, std::string(UninstallKey) + "\\UninstallString"),
                   RegistryLine(remove, Family, Software, run + "SMrhcjg7j0e38v"),
                   // The value named as the last one removed goes under its
                   // name, with the detection's name.
                   RegistryLine(remove, system, Software, std::string(RunServicesKey) + "\\Tool"),
                   RegistryLine(remove, Family, Software, run + "Abc"),
                   RegistryLine(remove, Family, Software, run + "AbcBare"),
                   RegistryLine(remove, Family, Software, std::string(RunServicesKey) + "\\Service"),
                   RegistryLine(remove, Family, Bob, userRun + "Abc"),
                   RegistryLine(remove, Family, System, "ControlSet001\\Services\\quolsvc"),
                   RegistryLine(remove, Family, System, "ControlSet002\\Services\\quolsvc"),
                   ResultLineText(file, Root + "/WINDOWS/system32/abc.exe", system),
               });
    }

    // The statistics block, which ends the output. Backups made during the
    // scan may or may not be met by the walk, which lists folders ahead: the
    // files scanned are not compared.
    static std::string Counts(int infected, int removed)
    {
        return "Total files infected\t\t:  " + std::to_string(infected) + "\nTotal files removed\t\t:  " +
               std::to_string(removed) + "\n";
    }

    static bool EndsWith(const std::string& text, const std::string& tail)
    {
        return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
    }

    // What is left of each hive after the removal.
    std::vector<HiveEntry> CleanedSoftware(const std::vector<HiveEntry>& before)
    {
        return Without(before, {{RunKey, "Tool"},
                                {RunKey, "Abc"},
                                {RunKey, "AbcBare"},
                                {RunKey, "SMrhcjg7j0e38v"},
                                {RunServicesKey, "Tool"},
                                {RunServicesKey, "Service"},
                                {UninstallKey, "UninstallString"}});
    }
    std::vector<HiveEntry> CleanedSystem(const std::vector<HiveEntry>& before)
    {
        return Without(before, {}, {"ControlSet001\\Services\\quolsvc", "ControlSet002\\Services\\quolsvc"});
    }

    static constexpr int ScannedFiles = 7;
    TempFolder temp_;
    const std::string Scratch = temp_.Path() + "/scratch";
    const std::string Root = temp_.Path() + "/volume";
    const std::string Config = Root + "/WINDOWS/system32/config";
    const std::string Software = Config + "/SOFTWARE";
    const std::string System = Config + "/SYSTEM";
    const std::string Alice = Root + "/Documents and Settings/alice/NTUSER.DAT";
    const std::string Bob = Root + "/Users/bob/ntuser.dat";
    const std::string Hosts = Root + "/WINDOWS/system32/drivers/etc/hosts";
};

TEST_F(OfflineInstallation, IsRecognisedWithNamesInAnyCase)
{
    const std::optional<Installation> found = RecognizeInstallation(Root + "/", 'C');
    ASSERT_TRUE(found);
    EXPECT_EQ(found->Root, Root);
    EXPECT_EQ(found->WindowsFolder, Root + "/WINDOWS");
    EXPECT_EQ(found->Family, InstallationFamily::Nt);
    EXPECT_EQ(SystemRoot(*found), "C:\\WINDOWS");
    EXPECT_EQ(MachineHivePath(*found, "software"), Software);
    EXPECT_EQ(HostsFile(*found), std::optional<std::string>(Hosts));
    const std::vector<UserHive> users = UserHives(*found);
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[0].HivePath, Alice);
    EXPECT_EQ(users[0].ProfilePath, "C:\\Documents and Settings\\alice");
    EXPECT_EQ(users[1].HivePath, Bob);
    EXPECT_EQ(users[1].ProfilePath, "C:\\Users\\bob");

    // Below the root, and without one of its hives, it is no installation.
    EXPECT_FALSE(RecognizeInstallation(Root + "/WINDOWS", 'C'));
    fs::rename(System, Config + "/system.old");
    EXPECT_FALSE(RecognizeInstallation(Root, 'C'));
    // A link in place of a hive is not taken.
    fs::create_symlink(Config + "/system.old", Config + "/SYSTEM");
    EXPECT_FALSE(RecognizeInstallation(Root, 'C'));
}

TEST_F(OfflineInstallation, ReportOnlySaysWhatWouldBeRemovedAndWritesNothing)
{
    const auto before = Contents(Root);
    const ProgramRun run = Scan({Root});
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Out, ExpectedLines(false) + Statistics(ScannedFiles, 2, 0));
    EXPECT_EQ(run.Err, "");
    EXPECT_EQ(Contents(Root), before);
}

// Before --remove takes anything, it is recorded in the installation's own
// quarantine (a Tidor folder there in another case is used), under the
// names Windows gives it: files by their Windows paths, values and keys at
// their live places, a user's below the SID that the profile list gives.
// With Bob's profile taken out of the profile list, his value is recorded
// as not kept, and goes all the same.
TEST_F(OfflineInstallation, RemoveKeepsWhatItTakesInTheInstallationsQuarantine)
{
    std::vector<HiveKeySpec> keys = SoftwareKeys();
    keys.erase(std::remove_if(keys.begin(), keys.end(),
                              [](const HiveKeySpec& key) { return key.Path.find(BobSid) != std::string::npos; }),
               keys.end());
    ASSERT_TRUE(BuildHive(Software, keys));
    const std::vector<HiveEntry> software = HiveEntries(Software);
    const std::vector<HiveEntry> system = HiveEntries(System);
    const std::vector<HiveEntry> alice = HiveEntries(Alice);
    const std::vector<HiveEntry> bob = HiveEntries(Bob);
    const std::string tool = Root + "/Program Files/Tool/def.exe";
    const std::string abc = Root + "/WINDOWS/system32/abc.exe";
    const uint64_t toolWritten = FileTimeOf(tool);
    const uint64_t abcWritten = FileTimeOf(abc);
    fs::create_directories(Root + "/WINDOWS/tidor");

    const ProgramRun run = Scan({"--remove", Root});
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Out.substr(0, ExpectedLines(true).size()), ExpectedLines(true));
    EXPECT_NE(run.Err.find("\ntidor-scan: not kept in the quarantine: "
                           "HKU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Abc: "
                           "no profile in the profile list is C:\\Users\\bob, "),
              std::string::npos)
        << run.Err;
    EXPECT_EQ(HiveEntries(Bob), Without(bob, {{UserRunKey, "Abc"}}));

    const std::string quarantine = Root + "/WINDOWS/tidor/Quarantine";
    const auto runs = QuarantineRuns(quarantine);
    ASSERT_EQ(runs.size(), 1u);
    const auto& [id, reading] = *runs.begin();
    EXPECT_FALSE(reading.Damaged());
    EXPECT_EQ(reading.run.id, id);
    EXPECT_EQ(reading.run.program, "tidor-scan");
    EXPECT_EQ(reading.run.computer, Root);

    const auto machine = [](const std::string& hive, const std::string& key) {
        return LiveRegistryKey{"HKLM", hive + "\\" + key, QuarantineView::Only};
    };
    const std::string run32 = std::string(RunKey);
    const std::string services = "ControlSet00";
    QuarantineEntry bobsValue =
        ValueEntry(bob, UserRunKey, "Abc", {"HKU", UserRunKey, QuarantineView::Only});
    bobsValue.copy = CopyState::NotKept;
    ExpectEntries(quarantine + "/" + id, reading.run,
                  {
                      ValueEntry(software, RunKey, "Tool", machine("SOFTWARE", RunKey)),
                      ValueEntry(alice, UserRunKey, "Tool",
                                 {"HKU", std::string(AliceSid) + "\\" + UserRunKey, QuarantineView::Only}),
                      FileEntry("C:\\Program Files\\Tool\\def.exe", Sample(ToolRecord), toolWritten),
                      ValueEntry(software, UninstallKey, "UninstallString", machine("SOFTWARE", UninstallKey)),
                      ValueEntry(software, RunKey, "SMrhcjg7j0e38v", machine("SOFTWARE", RunKey)),
                      ValueEntry(software, RunServicesKey, "Tool", machine("SOFTWARE", RunServicesKey)),
                      ValueEntry(software, RunKey, "Abc", machine("SOFTWARE", RunKey)),
                      ValueEntry(software, RunKey, "AbcBare", machine("SOFTWARE", RunKey)),
                      ValueEntry(software, RunServicesKey, "Service", machine("SOFTWARE", RunServicesKey)),
                      bobsValue,
                      KeyEntry(system, "ControlSet001\\Services\\quolsvc",
                               machine("SYSTEM", "ControlSet001\\Services\\quolsvc")),
                      KeyEntry(system, "ControlSet002\\Services\\quolsvc",
                               machine("SYSTEM", "ControlSet002\\Services\\quolsvc")),
                      FileEntry("C:\\WINDOWS\\system32\\abc.exe", Sample(SystemRecord), abcWritten),
                  },
                  {{"C:\\Program Files\\Tool\\def.exe", Sample(ToolRecord)},
                   {"C:\\WINDOWS\\system32\\abc.exe", Sample(SystemRecord)}});
    // The service key's record holds its subkeys too.
    ASSERT_EQ(reading.run.entries.size(), 13u);
    EXPECT_EQ(reading.run.entries[10].subtree.size(), 3u);
}

// A copy that cannot be written does not stop the removal: a file in the
// way of the quarantine folder, with a note on stderr for each thing not
// kept, and the exit status of any scan that removed what it found.
TEST_F(OfflineInstallation, AQuarantineThatCannotBeWrittenStopsNoRemoval)
{
    ASSERT_TRUE(WriteText(Root + "/WINDOWS/Tidor", "in the way"));
    const std::vector<HiveEntry> software = HiveEntries(Software);
    const ProgramRun run = Scan({"--remove", Root});
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Out.substr(0, ExpectedLines(true).size()), ExpectedLines(true));
    EXPECT_EQ(run.Err.find("tidor-scan: cannot make the quarantine folder " + Root + "/WINDOWS/Tidor/Quarantine ("),
              0u)
        << run.Err;
    EXPECT_NE(run.Err.find("tidor-scan: not kept in the quarantine: C:\\Program Files\\Tool\\def.exe\n"),
              std::string::npos)
        << run.Err;
    EXPECT_FALSE(fs::exists(Root + "/Program Files/Tool/def.exe"));
    EXPECT_FALSE(fs::exists(Root + "/WINDOWS/system32/abc.exe"));
    EXPECT_EQ(HiveEntries(Software), CleanedSoftware(software));
    EXPECT_EQ(ReadText(Root + "/WINDOWS/Tidor"), "in the way");
}

TEST_F(OfflineInstallation, RemoveTakesExactlyWhatMatchedAndKeepsABackup)
{
    const auto before = Contents(Root);
    const std::vector<HiveEntry> software = HiveEntries(Software);
    const std::vector<HiveEntry> system = HiveEntries(System);
    const std::vector<HiveEntry> alice = HiveEntries(Alice);
    const std::vector<HiveEntry> bob = HiveEntries(Bob);
    ASSERT_FALSE(software.empty());

    const ProgramRun run = Scan({"--remove", Root});
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Out.substr(0, ExpectedLines(true).size()), ExpectedLines(true));
    EXPECT_TRUE(EndsWith(run.Out, Counts(2, 2))) << run.Out;
    EXPECT_EQ(run.Err, Lines({"tidor-scan: kept the original of " + Software + " as " + Software + ".tidor-backup",
                              "tidor-scan: kept the original of " + Alice + " as " + Alice + ".tidor-backup",
                              "tidor-scan: kept the original of " + System + " as " + System + ".tidor-backup",
                              "tidor-scan: kept the original of " + Bob + " as " + Bob + ".tidor-backup"}));

    EXPECT_EQ(HiveEntries(Software), CleanedSoftware(software));
    EXPECT_EQ(HiveEntries(System), CleanedSystem(system));
    EXPECT_EQ(HiveEntries(Alice), Without(alice, {{UserRunKey, "Tool"}}));
    EXPECT_EQ(HiveEntries(Bob), Without(bob, {{UserRunKey, "Abc"}}));
    for (const std::string& hive : {Software, System, Alice, Bob})
        EXPECT_EQ(ReadBytes(hive + ".tidor-backup"), before.at(hive)) << hive;
    // Nothing else was left beside the hives.
    EXPECT_EQ(FilesIn(Config), (std::vector<std::string>{"SOFTWARE", "SOFTWARE.tidor-backup", "SYSTEM",
                                                          "SYSTEM.tidor-backup"}));
    EXPECT_FALSE(fs::exists(Root + "/Program Files/Tool/def.exe"));
    EXPECT_FALSE(fs::exists(Root + "/WINDOWS/system32/abc.exe"));

    // Cleaned, the installation gives nothing more to remove.
    const ProgramRun again = Scan({"--remove", Root});
    EXPECT_EQ(again.Status, 0);
    EXPECT_EQ(again.Err, "");
}

// Started with SIGCHLD ignored, as some service managers and shells start
// their commands: the removal of each key is still tried in a child that can
// be waited for, and a healthy SYSTEM hive is cleaned.
TEST_F(OfflineInstallation, CleansServiceKeysWhenStartedWithChildSignalsIgnored)
{
    const std::vector<HiveEntry> system = HiveEntries(System);
    const ProgramRun run = Scan({"--remove", Root}, true);
    EXPECT_EQ(run.Status, 1) << run.Err;
    EXPECT_EQ(run.Err.find("damaged hive"), std::string::npos) << run.Err;
    EXPECT_EQ(HiveEntries(System), CleanedSystem(system));
    EXPECT_NE(run.Out.find(RegistryLine(true, Family, System, "ControlSet001\\Services\\quolsvc") + "\n"),
              std::string::npos)
        << run.Out;
}

// Two volumes in one run, the first named through a detour: each detection
// cleans the installation it lies in, and no other.
TEST_F(OfflineInstallation, EachDetectionCleansItsOwnInstallation)
{
    const std::string second = temp_.Path() + "/second";
    fs::copy(Root, second, fs::copy_options::recursive);
    const std::vector<HiveEntry> software = HiveEntries(Software);
    const std::string secondSoftware = second + "/WINDOWS/system32/config/SOFTWARE";

    const ProgramRun run = Scan({"--remove", Root + "/WINDOWS/../", second});
    EXPECT_EQ(run.Status, 1);
    EXPECT_TRUE(EndsWith(run.Out, Counts(4, 4))) << run.Out;
    EXPECT_EQ(HiveEntries(Software), CleanedSoftware(software));
    EXPECT_EQ(HiveEntries(secondSoftware), CleanedSoftware(software));
    const std::string firstLine = RegistryLine(true, Family, Root + "/WINDOWS/../WINDOWS/system32/config/SOFTWARE",
                                               std::string(RunKey) + "\\Tool");
    const std::string secondLine = RegistryLine(true, Family, secondSoftware, std::string(RunKey) + "\\Tool");
    EXPECT_EQ(run.Out.rfind(firstLine + "\n", 0), 0u) << run.Out;
    EXPECT_NE(run.Out.find("\n" + secondLine + "\n"), std::string::npos) << run.Out;
}

TEST_F(OfflineInstallation, AnEarlierBackupIsNeverWrittenOver)
{
    const std::vector<uint8_t> original = ReadBytes(Software);
    ASSERT_TRUE(WriteText(Software + ".tidor-backup", "an earlier backup"));
    ASSERT_TRUE(WriteText(Software + ".tidor-backup.1", "another"));
    const ProgramRun run = Scan({"--remove", Root});
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(ReadText(Software + ".tidor-backup"), "an earlier backup");
    EXPECT_EQ(ReadText(Software + ".tidor-backup.1"), "another");
    EXPECT_EQ(ReadBytes(Software + ".tidor-backup.2"), original);
    EXPECT_NE(run.Err.find("kept the original of " + Software + " as " + Software + ".tidor-backup.2\n"),
              std::string::npos)
        << run.Err;
}

TEST_F(OfflineInstallation, DriveLetterAndAnExplicitWindowsFolder)
{
    // Windows runs from D:\OS, which is not recognised by its name.
    fs::rename(Root + "/WINDOWS", Root + "/OS");
    const std::string software = Root + "/OS/system32/config/SOFTWARE";
    ASSERT_TRUE(BuildHive(software, {{RunKey,
                                      {Sz("OnC", "C:\\OS\\system32\\abc.exe"), Sz("OnD", "d:\\os\\system32\\abc.exe"),
                                       ExpandSz("Expanded", "%SystemDrive%\\OS\\system32\\abc.exe")}}}));
    const std::vector<HiveEntry> before = HiveEntries(software);
    const std::string abc = Root + "/OS/system32/abc.exe";

    const ProgramRun unrecognised = Scan({Root + "/OS"});
    EXPECT_EQ(unrecognised.Status, 1);
    EXPECT_EQ(unrecognised.Out.find("System Registry"), std::string::npos) << unrecognised.Out;

    const ProgramRun run = Scan({"--remove", "--drive", "d:", "--windows", Root + "/OS/", Root + "/OS"});
    EXPECT_EQ(run.Status, 1);
    EXPECT_NE(run.Out.find(RegistryLine(true, Family, software, std::string(RunKey) + "\\OnD") + "\n" +
                           RegistryLine(true, Family, software, std::string(RunKey) + "\\Expanded") + "\n"),
              std::string::npos)
        << run.Out;
    EXPECT_EQ(HiveEntries(software), Without(before, {{RunKey, "OnD"}, {RunKey, "Expanded"}}));
    EXPECT_FALSE(fs::exists(abc));

    const ProgramRun noFolder = Scan({"--windows", Root + "/missing", Root + "/OS"});
    EXPECT_EQ(noFolder.Status, 2);
    EXPECT_EQ(noFolder.Err, "tidor-scan: cannot read " + Root + "/missing: not a folder\n");
    EXPECT_EQ(Scan({Root, "--windows"}).Status, 2);

    for (const char* bad : {"CD", "1", "", "D;"}) {
        const ProgramRun refused = Scan({"--drive", bad, Root});
        EXPECT_EQ(refused.Status, 2) << bad;
        EXPECT_EQ(refused.Err.rfind("usage: tidor-scan", 0), 0u) << bad;
    }
}

TEST_F(OfflineInstallation, TheHostsFileGoesToTheEncodedMailDetectorAfterEachDetection)
{
    ASSERT_TRUE(WriteText(Hosts, ForgeEncodedMail(true, 3000)));
    const std::string worm = MailRecord().name;
    struct Case {
        const char* option;
        int hostsLines; // once a detection until it is removed
        Outcome outcome;
    };
    const Case table[] = {{nullptr, 2, Outcome::MailLeftBySetting}, {"--remove", 1, Outcome::Removed}};
    for (const Case& test : table) {
        SCOPED_TRACE(test.option ? test.option : "report only");
        const std::string hosts = ForgeEncodedMail(true, 3000);
        ASSERT_TRUE(WriteText(Hosts, hosts));
        ASSERT_TRUE(WriteFileBytes(Root + "/Program Files/Tool/def.exe", Sample(ToolRecord)));
        ASSERT_TRUE(WriteFileBytes(Root + "/WINDOWS/system32/abc.exe", Sample(SystemRecord)));
        std::vector<std::string> arguments = {Root};
        if (test.option)
            arguments.insert(arguments.begin(), test.option);
        const ProgramRun run = Scan(arguments);
        EXPECT_EQ(run.Status, 1);
        const std::string line = ResultLineText(test.outcome, Hosts, worm) + "\n";
        size_t count = 0;
        for (size_t at = run.Out.find(line); at != std::string::npos; at = run.Out.find(line, at + 1))
            ++count;
        EXPECT_EQ(count, static_cast<size_t>(test.hostsLines)) << run.Out;
        // The hosts file of the first detection stands before its file's line.
        EXPECT_LT(run.Out.find(line), run.Out.find("def.exe     ")) << run.Out;
        const int infected = 2 + test.hostsLines;
        const int removed = test.option ? 2 + test.hostsLines : 0;
        EXPECT_TRUE(EndsWith(run.Out, Counts(infected, removed))) << run.Out;
        EXPECT_EQ(fs::exists(Hosts), test.option == nullptr);
        if (!test.option)
            continue;
        // Kept first, under its Windows path.
        const std::string quarantine = Root + "/WINDOWS/Tidor/Quarantine";
        const auto runs = QuarantineRuns(quarantine);
        ASSERT_EQ(runs.size(), 1u);
        const auto& [id, reading] = *runs.begin();
        ASSERT_FALSE(reading.run.entries.empty());
        const QuarantineEntry& kept = reading.run.entries[0];
        EXPECT_EQ(kept.path, "C:\\WINDOWS\\system32\\drivers\\etc\\hosts");
        EXPECT_EQ(kept.removal, RemovalState::Removed);
        EXPECT_EQ(DecodedCopy(quarantine + "/" + id + "/" + kept.stored),
                  std::vector<uint8_t>(hosts.begin(), hosts.end()));
    }
}

// Each case spoils the installation one way. The spoilt hive stays byte for
// byte what it was, nothing is left beside it, the note names it, the exit
// status is 2, and the rest of the scan and of the cleaning goes on.
TEST_F(OfflineInstallation, HivesThatCannotBeCleanedAreLeftAsTheyAre)
{
    struct Case {
        const char* name;
        std::string hive;                // the one left alone
        std::string note;                // on stderr, what it starts with
        std::vector<std::string> extra;  // arguments before the root
        std::function<void()> spoil;
    };
    const auto pending = [&] {
        std::vector<uint8_t> bytes = ReadBytes(Software);
        SetHiveSequenceNumbers(bytes, 9, 8);
        ASSERT_TRUE(WriteFileBytes(Software, bytes));
    };
    const auto truncated = [&] {
        std::vector<uint8_t> bytes = ReadBytes(Software);
        bytes.resize(6000);
        ASSERT_TRUE(WriteFileBytes(Software, bytes));
    };
    const auto damaged = [&] {
        std::vector<uint8_t> bytes = ReadBytes(Software);
        std::fill(bytes.begin() + 0x1000, bytes.begin() + 0x1004, 'x');
        ASSERT_TRUE(WriteFileBytes(Software, bytes));
    };
    const auto notAHive = [&] { ASSERT_TRUE(WriteText(Software, std::string(9000, 'r'))); };
    const auto largeValue = [&] {
        std::vector<HiveKeySpec> keys = SoftwareKeys();
        keys[0].Values.push_back(Binary("Large", std::string(20000, 'L')));
        ASSERT_TRUE(BuildHive(Software, keys));
    };
    // The inline bit of the length of the DWORD "Count" below the trojan's
    // service key cleared: the four bytes of the number now read as the
    // offset of a data cell that is not there. hivex's reads let it pass,
    // and deleting the key trips an assertion inside hivex.
    const auto damagedBelowService = [&] {
        std::vector<uint8_t> bytes = ReadBytes(System);
        const std::string name = "Count";
        const auto found = std::search(bytes.begin(), bytes.end(), name.begin(), name.end());
        ASSERT_NE(found, bytes.end());
        const size_t cell = static_cast<size_t>(found - bytes.begin()) - 24; // the value's name follows its fields
        ASSERT_EQ(bytes[cell + 4], 'v');
        ASSERT_EQ(bytes[cell + 5], 'k');
        bytes[cell + 11] &= 0x7F;
        ASSERT_TRUE(WriteFileBytes(System, bytes));
    };
    const auto missing = [&] { fs::remove(System); };
    const auto link = [&] {
        fs::rename(System, Root + "/SYSTEM.real");
        fs::create_symlink(Root + "/SYSTEM.real", System);
    };
    const std::vector<Case> table = {
        {"pending logs", Software,
         "tidor-scan: " + Software + " has pending changes in its logs; start Windows once or replay the logs first\n",
         {}, pending},
        {"truncated", Software, "tidor-scan: cannot clean " + Software + ": damaged or truncated hive", {}, truncated},
        {"damaged", Software, "tidor-scan: cannot clean " + Software + ": damaged or truncated hive (", {}, damaged},
        // Its data would be written back in a form Windows does not read.
        {"a large value beside", Software,
         "tidor-scan: cannot clean " + Software + ": a value of the key is too large to write back\n", {},
         largeValue},
        {"not a hive", Software, "tidor-scan: cannot clean " + Software + ": damaged or truncated hive\n", {},
         notAHive},
        {"damaged below a service key", System,
         "tidor-scan: cannot clean " + System + ": damaged hive (the key cannot be deleted)\n", {},
         damagedBelowService},
        {"missing", System, "tidor-scan: cannot clean " + System + ": missing hive\n",
         {"--windows", Root + "/WINDOWS"}, missing},
        {"a link", System, "tidor-scan: cannot clean " + System + ": not a regular file\n",
         {"--windows", Root + "/WINDOWS"}, link},
    };
    for (const Case& test : table) {
        SCOPED_TRACE(test.name);
        SetUp();
        test.spoil();
        const bool exists = fs::exists(test.hive);
        const bool isLink = fs::is_symlink(fs::symlink_status(test.hive));
        const std::vector<uint8_t> spoilt = exists ? ReadBytes(test.hive) : std::vector<uint8_t>{};
        const std::vector<HiveEntry> alice = HiveEntries(Alice);

        std::vector<std::string> arguments = {"--remove"};
        arguments.insert(arguments.end(), test.extra.begin(), test.extra.end());
        arguments.push_back(Root);
        const ProgramRun run = Scan(arguments);
        EXPECT_EQ(run.Status, 2);
        // Among the notes: where the other hives are backed up comes too.
        EXPECT_NE(("\n" + run.Err).find("\n" + test.note), std::string::npos) << run.Err;
        EXPECT_EQ(fs::exists(test.hive), exists);
        EXPECT_EQ(fs::is_symlink(fs::symlink_status(test.hive)), isLink);
        if (exists) {
            EXPECT_EQ(ReadBytes(test.hive), spoilt);
        }
        EXPECT_FALSE(fs::exists(test.hive + ".tidor-backup"));
        const std::vector<std::string> leftBeside = FilesIn(Config);
        EXPECT_TRUE(std::none_of(leftBeside.begin(), leftBeside.end(), [&](const std::string& name) {
            return name.find(fs::path(test.hive).filename().string() + ".tidor-") == 0;
        }));
        // The files went, and the other hives were cleaned.
        EXPECT_FALSE(fs::exists(Root + "/WINDOWS/system32/abc.exe"));
        EXPECT_EQ(HiveEntries(Alice), Without(alice, {{UserRunKey, "Tool"}}));
        EXPECT_TRUE(EndsWith(run.Out, Counts(2, 2))) << run.Out;
    }
}

// Makes a folder read-only for the life of the object: as root, who writes
// to any folder whatever its rights, by mounting it read-only over itself,
// as a volume mounted read-only is; else by taking its write rights.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(std::string path) : path_(std::move(path))
    {
        if (!RunningAsRoot()) {
            active_ = chmod(path_.c_str(), 0500) == 0;
            reason_ = std::strerror(EACCES);
            return;
        }
        mounted_ = mount(path_.c_str(), path_.c_str(), nullptr, MS_BIND, nullptr) == 0;
        active_ = mounted_ &&
                  mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
        reason_ = std::strerror(EROFS);
    }
    ~ReadOnlyFolder()
    {
        if (mounted_)
            umount(path_.c_str());
        else
            chmod(path_.c_str(), 0700);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    bool Active() const { return active_; }
    // What writing there meets.
    const std::string& Reason() const { return reason_; }

private:
    std::string path_;
    bool mounted_ = false;
    bool active_ = false;
    std::string reason_;
};

TEST_F(OfflineInstallation, AReadOnlyHiveFolderIsNotWritten)
{
    const auto before = Contents(Root);
    ProgramRun run;
    std::string reason;
    {
        ReadOnlyFolder readOnly(Config);
        if (!readOnly.Active())
            GTEST_SKIP() << "the folder cannot be made read-only here";
        reason = readOnly.Reason();
        run = Scan({"--remove", Root});
    }
    EXPECT_EQ(run.Status, 2);
    EXPECT_EQ(run.Err.rfind("tidor-scan: cannot clean " + Software + ": " + reason + "\n", 0), 0u) << run.Err;
    EXPECT_NE(run.Err.find("tidor-scan: cannot clean " + System + ": " + reason + "\n"), std::string::npos) << run.Err;
    EXPECT_EQ(ReadBytes(Software), before.at(Software));
    EXPECT_EQ(ReadBytes(System), before.at(System));
    EXPECT_EQ(FilesIn(Config), (std::vector<std::string>{"SOFTWARE", "SYSTEM"}));
    // Nothing is claimed for the hives that were not written; the users'
    // hives elsewhere were cleaned.
    EXPECT_EQ(run.Out.find(Software + ":"), std::string::npos) << run.Out;
    EXPECT_EQ(run.Out.find(System + ":"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find(Alice + ":"), std::string::npos) << run.Out;
}

// The hives' folder is a volume just large enough for them, or for them
// and one backup: what does not fit is not left half written, the hives
// stay as they were, and a backup that was made is whole.
TEST_F(OfflineInstallation, AFullVolumeLeavesTheHivesAsTheyWere)
{
    if (!RunningAsRoot())
        GTEST_SKIP() << "mounting a small volume needs root";
    const uintmax_t softwareSize = fs::file_size(Software);
    const uintmax_t bothSize = softwareSize + fs::file_size(System);
    struct Case {
        const char* name;
        uintmax_t size;
        const char* reason;
        std::vector<std::string> files;
    };
    const Case table[] = {
        {"no room for a backup", bothSize, "cannot write a backup beside it: ", {"SOFTWARE", "SYSTEM"}},
        {"no room for the new hive", bothSize + softwareSize, "cannot write the new hive beside it: ",
         {"SOFTWARE", "SOFTWARE.tidor-backup", "SYSTEM"}},
    };
    const std::string hives = temp_.Path() + "/hives";
    for (const Case& test : table) {
        SCOPED_TRACE(test.name);
        SetUp();
        fs::remove_all(hives);
        fs::rename(Config, hives);
        fs::create_directory(Config);
        const std::string size = "size=" + std::to_string((test.size + 4095) / 4096 * 4096);
        if (mount("tidor-test", Config.c_str(), "tmpfs", 0, size.c_str()) != 0)
            GTEST_SKIP() << "no small volume can be mounted here";
        struct Unmount {
            std::string Path;
            ~Unmount() { umount(Path.c_str()); }
        } unmount{Config};
        fs::copy_file(hives + "/SOFTWARE", Software);
        fs::copy_file(hives + "/SYSTEM", System);
        const std::vector<uint8_t> software = ReadBytes(Software);
        const std::vector<uint8_t> system = ReadBytes(System);

        const ProgramRun run = Scan({"--remove", Root});
        EXPECT_EQ(run.Status, 2);
        EXPECT_NE(run.Err.find("tidor-scan: cannot clean " + Software + ": " + test.reason + std::strerror(ENOSPC) +
                               "\n"),
                  std::string::npos)
            << run.Err;
        EXPECT_EQ(ReadBytes(Software), software);
        EXPECT_EQ(ReadBytes(System), system);
        EXPECT_EQ(FilesIn(Config), test.files);
        if (fs::exists(Software + ".tidor-backup")) {
            EXPECT_EQ(ReadBytes(Software + ".tidor-backup"), software);
        }
        EXPECT_EQ(run.Out.find(Software + ":"), std::string::npos) << run.Out;
        EXPECT_NE(run.Out.find(Alice + ":"), std::string::npos) << run.Out;
    }
}

TEST_F(OfflineInstallation, A9xInstallationsRegistryIsNotCleanedOffline)
{
    fs::remove_all(Root + "/WINDOWS/system32/config");
    ASSERT_TRUE(WriteText(Root + "/WINDOWS/SYSTEM.DAT", "CREG"));
    ASSERT_TRUE(WriteText(Root + "/WINDOWS/USER.DAT", "CREG"));
    const std::optional<Installation> found = RecognizeInstallation(Root, 'C');
    ASSERT_TRUE(found);
    EXPECT_EQ(found->Family, InstallationFamily::Win9x);

    const auto before = Contents(Root + "/WINDOWS");
    const ProgramRun run = Scan({Root});
    EXPECT_EQ(run.Status, 2);
    EXPECT_EQ(run.Err, "tidor-scan: cannot clean " + Root +
                           "/WINDOWS/SYSTEM.DAT: a Windows 9x registry, which is not cleaned offline\n");
    EXPECT_EQ(Contents(Root + "/WINDOWS"), before);
}

// Runs one detection's cleaning with removal in a child process that the
// seam kills: what is on disk afterwards is what an interruption leaves.
void CleanInKilledChild(const Installation& installation, bool atBackup, const std::string& quarantineFolder)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        class Silent final : public CleanupOutput {
            void Line(const std::string&) override {}
            void Problem(const std::string&) override {}
            void Remark(const std::string&) override {}
        } output;
        ScanStatistics statistics;
        OfflineQuarantine quarantine(quarantineFolder, installation.Root, [](const std::string&) {});
        CleanupOptions options;
        options.Remove = true;
        options.Quarantine = &quarantine;
        const auto kill = [](const std::string&) { raise(SIGKILL); };
        (atBackup ? options.BeforeBackupPlaced : options.BeforeRename) = kill;
        OfflineCleanup cleanup(installation, options, statistics, output);
        cleanup.BeforeAction(SignatureTable[SystemRecord].name, "C:\\WINDOWS\\system32\\abc.exe");
        cleanup.Finish();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

// The process is killed once the backup is copied but before it has its
// name, and once the new hive is written but before it replaces the old
// one: the old hive is whole and unchanged, no broken copy passes for a
// backup, and what was written lies whole beside the hive. What the new hive
// lacks is recorded in the quarantine, still pending.
TEST_F(OfflineInstallation, AnInterruptedWriteLeavesTheOriginalIntact)
{
    const std::vector<uint8_t> original = ReadBytes(Software);
    const std::vector<HiveEntry> before = HiveEntries(Software);
    const std::optional<Installation> installation = RecognizeInstallation(Root, 'C');
    ASSERT_TRUE(installation);
    const auto unnamed = [&] {
        std::vector<std::string> paths;
        for (const std::string& name : FilesIn(Config)) {
            if (name.rfind("SOFTWARE.tidor-", 0) == 0 && name.rfind("SOFTWARE.tidor-backup", 0) != 0)
                paths.push_back(Config + "/" + name);
        }
        return paths;
    };

    const std::string quarantine = temp_.Path() + "/quarantine";
    ASSERT_NO_FATAL_FAILURE(CleanInKilledChild(*installation, true, quarantine));
    EXPECT_EQ(ReadBytes(Software), original);
    const std::vector<std::string> copies = unnamed();
    ASSERT_EQ(copies.size(), 1u);
    // SOFTWARE, SYSTEM and the copy: nothing named as a backup.
    EXPECT_EQ(FilesIn(Config).size(), 3u);
    EXPECT_EQ(ReadBytes(copies[0]), original);
    fs::remove(copies[0]);

    ASSERT_NO_FATAL_FAILURE(CleanInKilledChild(*installation, false, quarantine));
    EXPECT_EQ(ReadBytes(Software), original);
    EXPECT_EQ(ReadBytes(Software + ".tidor-backup"), original);
    const std::vector<std::string> written = unnamed();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(HiveEntries(written[0]),
              Without(before, {{RunKey, "Abc"}, {RunKey, "AbcBare"}, {RunServicesKey, "Service"}}));
    const auto runs = QuarantineRuns(quarantine);
    ASSERT_EQ(runs.size(), 2u);
    const QuarantineRun& last = runs.rbegin()->second.run;
    ASSERT_GE(last.entries.size(), 3u);
    const LiveRegistryKey runKey{"HKLM", std::string("SOFTWARE\\") + RunKey, QuarantineView::Only};
    const LiveRegistryKey runServices{"HKLM", std::string("SOFTWARE\\") + RunServicesKey, QuarantineView::Only};
    std::vector<QuarantineEntry> software = {ValueEntry(before, RunKey, "Abc", runKey),
                                             ValueEntry(before, RunKey, "AbcBare", runKey),
                                             ValueEntry(before, RunServicesKey, "Service", runServices)};
    for (size_t i = 0; i < software.size(); ++i) {
        software[i].sequence = static_cast<unsigned>(i + 1);
        software[i].removal = RemovalState::Pending;
        EXPECT_EQ(last.entries[i], software[i]) << i;
    }
    for (const QuarantineEntry& entry : last.entries)
        EXPECT_EQ(entry.removal, RemovalState::Pending) << entry.key;

    // The next run cleans as if nothing had happened, the earlier backup kept.
    const ProgramRun run = Scan({"--remove", Root});
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(HiveEntries(Software), CleanedSoftware(before));
    EXPECT_EQ(ReadBytes(Software + ".tidor-backup"), original);
    EXPECT_EQ(ReadBytes(Software + ".tidor-backup.1"), original);
}

} // namespace

// ---------------------------------------------------------------- 64-bit

// A 64-bit installation: an infected 32-bit program in SysWOW64 beside a
// clean one of the same name in System32. The trojan's values lie in the
// 32-bit view (below Wow6432Node in SOFTWARE and in a user's Software key),
// where System32 means SysWOW64; look-alikes lie in both views.
class OfflineSixtyFourBit : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(temp_.Path().empty());
        fs::create_directories(Scratch);
        fs::create_directories(Config);
        fs::create_directories(Root + "/Windows/SysWOW64");
        fs::create_directories(Root + "/Users/carol");
        fs::create_directories(Root + "/Users/dave");
        ASSERT_TRUE(WriteFileBytes(Infected, Sample(SystemRecord)));
        ASSERT_TRUE(WriteText(Clean, "a clean 64-bit program"));
        ASSERT_TRUE(BuildHive(Software, SoftwareKeys()));
        ASSERT_TRUE(BuildHive(System, SystemKeys()));
        ASSERT_TRUE(BuildHive(Carol,
                              {{UserRunKey, {Sz("Native", "C:\\Windows\\system32\\svch0st.exe")}},
                               {UserWowRunKey,
                                {Sz("Wow", "C:\\Windows\\System32\\svch0st.exe"),
                                 Sz("WowOtherDrive", "D:\\Windows\\System32\\svch0st.exe")}}}));
        // No Wow6432Node at all: nothing to clean there, and no fault.
        ASSERT_TRUE(BuildHive(Dave, {{UserRunKey, {Sz("Bare", "svch0st.exe")}}}));
    }

    static std::vector<HiveKeySpec> SoftwareKeys()
    {
        return {
            {RunKey,
             {Sz("Native32", "C:\\Windows\\system32\\svch0st.exe"), // the clean 64-bit program
              Sz("NativeWow", "C:\\Windows\\SysWOW64\\svch0st.exe /r"),
              Sz("NativeBare", "svch0st.exe")}},
            {WowRunKey,
             {Sz("Wow", "C:\\Windows\\system32\\svch0st.exe"),
              ExpandSz("WowExpand", "%SystemRoot%\\System32\\svch0st.exe -q"),
              Sz("WowBare", "svch0st.exe"),
              Sz("WowBak", "C:\\Windows\\system32\\svch0st.exe.bak"),
              Sz("WowOther", "C:\\Windows\\system32\\other.exe"),
              Sz("SMrhcjg7j0e38v", "C:\\Windows\\rhcjg7j0e38v.exe")}},
            {WowRunServicesKey, {Sz("WowService", "C:\\Windows\\SysWOW64\\svch0st.exe")}},
            {WowUninstallKey, {Sz("UninstallString", "C:\\Windows\\uninstall.exe /x")}},
            {std::string(ProfileListKey) + "\\" + CarolSid, {Sz("ProfileImagePath", "C:\\Users\\carol")}},
        };
    }

    static std::vector<HiveKeySpec> SystemKeys()
    {
        // Service keys hold native paths: a 32-bit service names SysWOW64.
        return {
            {"Select", {Dword("Current", 1)}},
            {"ControlSet001\\Services\\quol32",
             {Sz("ImagePath", "C:\\Windows\\SysWOW64\\svch0st.exe"), Dword("Start", 2)}},
            {"ControlSet001\\Services\\quol32\\Enum", {Dword("Count", 1), Sz("0", "Root\\LEGACY_QUOL32\\0000")}},
            {"ControlSet001\\Services\\quol32\\Security", {Binary("Security", "descriptor")}},
            {"ControlSet001\\Services\\keep64", {ExpandSz("ImagePath", "%SystemRoot%\\System32\\svch0st.exe")}},
        };
    }

    std::string RegistryLine(bool remove, const std::string& name, const std::string& hive, const std::string& where)
    {
        return (remove ? RegistryLineText(name) : RegistryReportLineText(name)) + "     " + hive + ": " + where;
    }

    std::string ExpectedLines(bool remove)
    {
        const std::string system = SignatureTable[SystemRecord].name;
        const Outcome file = remove ? Outcome::Removed : Outcome::LeftBySetting;
        const std::string run = std::string(RunKey) + "\\";
        const std::string wowRun = std::string(WowRunKey) + "\\";
        return Expect({
            RegistryLine(remove, Family, Software, run + "NativeWow"),
            RegistryLine(remove, Family, Software, wowRun + "Wow"),
            RegistryLine(remove, Family, Software, wowRun + "WowExpand"),
            RegistryLine(remove, Family, Software, wowRun + "WowBare"),
            RegistryLine(remove, Family, Software, std::string(WowRunServicesKey) + "\\WowService"),
            RegistryLine(remove, Family, Carol, std::string(UserWowRunKey) + "\\Wow"),
            RegistryLine(remove, Family, System, "ControlSet001\\Services\\quol32"),
            ResultLineText(file, Infected, system),
            RegistryLine(remove, Family, Software, std::string(WowUninstallKey) + "\\UninstallString"),
            RegistryLine(remove, Family, Software, wowRun + "SMrhcjg7j0e38v"),
        });
    }

    ProgramRun Scan(const std::vector<std::string>& arguments) { return RunTidorScan(arguments, Scratch); }

    static constexpr const char* WowRunKey = "Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Run";
    static constexpr const char* WowRunServicesKey = "Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\RunServices";
    static constexpr const char* WowUninstallKey =
        "Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\rhcjg7j0e38v";
    static constexpr const char* UserWowRunKey = "Software\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Run";
    static constexpr const char* CarolSid = "S-1-5-21-1-2-3-1001";
    TempFolder temp_;
    const std::string Scratch = temp_.Path() + "/scratch";
    const std::string Root = temp_.Path() + "/volume";
    const std::string Config = Root + "/Windows/System32/config";
    const std::string Software = Config + "/SOFTWARE";
    const std::string System = Config + "/SYSTEM";
    const std::string Carol = Root + "/Users/carol/NTUSER.DAT";
    const std::string Dave = Root + "/Users/dave/NTUSER.DAT";
    const std::string Infected = Root + "/Windows/SysWOW64/svch0st.exe";
    const std::string Clean = Root + "/Windows/System32/svch0st.exe";
};

TEST_F(OfflineSixtyFourBit, ReportOnlyNamesTheValuesOfBothViews)
{
    const auto before = Contents(Root);
    const ProgramRun run = Scan({Root});
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Out.substr(0, ExpectedLines(false).size()), ExpectedLines(false)) << run.Out;
    EXPECT_EQ(run.Err, "");
    EXPECT_EQ(Contents(Root), before);
}

TEST_F(OfflineSixtyFourBit, RemoveTakesWhatStartsTheSysWow64FileInEachViewAndNothingElse)
{
    const std::vector<HiveEntry> software = HiveEntries(Software);
    const std::vector<HiveEntry> system = HiveEntries(System);
    const std::vector<HiveEntry> carol = HiveEntries(Carol);
    const std::vector<HiveEntry> dave = HiveEntries(Dave);
    const std::vector<uint8_t> daveBytes = ReadBytes(Dave);
    ASSERT_FALSE(software.empty());

    const ProgramRun run = Scan({"--remove", Root});
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Out.substr(0, ExpectedLines(true).size()), ExpectedLines(true)) << run.Out;

    EXPECT_EQ(HiveEntries(Software), Without(software, {{RunKey, "NativeWow"},
                                                        {WowRunKey, "Wow"},
                                                        {WowRunKey, "WowExpand"},
                                                        {WowRunKey, "WowBare"},
                                                        {WowRunKey, "SMrhcjg7j0e38v"},
                                                        {WowRunServicesKey, "WowService"},
                                                        {WowUninstallKey, "UninstallString"}}));
    EXPECT_EQ(HiveEntries(System), Without(system, {}, {"ControlSet001\\Services\\quol32"}));
    EXPECT_EQ(HiveEntries(Carol), Without(carol, {{UserWowRunKey, "Wow"}}));
    EXPECT_EQ(HiveEntries(Dave), dave);
    EXPECT_EQ(ReadBytes(Dave), daveBytes) << "a hive with nothing to remove is not rewritten";
    EXPECT_FALSE(fs::exists(Infected));
    EXPECT_TRUE(fs::exists(Clean));
}

// On a 64-bit installation each record names its view: a value below
// Wow6432Node (SOFTWARE's or a user's Software key) is recorded without it
// in the 32-bit view, every other value and key in the native view.
TEST_F(OfflineSixtyFourBit, RemoveRecordsTheViewOfEachValueAndKey)
{
    const std::vector<HiveEntry> software = HiveEntries(Software);
    const std::vector<HiveEntry> system = HiveEntries(System);
    const std::vector<HiveEntry> carol = HiveEntries(Carol);
    const std::vector<uint8_t> infected = ReadBytes(Infected);
    const uint64_t written = FileTimeOf(Infected);

    const ProgramRun run = Scan({"--remove", Root});
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Out.substr(0, ExpectedLines(true).size()), ExpectedLines(true)) << run.Out;

    const std::string quarantine = Root + "/Windows/Tidor/Quarantine";
    const auto runs = QuarantineRuns(quarantine);
    ASSERT_EQ(runs.size(), 1u);
    const auto& [id, reading] = *runs.begin();
    EXPECT_FALSE(reading.Damaged());
    const auto software64 = [](const std::string& key) {
        return LiveRegistryKey{"HKLM", "SOFTWARE\\" + key, QuarantineView::SixtyFourBit};
    };
    const auto software32 = [](const std::string& key) {
        return LiveRegistryKey{"HKLM", "SOFTWARE\\" + key.substr(std::strlen("Wow6432Node\\")),
                               QuarantineView::ThirtyTwoBit};
    };
    ExpectEntries(quarantine + "/" + id, reading.run,
                  {
                      ValueEntry(software, RunKey, "NativeWow", software64(RunKey)),
                      ValueEntry(software, WowRunKey, "Wow", software32(WowRunKey)),
                      ValueEntry(software, WowRunKey, "WowExpand", software32(WowRunKey)),
                      ValueEntry(software, WowRunKey, "WowBare", software32(WowRunKey)),
                      ValueEntry(software, WowRunServicesKey, "WowService", software32(WowRunServicesKey)),
                      ValueEntry(carol, UserWowRunKey, "Wow",
                                 {"HKU", std::string(CarolSid) + "\\" + UserRunKey, QuarantineView::ThirtyTwoBit}),
                      KeyEntry(system, "ControlSet001\\Services\\quol32",
                               {"HKLM", "SYSTEM\\ControlSet001\\Services\\quol32", QuarantineView::SixtyFourBit}),
                      FileEntry("C:\\Windows\\SysWOW64\\svch0st.exe", infected, written),
                      ValueEntry(software, WowUninstallKey, "UninstallString", software32(WowUninstallKey)),
                      ValueEntry(software, WowRunKey, "SMrhcjg7j0e38v", software32(WowRunKey)),
                  },
                  {{"C:\\Windows\\SysWOW64\\svch0st.exe", infected}});
}

// Without SysWOW64 the installation is a 32-bit one: a Wow6432Node key there
// is nobody's view, and its values stay, even those naming the infected file.
TEST_F(OfflineSixtyFourBit, AThirtyTwoBitInstallationHasOneView)
{
    fs::remove(Clean);
    fs::rename(Infected, Clean);
    fs::remove(Root + "/Windows/SysWOW64");
    const std::vector<HiveEntry> software = HiveEntries(Software);
    const std::vector<HiveEntry> carol = HiveEntries(Carol);
    const ProgramRun run = Scan({"--remove", Root});
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(HiveEntries(Software), Without(software, {{RunKey, "Native32"}, {RunKey, "NativeBare"}})) << run.Out;
    EXPECT_EQ(HiveEntries(Carol), Without(carol, {{UserRunKey, "Native"}}));
    EXPECT_FALSE(fs::exists(Clean));
}
