// The Linux scanning command: its walk called directly, and the built
// program run on small trees that the forge writes.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <sstream>
#include <vector>

#include "TidorVersion.h"
#include "engine/SignatureTable.h"
#include "rescue/TreeWalker.h"
#include "scan/ResultLines.h"
#include "tests/unit/TidorScanRun.h"
#include "tools/forge/SampleForge.h"

namespace {

namespace fs = std::filesystem;

// Takes every right from a folder or file for the life of the object, and
// gives the owner's back afterwards so that the tree can be removed.
class NoAccess {
public:
    explicit NoAccess(std::string path) : path_(std::move(path)) { chmod(path_.c_str(), 0); }
    ~NoAccess() { chmod(path_.c_str(), 0700); }
    NoAccess(const NoAccess&) = delete;
    NoAccess& operator=(const NoAccess&) = delete;

private:
    std::string path_;
};

// Records what the walk meets, paths relative to the root.
class RecordingVisitor final : public TreeVisitor {
public:
    explicit RecordingVisitor(std::string root) : root_(std::move(root)) {}

    void EnterFolder(const std::string& path) override { Events.push_back("enter " + Relative(path)); }
    void File(const std::string& path, uint64_t size) override
    {
        Events.push_back("file " + Relative(path) + " " + std::to_string(size));
    }
    void CannotRead(const std::string& path, const std::string& reason) override
    {
        Events.push_back("cannot " + Relative(path) + ": " + reason);
    }

    std::vector<std::string> Events;

private:
    std::string Relative(const std::string& path) const
    {
        return path.compare(0, root_.size(), root_) == 0 ? "." + path.substr(root_.size()) : path;
    }

