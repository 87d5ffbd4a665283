/*
 * Checks ShortenPath, which fits a path to a width (60 by default) by keeping its two ends joined
 * by dots, and the lines of the scanning-statistics block. One ShortenPath overload writes into a
 * string the caller already holds. The statistics block opens with a blank line only when
 * something was infected.
 */
#include <gtest/gtest.h>

#include "scan/ScanStatistics.h"
#include "scan/ShortenPath.h"

namespace {

// The letters cycle a to z, so the kept head and tail can be compared with the source.
std::string Path(size_t length)
{
    std::string path;
    for (size_t i = 0; i < length; ++i)
        path += static_cast<char>('a' + i % 26);
    return path;
}

TEST(ShortenPath, LeavesSixtyCharactersAlone)
{
    EXPECT_EQ(ShortenPath(Path(60)), Path(60));
    EXPECT_EQ(ShortenPath(""), "");
}

TEST(ShortenPath, KeepsBothEndsOfALongerPath)
{
    // At width 60 a longer path keeps 29 leading and 29 trailing characters with ".." between
    // them: 29 + 2 + 29 = 60.
    for (size_t length : {61u, 62u, 259u, 1000u}) {
        const std::string source = Path(length);
        const std::string shown = ShortenPath(source);
        ASSERT_EQ(shown.size(), 60u) << length;
        EXPECT_EQ(shown.substr(0, 29), source.substr(0, 29)) << length;
        EXPECT_EQ(shown.substr(29, 2), "..") << length;
        EXPECT_EQ(shown.substr(31), source.substr(length - 29)) << length;
    }
}

TEST(ShortenPath, OtherWidths)
{
    // At width 7, two characters from each end leave three places for dots. At width 6, two dots
    // fit between two characters from each end.
    EXPECT_EQ(ShortenPath("abcdefghij", 7), "ab...ij"); // odd width: one more dot
    EXPECT_EQ(ShortenPath("abcdefghij", 6), "ab..ij");
    EXPECT_EQ(ShortenPath("abcdefghij", 3), "abcdefghij"); // too narrow to shorten
}

// The walk writes each entry over the text of the one before.
TEST(ShortenPath, WritesOverTheTextBefore)
{
    std::string shown = Path(100);
    // The output overload replaces all of the earlier, longer contents rather than only its first
    // part.
    ShortenPath("abcdefghij", shown, 7);
    EXPECT_EQ(shown, "ab...ij");
    ShortenPath("C:\\a", shown);
    EXPECT_EQ(shown, "C:\\a");
    ShortenPath(Path(61), shown);
    EXPECT_EQ(shown, ShortenPath(Path(61)));
}

TEST(StatisticsBlock, StartsDirectlyWhenNothingWasInfected)
{
    ScanStatistics statistics;
    statistics.FilesScanned = 1234;
    const std::vector<std::string> expected = {
        "Scanning statistics",
        "------------------------------",
        "Total files scanned\t\t:  1234",
        "Total files infected\t\t:  0",
        "Total files removed\t\t:  0",
    };
    EXPECT_EQ(StatisticsBlockLines(statistics), expected);
}

// The renamed count is not printed, and one blank line separates the block from the detection
// lines above it.
TEST(StatisticsBlock, IsSetApartFromDetectionsAndLeavesRenamedFilesOut)
{
    ScanStatistics statistics;
    statistics.FilesScanned = 7;
    statistics.FilesInfected = 3;
    statistics.FilesRenamed = 1;
    statistics.FilesRemoved = 2;
    const std::vector<std::string> expected = {
        " ",
        "Scanning statistics",
        "------------------------------",
        "Total files scanned\t\t:  7",
        "Total files infected\t\t:  3",
        "Total files removed\t\t:  2",
    };
    EXPECT_EQ(StatisticsBlockLines(statistics), expected);
}

} // namespace
