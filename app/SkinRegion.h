#pragma once
// The outline of the skinned window, decided over plain pixels: every row is
// cut into runs of kept pixels, one rectangle each, and the rectangles are
// handed out in blocks of at most MaxRectanglesPerBlock, each of which
// becomes a region that is united with the others.

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr size_t MaxRectanglesPerBlock = 2000;

struct RunRectangle {
    int Left;
    int Top;
    int Right; // exclusive
    int Bottom;
};

inline bool operator==(const RunRectangle& a, const RunRectangle& b)
{
    return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}

// `pixels` holds `height` rows of `width` 32-bit pixels, top row first, each
// pixel 0x00RRGGBB (the top byte is ignored). With `excludeKey` a pixel is
// kept when its colour differs from `key`; without, when it equals it.
std::vector<std::vector<RunRectangle>> RunBlocks(const uint32_t* pixels, int width, int height, uint32_t key,
                                                 bool excludeKey);