    std::string root_;
};

// Names whose byte order differs from their case-insensitive order, files
// named after the subfolders, a nested folder, a link that would loop, a
// link to a file, and a pipe (a naive open of which would hang).
TEST(TidorScanWalk, FilesBeforeSubfoldersInCaseInsensitiveOrderLinksNotFollowed)
{
    TempFolder temp;
    ASSERT_FALSE(temp.Path().empty());
    const std::string root = temp.Path() + "/tree";
    fs::create_directories(root + "/a/deep");
    fs::create_directories(root + "/B");
    ASSERT_TRUE(WriteText(root + "/cherry.dat", "123"));
    ASSERT_TRUE(WriteText(root + "/Banana.exe", "12"));
    ASSERT_TRUE(WriteText(root + "/zzz.txt", ""));
    ASSERT_TRUE(WriteText(root + "/apple.txt", "1"));
    ASSERT_TRUE(WriteText(root + "/a/inner.dat", "1234"));
    ASSERT_TRUE(WriteText(root + "/a/deep/x.bin", "12345"));
    ASSERT_TRUE(WriteText(root + "/B/y.bin", "123456"));
    fs::create_directory_symlink(root, root + "/a/loop");
    fs::create_symlink(root + "/apple.txt", root + "/link.txt");
    ASSERT_EQ(mkfifo((root + "/pipe").c_str(), 0600), 0);

    const std::vector<std::string> expected = {
        "enter .",
        "file ./apple.txt 1",
        "file ./Banana.exe 2",
        "file ./cherry.dat 3",
        "file ./zzz.txt 0",
        "enter ./a",
        "file ./a/inner.dat 4",
        "enter ./a/deep",
        "file ./a/deep/x.bin 5",
        "enter ./B",
        "file ./B/y.bin 6",
    };
    // Folders listed ahead on other threads change nothing of what is met.
    for (unsigned threads : {0u, 1u, 2u, 4u}) {
        RecordingVisitor visitor(root);
        EXPECT_TRUE(WalkTree(root, visitor, threads));
        EXPECT_EQ(visitor.Events, expected) << threads << " listing threads";
    }
}

// A tree of many more folders than are listed ahead, at several depths, some
// empty: the walk with listers reports exactly what the walk without does.
TEST(TidorScanWalk, ListingAheadKeepsTheWalkOrderOfALargerTree)
{
    TempFolder temp;
    ASSERT_FALSE(temp.Path().empty());
    const std::string root = temp.Path();
    std::vector<std::string> folders = {root};
    for (int depth = 0; depth < 3; ++depth) {
        std::vector<std::string> next;
        for (const std::string& folder : folders) {
            for (int i = 0; i < 5; ++i) {
                next.push_back(folder + "/F" + std::to_string(i));
                fs::create_directory(next.back());
            }
        }
        folders.insert(folders.end(), next.begin(), next.end());
    }
    for (size_t i = 0; i < folders.size(); ++i) {
        for (size_t file = 0; file < i % 4; ++file)
            ASSERT_TRUE(WriteText(folders[i] + "/f" + std::to_string(file), std::string(i, 'x')));
    }

    RecordingVisitor alone(root);
    EXPECT_TRUE(WalkTree(root, alone, 0));
    ASSERT_EQ(std::count_if(alone.Events.begin(), alone.Events.end(),
                            [](const std::string& event) { return event.rfind("enter", 0) == 0; }),
              1 + 5 + 25 + 125);
    for (unsigned threads : {1u, 3u}) {
        RecordingVisitor ahead(root);
        EXPECT_TRUE(WalkTree(root, ahead, threads));
        EXPECT_EQ(ahead.Events, alone.Events) << threads << " listing threads";
    }
}

TEST(TidorScanWalk, RootsThatAreNoFolder)
{
    TempFolder temp;
    ASSERT_FALSE(temp.Path().empty());
    const std::string& root = temp.Path();
    fs::create_directory(root + "/folder");
    ASSERT_TRUE(WriteText(root + "/file.exe", "abc"));
    fs::create_symlink(root + "/file.exe", root + "/file-link");
    fs::create_directory_symlink(root + "/folder", root + "/folder-link");
    ASSERT_EQ(mkfifo((root + "/pipe").c_str(), 0600), 0);

    struct Case {
        const char* name;
        bool walked;
        std::vector<std::string> events;
    };
    const Case table[] = {
        {"file.exe", true, {"file ./file.exe 3"}},
        {"missing", false, {"cannot ./missing: No such file or directory"}},
        {"file-link", false, {"cannot ./file-link: a symbolic link, not followed"}},
        {"folder-link", false, {"cannot ./folder-link: a symbolic link, not followed"}},
        // A trailing slash names the folder the link points to.
        {"folder-link/", true, {"enter ./folder-link/"}},
        {"pipe", false, {"cannot ./pipe: neither a folder nor a regular file"}},
    };
    for (const Case& test : table) {
        RecordingVisitor visitor(root);
        EXPECT_EQ(WalkTree(root + "/" + test.name, visitor), test.walked) << test.name;
        EXPECT_EQ(visitor.Events, test.events) << test.name;
    }
}

// The one folder that stays unreadable even for root: one whose path is
// longer than the system takes. It is noted, and the walk goes on past it.
// The chain of folders below it also shows that depth is no problem.
TEST(TidorScanWalk, AFolderThatCannotBeOpenedIsNotedAndTheWalkGoesOn)
{
    TempFolder temp;
    ASSERT_FALSE(temp.Path().empty());
    const std::string root = temp.Path();
    const std::string name(250, 'd');
    const int levels = PATH_MAX / static_cast<int>(name.size()) + 2;
    // Made relative to each open folder: the deepest paths are too long to name.
    int folder = open(root.c_str(), O_RDONLY | O_DIRECTORY);
    for (int level = 0; level < levels && folder >= 0; ++level) {
        ASSERT_EQ(mkdirat(folder, name.c_str(), 0700), 0);
        const int file = openat(folder, "f", O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(file, 0);
        close(file);
        const int next = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY);
        close(folder);
        folder = next;
    }
    ASSERT_GE(folder, 0);
    close(folder);
    fs::create_directory(root + "/z");
    ASSERT_TRUE(WriteText(root + "/z/after", "x"));

    // Every folder whose path the system takes is walked, down to the first
    // that it does not.
    std::vector<std::string> expected;
    std::string path = ".";
    while (root.size() + path.size() - 1 < PATH_MAX) {
        expected.push_back("enter " + path);
        expected.push_back("file " + path + "/f 0");
        path += "/" + name;
    }
    ASSERT_LT(expected.size(), 2u * levels);
    expected.push_back("cannot " + path + ": " + std::strerror(ENAMETOOLONG));
    expected.push_back("enter ./z");
    expected.push_back("file ./z/after 1");

    for (unsigned threads : {0u, 2u}) {
        RecordingVisitor visitor(root);
        EXPECT_TRUE(WalkTree(root, visitor, threads));
        EXPECT_EQ(visitor.Events, expected) << threads << " listing threads";
    }
}

TEST(TidorScanWalk, UnreadableFoldersAndRootsAreNoted)
{
    if (RunningAsRoot())
        GTEST_SKIP() << "root reads every folder";
    TempFolder temp;
    ASSERT_FALSE(temp.Path().empty());
    const std::string& root = temp.Path();
    fs::create_directories(root + "/locked/inside");
    fs::create_directory(root + "/open");
    ASSERT_TRUE(WriteText(root + "/open/file", "x"));
    NoAccess locked(root + "/locked");

    RecordingVisitor visitor(root);
    EXPECT_TRUE(WalkTree(root, visitor));
    const std::vector<std::string> expected = {
        "enter .",
        "cannot ./locked: Permission denied",
        "enter ./open",
        "file ./open/file 1",
    };
    EXPECT_EQ(visitor.Events, expected);

    RecordingVisitor rootVisitor(root);
    EXPECT_FALSE(WalkTree(root + "/locked", rootVisitor));
    EXPECT_EQ(rootVisitor.Events, std::vector<std::string>{"cannot ./locked: Permission denied"});
}

// Records whose samples the command trees hold.
constexpr size_t FirstRecord = 1;
constexpr size_t SecondRecord = 7;
constexpr size_t ThirdRecord = 13;

// A tree with three infected files (one of them in a nested folder), the
// four near misses of one of them, plain files, a link that would loop, a
// link to an infected file inside the tree and one to an infected file
// outside it. The program's output goes beside the tree.
class TidorScanCommand : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(temp_.Path().empty());
        fs::create_directory(Scratch);
        BuildTree();
    }

    void BuildTree()
    {
        fs::remove_all(Tree);
        fs::remove_all(Outside);
        fs::create_directories(Tree + "/sub/deeper");
        fs::create_directory(Outside);
        ASSERT_TRUE(WriteFileBytes(Tree + "/a.exe", Sample(FirstRecord)));
        ASSERT_TRUE(WriteFileBytes(Tree + "/B.exe", Sample(SecondRecord)));
        ASSERT_TRUE(WriteFileBytes(Tree + "/sub/c.exe", Sample(ThirdRecord)));
        const std::optional<ForgedSample> sample = ForgeSample(SignatureTable[FirstRecord]);
        ASSERT_TRUE(sample);
        for (NearMiss kind : AllNearMisses) {
            ASSERT_TRUE(WriteFileBytes(Tree + "/near-" + NearMissName(kind) + ".exe",
                                       ForgeNearMiss(*sample, kind)));
        }
        ASSERT_TRUE(WriteText(Tree + "/plain.txt", "plain text"));
        ASSERT_TRUE(WriteFileBytes(Tree + "/sub/deeper/plain.dat", std::vector<uint8_t>(27136, 0)));
        ASSERT_TRUE(WriteFileBytes(Outside + "/target.exe", Sample(SecondRecord)));
        fs::create_directory_symlink(Tree, Tree + "/sub/loop");
        fs::create_symlink(Tree + "/a.exe", Tree + "/a-link.exe");
        fs::create_symlink(Outside + "/target.exe", Tree + "/outside-link.exe");
    }

    ProgramRun Scan(const std::vector<std::string>& arguments) { return RunTidorScan(arguments, Scratch); }

    // The result lines of the three infected files in walk order: the
    // folder's files in case-insensitive order, then the subfolder.
    std::string Detections(Outcome outcome) const
    {
        return Lines({ResultLineText(outcome, Tree + "/a.exe", SignatureTable[FirstRecord].name),
                      ResultLineText(outcome, Tree + "/B.exe", SignatureTable[SecondRecord].name),
                      ResultLineText(outcome, Tree + "/sub/c.exe", SignatureTable[ThirdRecord].name)});
    }

    static constexpr int RegularFiles = 9;
    TempFolder temp_;
    const std::string Tree = temp_.Path() + "/tree";
    const std::string Outside = temp_.Path() + "/outside";
    const std::string Scratch = temp_.Path() + "/scratch";
};

