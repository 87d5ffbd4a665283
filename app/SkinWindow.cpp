/*
 * Turns the skin bitmap into a window region and rescales the dialog's children.
 * CreateRegionFromBitmap copies the bitmap into a 32-bit top-down DIB section and passes its
 * pixels to RunBlocks. It then builds one region per block through RegionOfBlock and ORs each into
 * the first; the caller owns the result. ScaleChildWindows divides each child's screen rectangle
 * by the ratio of the client size to the design size.
 */
#include "app/SkinWindow.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "app/SkinRegion.h"
#include "framework/GdiObjects.h"

namespace {

// The region for one block of rectangles.
HRGN RegionOfBlock(const std::vector<RunRectangle>& block)
{
    // One RGNDATAHEADER followed directly by the rectangles, the layout ExtCreateRegion reads.
    std::vector<BYTE> data(sizeof(RGNDATAHEADER) + block.size() * sizeof(RECT));
    auto* header = reinterpret_cast<RGNDATAHEADER*>(data.data());
    header->dwSize = sizeof(RGNDATAHEADER);
    header->iType = RDH_RECTANGLES;
    header->nCount = static_cast<DWORD>(block.size());
    header->nRgnSize = 0;
    // The bounds start inverted so the first rectangle sets every side; blocks from RunBlocks are
    // never empty, so the bounds always end valid.
    RECT bounds{LONG_MAX, LONG_MAX, 0, 0};
    auto* rects = reinterpret_cast<RECT*>(data.data() + sizeof(RGNDATAHEADER));
    for (size_t i = 0; i < block.size(); ++i) {
        rects[i] = {block[i].Left, block[i].Top, block[i].Right, block[i].Bottom};
        bounds.left = std::min(bounds.left, rects[i].left);
        bounds.top = std::min(bounds.top, rects[i].top);
        bounds.right = std::max(bounds.right, rects[i].right);
        bounds.bottom = std::max(bounds.bottom, rects[i].bottom);
    }
    header->rcBound = bounds;
    return ExtCreateRegion(nullptr, static_cast<DWORD>(data.size()), reinterpret_cast<RGNDATA*>(data.data()));
}

struct ScaleRatios {
    double horizontal;
    double vertical;
};

// Called by EnumChildWindows for each descendant, with the ratios passed through LPARAM; returning
// TRUE keeps the enumeration going.
BOOL CALLBACK ScaleChild(HWND child, LPARAM parameter)
{
    const auto* ratios = reinterpret_cast<const ScaleRatios*>(parameter);
    RECT rect{};
    GetWindowRect(child, &rect);
    // Example: client 900 wide against a design of 600 gives a ratio of 1.5, which moves an edge
    // at 900 to 600.
    const int left = static_cast<int>(rect.left / ratios->horizontal);
    const int right = static_cast<int>(rect.right / ratios->horizontal);
    const int top = static_cast<int>(rect.top / ratios->vertical);
    const int bottom = static_cast<int>(rect.bottom / ratios->vertical);
    POINT corner{left, top};
    // The scaled corner is in screen terms, while MoveWindow takes the parent's client
    // coordinates.
    ScreenToClient(GetParent(child), &corner);
    MoveWindow(child, corner.x, corner.y, right - left, bottom - top, TRUE);
    return TRUE;
}

} // namespace

HRGN CreateRegionFromBitmap(HBITMAP bitmap, COLORREF key, bool excludeKey)
{
    if (!bitmap)
        return nullptr;
    BITMAP info{};
    if (!GetObjectA(bitmap, sizeof info, &info) || info.bmWidth <= 0 || info.bmHeight <= 0)
        return nullptr;
    const WindowDc screen(nullptr);
    const MemoryDc target(CreateCompatibleDC(screen.Get()));
    const MemoryDc source(CreateCompatibleDC(screen.Get()));
    if (!target || !source)
        return nullptr;

    // A 32-bit top-down copy of the bitmap: rows in reading order, pixels as
    // 0x00RRGGBB.
    BITMAPINFO header{};
    header.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    header.bmiHeader.biWidth = info.bmWidth;
    // A negative height makes the section top-down, the row order RunBlocks expects.
    header.bmiHeader.biHeight = -info.bmHeight;
    header.bmiHeader.biPlanes = 1;
    header.bmiHeader.biBitCount = 32;
    header.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const BitmapHandle section(CreateDIBSection(target.Get(), &header, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!section || !bits)
        return nullptr;
    {
        const SelectedObject into(target.Get(), section.Get());
        const SelectedObject from(source.Get(), bitmap);
        BitBlt(target.Get(), 0, 0, info.bmWidth, info.bmHeight, source.Get(), 0, 0, SRCCOPY);
    }
    // GDI may batch the blit; flushing puts the pixels in the section before they are read
    // directly.
    GdiFlush();
    // A COLORREF keeps red in its low byte, but a 32-bit DIB pixel has it in bits 16-23, so the
    // key is reordered to match.
    const uint32_t keyPixel = static_cast<uint32_t>(GetRValue(key)) << 16 |
                              static_cast<uint32_t>(GetGValue(key)) << 8 | GetBValue(key);
    HRGN result = nullptr;
    for (const std::vector<RunRectangle>& block :
         RunBlocks(static_cast<const uint32_t*>(bits), info.bmWidth, info.bmHeight, keyPixel, excludeKey)) {
        const HRGN part = RegionOfBlock(block);
        if (!part)
            continue;
        if (!result) {
            result = part;
        } else {
            // The union goes into the first region, and each merged part is deleted.
            CombineRgn(result, result, part, RGN_OR);
            DeleteObject(part);
        }
    }
    return result;
}

void ScaleChildWindows(HWND window, int designWidth, int designHeight, bool)
{
    RECT client{};
    GetClientRect(window, &client);
    const ScaleRatios ratios{static_cast<double>(client.right) / designWidth,
                             static_cast<double>(client.bottom) / designHeight};
    // A zero-sized client area would make the divisions meaningless.
    if (ratios.horizontal <= 0 || ratios.vertical <= 0)
        return;
    EnumChildWindows(window, &ScaleChild, reinterpret_cast<LPARAM>(&ratios));
}
