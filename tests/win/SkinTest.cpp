/*
 * Checks CreateRegionFromBitmap, which turns a bitmap into a region that leaves out pixels of a
 * key color. RealSkin loads the built program as a data file and takes the skin bitmap from its
 * resources. TearDown releases that bitmap before freeing the module. A second test uses a small
 * bitmap painted entirely in the key color to check the empty and null cases and the region
 * produced when the third argument is false.
 */
#include <gtest/gtest.h>

#include "app/SkinWindow.h"
#include "framework/GdiObjects.h"
#include "tests/win/WinTestSupport.h"

namespace {

constexpr int SkinBitmapId = 156;

// The skin as the program loads it, from the program's own resources.
class RealSkin : public testing::Test {
protected:
    void SetUp() override
    {
        // From tests\win, two levels up, then down to app\tidor.exe in the same build tree.
        const std::string program = TestProgramFolder() + "\\..\\..\\app\\tidor.exe";
        module_ = LoadLibraryExA(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(module_, nullptr) << program;
        skin_.Reset(static_cast<HBITMAP>(
            LoadImageA(module_, MAKEINTRESOURCEA(SkinBitmapId), IMAGE_BITMAP, 0, 0, LR_LOADMAP3DCOLORS)));
        ASSERT_TRUE(skin_);
    }
    void TearDown() override
    {
        // The bitmap is released before the module it came from is freed.
        skin_.Reset();
        if (module_)
            FreeLibrary(module_);
    }

    BitmapHandle skin_;

private:
    HMODULE module_ = nullptr;
};

TEST_F(RealSkin, ShapesTheWindowByItsOutline)
{
    BITMAP info{};
    ASSERT_TRUE(GetObjectA(skin_.Get(), sizeof info, &info));
    EXPECT_EQ(info.bmWidth, 527);
    EXPECT_EQ(info.bmHeight, 338);
    const RegionHandle region(CreateRegionFromBitmap(skin_.Get(), RGB(255, 0, 255), true));
    ASSERT_TRUE(region);
    RECT box{};
    EXPECT_NE(GetRgnBox(region.Get(), &box), NULLREGION);
    // The four corner pixels of the 527x338 skin must fall outside the region, while points in the
    // body, including one two pixels below the top edge, fall inside.
    for (const POINT corner : {POINT{0, 0}, POINT{526, 0}, POINT{0, 337}, POINT{526, 337}})
        EXPECT_FALSE(PtInRegion(region.Get(), corner.x, corner.y)) << corner.x << "," << corner.y;
    for (const POINT body : {POINT{263, 169}, POINT{30, 30}, POINT{263, 2}, POINT{500, 300}})
        EXPECT_TRUE(PtInRegion(region.Get(), body.x, body.y)) << body.x << "," << body.y;
}

TEST(SkinRegionOfABitmap, AllMagentaGivesNoRegion)
{
    const WindowDc screen(nullptr);
    const BitmapHandle bitmap(CreateCompatibleBitmap(screen.Get(), 16, 8));
    ASSERT_TRUE(bitmap);
    {
        const MemoryDc dc(CreateCompatibleDC(screen.Get()));
        const SelectedObject selected(dc.Get(), bitmap.Get());
        const BrushHandle magenta(CreateSolidBrush(RGB(255, 0, 255)));
        const RECT all{0, 0, 16, 8};
        FillRect(dc.Get(), &all, magenta.Get());
    }
    // With true, a bitmap of nothing but the key color gives no region, just as a null bitmap
    // does.
    EXPECT_EQ(CreateRegionFromBitmap(bitmap.Get(), RGB(255, 0, 255), true), nullptr);
    EXPECT_EQ(CreateRegionFromBitmap(nullptr, RGB(255, 0, 255), true), nullptr);
    // With false, the key color is not cut out and the region covers all 16x8 pixels.
    const RegionHandle everything(CreateRegionFromBitmap(bitmap.Get(), RGB(255, 0, 255), false));
    ASSERT_TRUE(everything);
    RECT box{};
    GetRgnBox(everything.Get(), &box);
    EXPECT_EQ(box.right - box.left, 16);
    EXPECT_EQ(box.bottom - box.top, 8);
}

} // namespace