TEST_F(TidorScanCommand, ReportsOrRemovesExactlyTheInfectedFiles)
{
    struct Case {
        const char* option;
        Outcome outcome;
        int removed;
    };
    const Case table[] = {
        {nullptr, Outcome::LeftBySetting, 0},
        {"--remove", Outcome::Removed, 3},
    };
    for (const Case& test : table) {
        SCOPED_TRACE(test.option ? test.option : "report only");
        ASSERT_NO_FATAL_FAILURE(BuildTree());
        const auto before = Contents(Tree);
        const auto outsideBefore = Contents(Outside);
        std::vector<std::string> arguments = {Tree};
        if (test.option)
            arguments.insert(arguments.begin(), test.option);

        const ProgramRun run = Scan(arguments);
        EXPECT_EQ(run.Status, 1);
        EXPECT_EQ(run.Out, Detections(test.outcome) + Statistics(RegularFiles, 3, test.removed));
        EXPECT_EQ(run.Err, ""); // no progress line without a terminal

        auto expected = before;
        if (test.removed > 0) {
            for (const char* name : {"/a.exe", "/B.exe", "/sub/c.exe"})
                expected.erase(Tree + name);
        }
        EXPECT_EQ(Contents(Tree), expected);
        EXPECT_EQ(Contents(Outside), outsideBefore);
        // The links themselves are left alone, even one whose target went.
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(Tree + "/a-link.exe")));
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(Tree + "/outside-link.exe")));

        const ProgramRun again = Scan({Tree});
        if (test.removed > 0) {
            EXPECT_EQ(again.Status, 0);
            EXPECT_EQ(again.Out, Statistics(RegularFiles - 3, 0, 0));
        } else {
            EXPECT_EQ(again.Status, 1);
            EXPECT_EQ(again.Out, run.Out);
        }
    }
}

