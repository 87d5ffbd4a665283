/*
 * Calls WalkDirectory directly on a RecordedScan's session, with a "*.*" search pattern or, in
 * memory scan mode, a single image path, and checks the session's flags, statistics and recorded
 * status and result lines. The fixture drains the thread's message queue and clears D: before each
 * test, so no leftover Escape key or earlier files affect a walk.
 */
#include <gtest/gtest.h>

#include "scan/WalkDirectory.h"
#include "tests/win/WinTestSupport.h"

namespace {

class WalkDirectoryTest : public testing::Test {
protected:
    void SetUp() override
    {
        DrainMessages();
        ClearFolder("D:");
    }
};

// The file system ignores case, so a Program Files folder named in capitals
// is the same folder: entering it during the descent counts as its walk, and
// the driver does not walk it a second time.
TEST_F(WalkDirectoryTest, ProgramFilesInCapitalsCountsAsVisited)
{
    MakeFolders("D:\\PROGRAM FILES\\App");
    WriteFileText("D:\\PROGRAM FILES\\App\\app.txt", "x");
    RecordedScan scan;
    // The pattern names the drive root, so the descent itself meets the capitalised folder.
    WalkDirectory(scan.Session, "D:\\*.*");
    EXPECT_TRUE(scan.Session.ProgramFilesPending);
    EXPECT_TRUE(scan.Session.ProgramFilesVisited);
    // The pending pattern keeps its own spelling of the folder, not the capitals found on disk.
    EXPECT_EQ(scan.Session.ProgramFilesPattern, "D:\\Program Files\\*.*");
    // Shown once, during the descent, because the visited flag stops a second walk.
    EXPECT_EQ(scan.TimesShown("D:\\PROGRAM FILES\\App\\app.txt"), 1);
}

TEST_F(WalkDirectoryTest, ADriveWithoutProgramFilesLeavesNothingPending)
{
    MakeFolders("D:\\Programs");
    RecordedScan scan;
    WalkDirectory(scan.Session, "D:\\*.*");
    EXPECT_FALSE(scan.Session.ProgramFilesPending);
    EXPECT_FALSE(scan.Session.ProgramFilesVisited);
}

TEST_F(WalkDirectoryTest, MemoryScanModeTestsOneImageWithoutCountingIt)
{
    MakeFolders("D:\\mem\\image.data");
    WriteInfectedSample("D:\\mem\\image.exe", 1);
    WriteInfectedSample("D:\\mem\\image.data\\other.exe", 1);
    WriteFileText("D:\\mem\\clean.exe", "MZ");
    RecordedScan scan;
    scan.Session.MemoryScanMode = true;

    // In this mode the argument is the image itself, not a search pattern.
    WalkDirectory(scan.Session, "D:\\mem\\image.exe");
    EXPECT_TRUE(scan.Session.InfectedFlag);
    // The image is tested and counted as infected, but not counted as scanned.
    EXPECT_EQ(scan.Session.Statistics.FilesScanned, 0);
    EXPECT_EQ(scan.Session.Statistics.FilesInfected, 1);
    // The folders beside the image are not walked.
    EXPECT_EQ(scan.MemoryPhaseStatusTexts, std::vector<std::string>{"D:\\mem\\image.exe"});

    // The flag is reset for each image, so a clean image after an infected one clears it.
    WalkDirectory(scan.Session, "D:\\mem\\clean.exe");
    EXPECT_FALSE(scan.Session.InfectedFlag);
}

TEST_F(WalkDirectoryTest, AFileThatCannotBeOpenedIsCountedAndPassedOver)
{
    MakeFolders("D:\\locked");
    WriteInfectedSample("D:\\locked\\held.exe", 1);
    // A share mode of 0 keeps the walk from opening the file while this handle is open.
    const HANDLE held = CreateFileA("D:\\locked\\held.exe", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    RecordedScan scan;
    WalkDirectory(scan.Session, "D:\\locked\\*.*");
    CloseHandle(held);
    // The file still counts as scanned, but it is neither infected nor reported.
    EXPECT_EQ(scan.Session.Statistics.FilesScanned, 1);
    EXPECT_EQ(scan.Session.Statistics.FilesInfected, 0);
    EXPECT_TRUE(scan.ResultLines.empty());
}

TEST_F(WalkDirectoryTest, HiddenSystemAndReadOnlyFilesAreTested)
{
    MakeFolders("D:\\attributes");
    WriteInfectedSample("D:\\attributes\\hidden.exe", 1);
    // Hidden, system and read-only together do not keep the file out of the walk.
    ASSERT_TRUE(SetFileAttributesA("D:\\attributes\\hidden.exe",
                                   FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY));
    RecordedScan scan;
    WalkDirectory(scan.Session, "D:\\attributes\\*.*");
    EXPECT_EQ(scan.Session.Statistics.FilesInfected, 1);
}

} // namespace
