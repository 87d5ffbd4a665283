// The windows' deciding arithmetic: the message dialog's tables and growth,
// the result list's rules and the skin's outline runs.

#include <gtest/gtest.h>

#include <vector>

#include "app/ResultListRules.h"
#include "app/SkinRegion.h"
#include "controls/MessageLayout.h"

namespace {

TEST(MessageLayout, ButtonsAndPictureFollowTheStyle)
{
    struct Case {
        unsigned style;
        MessageButtons buttons;
        int picture;
    };
    const Case table[] = {
        {0x24, MessageButtons::YesNo, 153},  // "Terminate the Scan now?" and the restart question
        {0x41, MessageButtons::OkCancel, 152}, // the memory notice
        {0x00, MessageButtons::OkOnly, 154},
        {0x10, MessageButtons::OkOnly, 155},
        {0x30, MessageButtons::OkOnly, 154},
        {0x70, MessageButtons::OkOnly, 154}, // the exclamation test runs first
        {0x50, MessageButtons::OkOnly, 152},
        {0x05, MessageButtons::OkCancel, 154}, // OK/Cancel is tested before Yes/No
    };
    for (const Case& test : table) {
        EXPECT_EQ(ButtonsForStyle(test.style), test.buttons) << test.style;
        EXPECT_EQ(PictureForStyle(test.style), test.picture) << test.style;
    }
    EXPECT_EQ(CancelResult(MessageButtons::YesNo), 7);
    EXPECT_EQ(CancelResult(MessageButtons::OkOnly), 2);
    EXPECT_EQ(CancelResult(MessageButtons::OkCancel), 2);
    // The OK command never answers a code the dialog does not show.
    EXPECT_EQ(OkCommandResult(MessageButtons::YesNo), 6);
    EXPECT_EQ(OkCommandResult(MessageButtons::OkOnly), 1);
    EXPECT_EQ(OkCommandResult(MessageButtons::OkCancel), 1);
}

TEST(MessageLayout, TextControlStopsAtTheButtons)
{
    const MessageGrowth first = GrowthForText(23);
    // Small fonts: the template's 31 pixels and 7 more, well above the buttons.
    EXPECT_EQ(TextControlHeight(31, first, false, 5, 60), 38);
    // Large fonts add 25 more, as long as the buttons leave room for them.
    EXPECT_EQ(TextControlHeight(31, first, true, 5, 100), 63);
    // Where they do not, the text stops where the buttons begin.
    EXPECT_EQ(TextControlHeight(38, first, true, 14, 82), 68);
}

TEST(MessageLayout, GrowsByTheWorkedSizes)
{
    struct Case {
        size_t characters;
        int grow;
        int widen;
        int lift;
        int tall;
    };
    const Case table[] = {
        {0, 10, 12, 3, 7},    {29, 10, 12, 3, 7},   {30, 20, 25, 6, 14},  {59, 20, 25, 6, 14},
        {60, 30, 37, 9, 21},  {89, 30, 37, 9, 21},  {90, 40, 50, 12, 28}, {119, 40, 50, 12, 28},
        {120, 50, 62, 15, 35}, {149, 50, 62, 15, 35},
    };
    for (const Case& test : table) {
        const MessageGrowth growth = GrowthForText(test.characters);
        EXPECT_EQ(growth.Grow, test.grow) << test.characters;
        EXPECT_EQ(growth.Widen, test.widen) << test.characters;
        EXPECT_EQ(growth.Lift, test.lift) << test.characters;
        EXPECT_EQ(growth.Tall, test.tall) << test.characters;
        EXPECT_EQ(growth.Widen / 2, test.widen / 2) << "buttons move right by half the widening";
    }
    EXPECT_FALSE(GrowthForText(89).Grow > PictureMoveGrowth);
    EXPECT_TRUE(GrowthForText(90).Grow > PictureMoveGrowth);
}

TEST(ResultList, SelectsTheNewestLineFromTheThird)
{
    EXPECT_FALSE(SelectsNewestLine(1));
    EXPECT_FALSE(SelectsNewestLine(2));
    EXPECT_TRUE(SelectsNewestLine(3));
    EXPECT_TRUE(SelectsNewestLine(151));
}

TEST(ResultList, WidensForLinesBeyond560AndNeverShrinks)
{
    struct Case {
        int current;
        int widest;
        std::optional<int> extent;
    };
    const Case table[] = {
        {0, 400, std::nullopt}, {0, 560, std::nullopt}, {0, 561, 420}, {0, 800, 600},
        {600, 800, std::nullopt}, {600, 1000, 750}, {900, 1000, std::nullopt},
    };
    for (const Case& test : table)
        EXPECT_EQ(WidenedExtent(test.current, test.widest), test.extent) << test.current << " " << test.widest;
}

constexpr uint32_t Magenta = 0xFF00FF;
constexpr uint32_t Body = 0x0C4DF6;

std::vector<RunRectangle> Flatten(const std::vector<std::vector<RunRectangle>>& blocks)
{
    std::vector<RunRectangle> all;
    for (const auto& block : blocks)
        all.insert(all.end(), block.begin(), block.end());
    return all;
}

TEST(SkinRegion, AnAllMagentaBitmapKeepsNothing)
{
    const std::vector<uint32_t> pixels(8 * 4, Magenta);
    EXPECT_TRUE(RunBlocks(pixels.data(), 8, 4, Magenta, true).empty());
}

TEST(SkinRegion, CutsEveryRowIntoItsIslands)
{
    // Row 0: magenta only at the ends; row 1: three islands; row 2: all kept.
    // The top byte of a pixel is ignored.
    const uint32_t M = Magenta, B = Body, X = 0xAAFF00FF;
    const std::vector<uint32_t> pixels = {
        M, B, B, B, B, M,
        B, M, B, B, X, B,
        B, B, B, B, B, B,
    };
    const std::vector<RunRectangle> expected = {
        {1, 0, 5, 1}, {0, 1, 1, 2}, {2, 1, 4, 2}, {5, 1, 6, 2}, {0, 2, 6, 3},
    };
    const auto blocks = RunBlocks(pixels.data(), 6, 3, Magenta, true);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0], expected);

    // Keeping the key colour instead keeps exactly the other pixels.
    const std::vector<RunRectangle> magenta = {{0, 0, 1, 1}, {5, 0, 6, 1}, {1, 1, 2, 2}, {4, 1, 5, 2}};
    EXPECT_EQ(Flatten(RunBlocks(pixels.data(), 6, 3, Magenta, false)), magenta);
}

TEST(SkinRegion, ManyRunsComeInBlocksOf2000WithTheSameOutline)
{
    // A checkerboard of 100 x 90: 50 runs per row, 4,500 runs in all.
    const int width = 100;
    const int height = 90;
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[static_cast<size_t>(y) * width + x] = (x + y) % 2 ? Body : Magenta;
    const auto blocks = RunBlocks(pixels.data(), width, height, Magenta, true);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].size(), MaxRectanglesPerBlock);
    EXPECT_EQ(blocks[1].size(), MaxRectanglesPerBlock);
    EXPECT_EQ(blocks[2].size(), 500u);
    // Every kept pixel is covered exactly once, every magenta pixel never.
    std::vector<int> covered(pixels.size(), 0);
    for (const RunRectangle& run : Flatten(blocks))
        for (int x = run.Left; x < run.Right; ++x)
            ++covered[static_cast<size_t>(run.Top) * width + x];
    for (size_t i = 0; i < pixels.size(); ++i)
        EXPECT_EQ(covered[i], pixels[i] == Body ? 1 : 0) << i;
}

} // namespace