TEST_F(TidorScanCommand, ExitStatuses)
{
    struct Case {
        std::vector<std::string> arguments; // those not starting with '-' are below the folder
        int status;
        int infected; // in the statistics block; -1 where nothing is scanned
        const char* note; // what stderr starts with, after the folder when it is a path
    };
    const Case table[] = {
        {{"--help"}, 0, -1, ""},
        {{"--version"}, 0, -1, ""},
        {{}, 2, -1, "usage: tidor-scan"},
        {{"--bogus", "tree"}, 2, -1, "usage: tidor-scan"},
        {{"tree/sub/deeper"}, 0, 0, ""},
        {{"tree/plain.txt"}, 0, 0, ""},
        {{"tree"}, 1, 3, ""},
        {{"tree/a.exe"}, 1, 1, ""},
        {{"tree/sub", "tree/B.exe"}, 1, 2, ""},
        {{"tree/a-link.exe"}, 2, 0, "/tree/a-link.exe: a symbolic link, not followed"},
        {{"tree/sub/loop"}, 2, 0, "/tree/sub/loop: a symbolic link, not followed"},
        {{"tree/sub/loop/"}, 1, 3, ""},
        {{"missing"}, 2, 0, "/missing: No such file or directory"},
        {{"tree", "missing"}, 2, 3, "/missing: No such file or directory"},
        {{"--", "--remove"}, 2, 0, "/--remove: No such file or directory"},
        // Where removed files are kept means nothing without --remove.
        {{"--quarantine", "kept", "tree"}, 2, -1, "usage: tidor-scan"},
    };
    for (const Case& test : table) {
        std::vector<std::string> arguments;
        std::string shown;
        for (const std::string& argument : test.arguments) {
            const bool option = argument[0] == '-' && (arguments.empty() || arguments.back() != "--");
            arguments.push_back(option ? argument : temp_.Path() + "/" + argument);
            shown += " " + argument;
        }
        SCOPED_TRACE(shown);
        const ProgramRun run = Scan(arguments);
        EXPECT_EQ(run.Status, test.status);
        const std::string note = test.note[0] == '/' ? "tidor-scan: cannot read " + temp_.Path() + test.note
                                                     : test.note;
        EXPECT_EQ(run.Err.substr(0, note.size()), note);
        if (note.empty()) {
            EXPECT_EQ(run.Err, "");
        }
        if (test.infected >= 0) {
            const std::string line = "Total files infected\t\t:  " + std::to_string(test.infected) + "\n";
            EXPECT_NE(run.Out.find(line), std::string::npos) << run.Out;
        } else {
            EXPECT_EQ(run.Out.find("Scanning statistics"), std::string::npos) << run.Out;
        }
    }
}

