// The skin outline's run extraction over any picture. The input is
//   pixels (4 bytes each, little-endian) ... width (1 byte) excludeKey (1 byte)
// with the key fixed at magenta. Every kept pixel must lie in exactly one
// rectangle, no other pixel in any; rectangles are one row high and come in
// blocks of at most MaxRectanglesPerBlock, only the last one smaller.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/SkinRegion.h"
#include "fuzz/FuzzInput.h"

namespace {

constexpr uint32_t Magenta = 0xFF00FF;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    InputParts input(data, size);
    const bool excludeKey = input.TakeBack<uint8_t>() & 1;
    const int width = input.TakeBack<uint8_t>() % 64 + 1;
    const size_t count = input.Size() / 4;
    const int height = static_cast<int>(count / static_cast<size_t>(width));
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (size_t i = 0; i < pixels.size(); ++i) {
        const uint8_t* bytes = input.Data() + 4 * i;
        pixels[i] = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                    static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    }

    const auto blocks = RunBlocks(pixels.data(), width, height, Magenta, excludeKey);
    std::vector<int> covered(pixels.size(), 0);
    for (size_t b = 0; b < blocks.size(); ++b) {
        Require(!blocks[b].empty() && blocks[b].size() <= MaxRectanglesPerBlock);
        Require(b + 1 == blocks.size() || blocks[b].size() == MaxRectanglesPerBlock);
        for (const RunRectangle& run : blocks[b]) {
            Require(run.Top >= 0 && run.Bottom == run.Top + 1 && run.Top < height);
            Require(run.Left >= 0 && run.Left < run.Right && run.Right <= width);
            for (int x = run.Left; x < run.Right; ++x)
                ++covered[static_cast<size_t>(run.Top) * static_cast<size_t>(width) + static_cast<size_t>(x)];
        }
    }
    for (size_t i = 0; i < pixels.size(); ++i) {
        const bool kept = ((pixels[i] & 0xFFFFFF) != Magenta) == excludeKey;
        Require(covered[i] == (kept ? 1 : 0));
    }
    return 0;
}
