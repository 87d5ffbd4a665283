/*
 * Checks the building of full paths from a directory search pattern, together with the
 * 259-character limit, plus the spotting of drive-root patterns and of a drive's Program Files
 * folder. The limit refuses a path before the output is changed.
 */
#include <gtest/gtest.h>

#include "scan/SearchPattern.h"

namespace {

TEST(SearchPattern, FormsEntryPaths)
{
    std::string path;
    ASSERT_EQ(FormEntryPath("C:\\*.*", "a.exe", path), PathForm::Formed);
    EXPECT_EQ(path, "C:\\a.exe");
    ASSERT_EQ(FormEntryPath("D:\\my.folder\\sub\\*.*", "x", path), PathForm::Formed);
    EXPECT_EQ(path, "D:\\my.folder\\sub\\x");
    // A shorter path replaces the longer one whole.
    ASSERT_EQ(FormEntryPath("C:\\*.*", "b", path), PathForm::Formed);
    EXPECT_EQ(path, "C:\\b");
    // A pattern with no dot, such as this one, gives NoDot.
    EXPECT_EQ(FormEntryPath("D:\\nodot\\*", "x", path), PathForm::NoDot);
}

TEST(SearchPattern, RefusesPathsBeyondTheLimit)
{
    // The folder is 3 + 250 + 1 = 254 characters.
    const std::string folder = "D:\\" + std::string(250, 'f') + "\\"; // 254 characters
    const std::string pattern = folder + "*.*";
    std::string path = "untouched";
    // 254 + 5 = 259 characters is the longest path formed, and one more character is refused with
    // the output left as it was.
    EXPECT_EQ(FormEntryPath(pattern, "12345", path), PathForm::Formed); // 259
    EXPECT_EQ(path.size(), 259u);
    path = "untouched";
    EXPECT_EQ(FormEntryPath(pattern, "123456", path), PathForm::TooLong); // 260
    EXPECT_EQ(path, "untouched");

    std::string subfolder;
    // 254 + 1 gives 255, and adding the four characters of "\*.*" makes 259. The name "12" would
    // make 260.
    EXPECT_EQ(FormSubfolderPattern(pattern, "1", subfolder), PathForm::Formed); // 255 + "\*.*"
    EXPECT_EQ(subfolder, folder + "1\\*.*");
    EXPECT_EQ(subfolder.size(), 259u);
    EXPECT_EQ(FormSubfolderPattern(pattern, "12", subfolder), PathForm::TooLong);
}

TEST(SearchPattern, DriveRoots)
{
    EXPECT_TRUE(IsDriveRootPattern("C:\\*.*"));
    EXPECT_FALSE(IsDriveRootPattern("C:\\a\\*.*"));
    // The Program Files folder takes its drive letter from the pattern.
    EXPECT_EQ(ProgramFilesFolder("E:\\*.*"), "E:\\Program Files");
}

TEST(SearchPattern, RecognisesProgramFilesInAnyCase)
{
    EXPECT_TRUE(EntersProgramFiles("C:\\Program Files\\*.*"));
    EXPECT_TRUE(EntersProgramFiles("C:\\PROGRAM FILES\\x\\*.*"));
    EXPECT_TRUE(EntersProgramFiles("C:\\program files\\*.*"));
    // Only the exact folder name matches, in any case, and a name with further text after it does
    // not.
    EXPECT_FALSE(EntersProgramFiles("C:\\Program Files (x86)\\*.*"));
    EXPECT_FALSE(EntersProgramFiles("C:\\ProgramFiles\\*.*"));
}

} // namespace