TEST_F(TidorScanCommand, HelpGoesToStandardOutput)
{
    const ProgramRun run = Scan({"--help"});
    EXPECT_EQ(run.Status, 0);
    const std::string usage =
        "usage: tidor-scan [--remove [--quarantine DIR]] [--windows DIR] [--drive LETTER] [--] PATH...\n";
    EXPECT_EQ(run.Out.substr(0, usage.size()), usage);
    EXPECT_NE(run.Out.find("Exit status: 0 no infected file found, 1 infected files found, 2 an error"),
              std::string::npos);
    // The offline cleaning: its options, its lines, its backups and its notes.
    for (const char* text : {"--windows DIR", "--drive LETTER", "System Registry     NAME removed     HIVE: KEY\\VALUE",
                             "HIVE.tidor-backup", "has pending\nchanges in its logs", "a Windows 9x registry",
                             "holds SysWOW64", "below Wow6432Node", "System32 means SysWOW64",
                             "--quarantine DIR", "Tidor/Quarantine", "tidor-quarantine", "200 MB"}) {
        EXPECT_NE(run.Out.find(text), std::string::npos) << text;
    }
    EXPECT_EQ(run.Err, "");
}

TEST_F(TidorScanCommand, VersionIsTheProjects)
{
    const ProgramRun run = Scan({"--version"});
    EXPECT_EQ(run.Status, 0);
    EXPECT_EQ(run.Out, "tidor-scan " TIDOR_VERSION "\n");
    EXPECT_EQ(run.Err, "");
}

TEST_F(TidorScanCommand, ListsTheSignatureTable)
{
    const ProgramRun run = Scan({"--list-signatures"});
    EXPECT_EQ(run.Status, 0);
    std::istringstream lines(run.Out);
    std::vector<std::string> rows;
    for (std::string line; std::getline(lines, line);)
        rows.push_back(line);
    ASSERT_EQ(rows.size(), SignatureRecordCount);
    EXPECT_EQ(rows[1], "W32/Quol.Hoik.Trojan\t-6832\tfa8bd183c9fff2ae8bca4fc1e902f3a58bca8d84\t8301\t"
                       "8d70fcffffe93ac6ffffb810594000e98cdeffff\t27136\t1");
}

TEST_F(TidorScanCommand, UnreadableEntriesAreNotedAndSkipped)
{
    if (RunningAsRoot())
        GTEST_SKIP() << "root reads every folder and file";
    fs::create_directory(Tree + "/locked");
    ASSERT_TRUE(WriteFileBytes(Tree + "/locked/d.exe", Sample(FirstRecord)));
    NoAccess lockedFolder(Tree + "/locked");
    NoAccess lockedFile(Tree + "/a.exe");

    const ProgramRun run = Scan({Tree});
    EXPECT_EQ(run.Status, 1);
    // The unreadable file is counted as scanned, as on Windows.
    const std::string expected =
        Lines({ResultLineText(Outcome::LeftBySetting, Tree + "/B.exe", SignatureTable[SecondRecord].name),
               ResultLineText(Outcome::LeftBySetting, Tree + "/sub/c.exe", SignatureTable[ThirdRecord].name)});
    EXPECT_EQ(run.Out, expected + Statistics(RegularFiles, 2, 0));
    EXPECT_EQ(run.Err, Lines({"tidor-scan: cannot read " + Tree + "/a.exe: Permission denied",
                              "tidor-scan: cannot read " + Tree + "/locked: Permission denied"}));
}

