// Trees that try to break the walk: every scan completes, its figures add
// up, and nothing outside the matched files changes.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/win/WinTestSupport.h"
#include "tools/forge/SampleForge.h"

namespace {

class HostileTree : public testing::Test {
protected:
    // Each test begins after DrainMessages, with D: emptied, so files from an earlier test do not
    // enter the counts.
    void SetUp() override
    {
        DrainMessages();
        ClearFolder("D:");
    }
};

// A sparse file of `size` bytes.
void WriteSparse(const std::string& path, uint64_t size)
{
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    // In a helper returning void, ASSERT_NE returns only from the helper, not from the calling
    // test.
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // The 64-bit size is split: the low 32 bits go as the distance and the high 32 bits through
    // `high`. For 4 GiB + 27136 that is low 27136 and high 1.
    LONG high = static_cast<LONG>(size >> 32);
    SetFilePointer(file, static_cast<LONG>(size & 0xffffffffu), &high, FILE_BEGIN);
    // SetEndOfFile fixes the size at the pointer; no data bytes are written.
    EXPECT_TRUE(SetEndOfFile(file));
    CloseHandle(file);
}

TEST_F(HostileTree, EmptyAndHugeFilesAreCountedAndNotMistaken)
{
    MakeFolders("D:\\odd");
    WriteFileText("D:\\odd\\empty.exe", "");
    // 4 GiB plus a record's size: only 64-bit sizes tell it apart.
    WriteSparse("D:\\odd\\huge.exe", (uint64_t{1} << 32) + 27136);
    // 5 << 30 is 5368709120, which also needs more than 32 bits.
    WriteSparse("D:\\odd\\bigger.dat", (uint64_t{5} << 30));
    RecordedScan scan;
    scan.Run("D:\\odd");
    // The empty file counts as scanned too, making three in all.
    EXPECT_EQ(scan.Session.Statistics.FilesScanned, 3);
    EXPECT_EQ(scan.Session.Statistics.FilesInfected, 0);
    EXPECT_EQ(scan.StatusTexts.back(), "Scanning completed");
}

TEST_F(HostileTree, AFolderLinkThatLoopsEndsAtThePathLimit)
{
    RecordedScan scan;
    scan.Run("G:");
    EXPECT_EQ(scan.StatusTexts.back(), "Scanning completed");
    EXPECT_EQ(scan.Session.Statistics.FilesScanned, 0);
    // The walk went down the loop until the limit and no further.
    size_t deepest = 0;
    // The longest status text stands for the deepest path shown, and it must be exactly 60
    // characters long.
    for (const std::string& text : scan.StatusTexts)
        deepest = std::max(deepest, text.size());
    EXPECT_EQ(deepest, 60u) << "paths long enough to be shortened were met";
}

TEST_F(HostileTree, FilesComingAndGoingDuringTheScan)
{
    MakeFolders("D:\\busy\\churn");
    // 200 stable files and one infected file give a floor of 201 scanned; churn files that exist
    // when met can add more, hence the GE.
    for (int i = 0; i < 200; ++i)
        WriteFileText("D:\\busy\\stable" + std::to_string(i) + ".txt", "s");
    WriteInfectedSample("D:\\busy\\zz-infected.exe", 1);
    std::atomic<bool> stop{false};
    // Until `stop` is set, this thread keeps writing and deleting names under churn while the scan
    // walks the same tree.
    std::thread churn([&stop] {
        for (int i = 0; !stop; ++i) {
            const std::string path = "D:\\busy\\churn\\f" + std::to_string(i % 50) + ".exe";
            if (i % 2)
                DeleteFileA(path.c_str());
            else
                WriteFileText(path, "churn");
        }
    });
    RecordedScan scan;
    scan.Run("D:\\busy");
    // `stop` is set only after Run returns, so the churn lasts the whole scan. The join comes
    // before the checks, so the thread never outlives `stop`.
    stop = true;
    churn.join();
    EXPECT_EQ(scan.StatusTexts.back(), "Scanning completed");
    EXPECT_GE(scan.Session.Statistics.FilesScanned, 201);
    EXPECT_EQ(scan.Session.Statistics.FilesInfected, 1);
    EXPECT_EQ(scan.Session.Statistics.FilesRemoved, 1);
    // Every stable file is still there: the churn and the removal touched nothing outside the
    // match.
    for (int i = 0; i < 200; ++i)
        EXPECT_TRUE(FileExists("D:\\busy\\stable" + std::to_string(i) + ".txt")) << i;
}

TEST_F(HostileTree, NearMissesAreKeptByteForByte)
{
    MakeFolders("D:\\near");
    std::vector<std::pair<std::string, std::vector<uint8_t>>> written;
    for (size_t index = 0; index < SignatureRecordCount; ++index) {
        // Records above 100000 bytes are skipped.
        if (SignatureTable[index].fileSize > 100000)
            continue; // the small records keep the tree small
        const std::optional<ForgedSample> sample = ForgeSample(SignatureTable[index]);
        ASSERT_TRUE(sample);
        // Every near-miss kind is made for each record, and each file's bytes are kept for the
        // comparison after the scan.
        for (NearMiss kind : AllNearMisses) {
            const std::string path =
                "D:\\near\\r" + std::to_string(index) + "-" + NearMissName(kind) + ".exe";
            written.emplace_back(path, ForgeNearMiss(*sample, kind));
            ASSERT_TRUE(WriteFileBytes(path, written.back().second));
        }
    }
    // More than 40 files must exist, so the size filter cannot leave the test almost empty.
    ASSERT_GT(written.size(), 40u);
    RecordedScan scan;
    scan.Run("D:\\near");
    EXPECT_EQ(scan.Session.Statistics.FilesScanned, static_cast<int>(written.size()));
    EXPECT_EQ(scan.Session.Statistics.FilesInfected, 0);
    // Each file must match byte for byte what was written, which shows the scan changed none of
    // them.
    for (const auto& [path, bytes] : written)
        EXPECT_EQ(ReadFileBytes(path), bytes) << path;
}

TEST_F(HostileTree, AFolderOfAHundredThousandEntries)
{
    RecordedScan scan;
    scan.Run("H:\\crowd");
    EXPECT_EQ(scan.Session.Statistics.FilesScanned, 100000);
    EXPECT_EQ(scan.StatusTexts.back(), "Scanning completed");
}

} // namespace
