/*
 * Scans the pixels row by row, makes one single-row rectangle per run of kept pixels and groups
 * the rectangles into capped blocks.
 */
#include "app/SkinRegion.h"

std::vector<std::vector<RunRectangle>> RunBlocks(const uint32_t* pixels, int width, int height, uint32_t key,
                                                 bool excludeKey)
{
    std::vector<std::vector<RunRectangle>> blocks;
    std::vector<RunRectangle> block;
    const uint32_t colour = key & 0x00FFFFFFu;
    for (int y = 0; y < height; ++y) {
        const uint32_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(width);
        for (int x = 0; x < width; ++x) {
            const int start = x;
            // The outer loop's ++x then skips the pixel that ended the run, which is not kept.
            while (x < width && ((row[x] & 0x00FFFFFFu) != colour) == excludeKey)
                ++x;
            if (x > start) {
                block.push_back({start, y, x, y + 1});
                // A full block is handed over and a fresh one begun, so no block passes the cap.
                if (block.size() == MaxRectanglesPerBlock) {
                    blocks.push_back(std::move(block));
                    block.clear();
                }
            }
        }
    }
    if (!block.empty())
        blocks.push_back(std::move(block));
    return blocks;
}