TEST_F(TidorScanCommand, AFileThatCannotBeRemovedIsSaidSo)
{
    if (RunningAsRoot())
        GTEST_SKIP() << "root removes files from read-only folders";
    const auto before = Contents(Tree);
    chmod((Tree + "/sub").c_str(), 0500);
    const ProgramRun run = Scan({"--remove", Tree + "/sub"});
    chmod((Tree + "/sub").c_str(), 0700);
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Out, Lines({ResultLineText(Outcome::UnableToRemove, Tree + "/sub/c.exe",
                                             SignatureTable[ThirdRecord].name)}) +
                           Statistics(2, 1, 0));
    EXPECT_EQ(run.Err, "tidor-scan: cannot remove " + Tree + "/sub/c.exe: Permission denied\n");
    EXPECT_EQ(Contents(Tree), before);
    // The quarantine says the removal failed: the file is still in place.
    const auto runs = QuarantineRuns(Scratch + "/tidor-quarantine");
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_EQ(runs.begin()->second.run.entries.size(), 1u);
    EXPECT_EQ(runs.begin()->second.run.entries[0].removal, RemovalState::Failed);
}

// Files that lie in no Windows installation are kept under their absolute
// paths on this system: in tidor-quarantine in the current folder, or in
// the folder --quarantine names (made with its parents). A quarantine that
// cannot be made (a file in its way) stops no removal.
TEST_F(TidorScanCommand, RemoveKeepsEachFileInAQuarantine)
{
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string folder; // where the run goes; empty when nowhere
    };
    const std::string chosen = temp_.Path() + "/kept/here";
    const std::string blocked = temp_.Path() + "/blocked";
    const Case table[] = {
        {"in the current folder", {}, Scratch + "/tidor-quarantine"},
        {"--quarantine", {"--quarantine", chosen}, chosen},
        {"a file in the way", {"--quarantine", blocked}, ""},
    };
    const std::string infected[] = {"a.exe", "B.exe", "sub/c.exe"};
    ASSERT_TRUE(WriteText(blocked, "a file"));
    for (const Case& test : table) {
        SCOPED_TRACE(test.name);
        ASSERT_NO_FATAL_FAILURE(BuildTree());
        const auto before = Contents(Tree);
        std::map<std::string, uint64_t> written;
        for (const std::string& name : infected)
            written[name] = FileTimeOf(Tree + "/" + name);
        std::vector<std::string> arguments = {"--remove"};
        arguments.insert(arguments.end(), test.options.begin(), test.options.end());
        // Named from the current folder: recorded from the root.
        arguments.push_back("../tree");

        const ProgramRun run = Scan(arguments);
        EXPECT_EQ(run.Status, 1);
        EXPECT_TRUE(run.Out.find(Statistics(RegularFiles, 3, 3)) != std::string::npos) << run.Out;
        for (const std::string& name : infected)
            EXPECT_FALSE(fs::exists(Tree + "/" + name)) << name;
        if (test.folder.empty()) {
            EXPECT_EQ(run.Err.find("tidor-scan: cannot make the quarantine folder " + blocked + " ("), 0u) << run.Err;
            EXPECT_NE(run.Err.find("tidor-scan: not kept in the quarantine: " + Scratch + "/../tree/sub/c.exe\n"),
                      std::string::npos)
                << run.Err;
            EXPECT_EQ(ReadText(blocked), "a file");
            continue;
        }
        EXPECT_EQ(run.Err, "");
        const auto runs = QuarantineRuns(test.folder);
        ASSERT_EQ(runs.size(), 1u);
        const auto& [id, reading] = *runs.begin();
        EXPECT_FALSE(reading.Damaged());
        EXPECT_EQ(reading.run.program, "tidor-scan");
        ASSERT_EQ(reading.run.entries.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            const QuarantineEntry& entry = reading.run.entries[i];
            const std::vector<uint8_t>& bytes = before.at(Tree + "/" + infected[i]);
            EXPECT_EQ(entry.path, Scratch + "/../tree/" + infected[i]);
            EXPECT_EQ(entry.copy, CopyState::Kept);
            EXPECT_EQ(entry.removal, RemovalState::Removed);
            EXPECT_EQ(entry.size, bytes.size());
            EXPECT_EQ(entry.checksum, QuarantineChecksum(bytes.data(), bytes.size()));
            EXPECT_EQ(entry.written, written[infected[i]]);
            EXPECT_EQ(entry.attributes, 0x20u);
            EXPECT_EQ(DecodedCopy(test.folder + "/" + id + "/" + entry.stored), bytes);
        }
        fs::remove_all(test.folder);
    }
}

// On a volume that ntfs-3g mounts, a file's own NTFS attributes and
// creation time are kept, as Windows would give them to a restore.
TEST_F(TidorScanCommand, KeepsTheNtfsAttributesAndCreationTimeOfAnNtfsMount)
{
    const std::string volume = temp_.Path() + "/ntfs.img";
    const std::string mount = temp_.Path() + "/mnt";
    fs::create_directory(mount);
    if (RunProgram("sh", {"-c", "truncate -s 8M '" + volume + "' && mkntfs -F -q -f '" + volume + "'"}, Scratch)
                .Status != 0 ||
        RunProgram("ntfs-3g", {volume, mount}, Scratch).Status != 0)
        GTEST_SKIP() << "no NTFS volume can be mounted here";
    struct Unmount {
        std::string Mount, Scratch;
        ~Unmount() { RunProgram("umount", {Mount}, Scratch); }
    } unmount{mount, Scratch};

    const std::string file = mount + "/abc.exe";
    ASSERT_TRUE(WriteFileBytes(file, Sample(FirstRecord)));
    const uint32_t attributes = 0x27; // read-only, hidden, system, archive
    ASSERT_EQ(setxattr(file.c_str(), "system.ntfs_attrib", &attributes, sizeof attributes, 0), 0)
        << std::strerror(errno);
    uint64_t created = 0;
    ASSERT_EQ(getxattr(file.c_str(), "system.ntfs_crtime", &created, sizeof created),
              static_cast<ssize_t>(sizeof created));

    const ProgramRun run = Scan({"--remove", "--quarantine", Scratch + "/kept", file});
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Err, "");
    EXPECT_FALSE(fs::exists(file));
    const auto runs = QuarantineRuns(Scratch + "/kept");
    ASSERT_EQ(runs.size(), 1u);
    const QuarantineRun& kept = runs.begin()->second.run;
    ASSERT_EQ(kept.entries.size(), 1u);
    EXPECT_EQ(kept.entries[0].attributes, attributes);
    EXPECT_EQ(kept.entries[0].created, created);
    EXPECT_NE(created, 0u);
}

// The quarantine stays within 200 MB: the oldest runs go first, each with a
// note, until the new copy fits. Runs are sized by their files' lengths, so
// sparse files stand for large ones here.
TEST_F(TidorScanCommand, TheOldestRunsMakeRoomWithinTheCap)
{
    const std::string quarantine = Scratch + "/tidor-quarantine";
    const auto oldRun = [&](const std::string& id, uint64_t bytes) {
        const std::string copy = quarantine + "/" + id + "/0001.qtn";
        fs::create_directories(quarantine + "/" + id);
        ASSERT_TRUE(WriteText(copy, ""));
        fs::resize_file(copy, bytes);
    };
    ASSERT_NO_FATAL_FAILURE(oldRun("20000101-000000", 120ull << 20));
    ASSERT_NO_FATAL_FAILURE(oldRun("20000102-000000", (80ull << 20) - 1000));
    ASSERT_TRUE(WriteText(quarantine + "/not-a-run", "left alone"));

    const ProgramRun run = Scan({"--remove", Tree + "/a.exe"});
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Err, "tidor-scan: the quarantine dropped its oldest run 20000101-000000 to stay within 200 MB\n");
    const auto runs = QuarantineRuns(quarantine);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs.begin()->first, "20000102-000000");
    const QuarantineRun& kept = std::next(runs.begin())->second.run;
    ASSERT_EQ(kept.entries.size(), 1u);
    EXPECT_EQ(kept.entries[0].copy, CopyState::Kept);
    EXPECT_EQ(ReadText(quarantine + "/not-a-run"), "left alone");
}

} // namespace
