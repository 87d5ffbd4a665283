#include "engine/RecordSizeIndex.h"

#include <algorithm>

RecordSizeIndex::RecordSizeIndex(const SignatureRecord* table)
{
    std::vector<LengthRange> ranges;
    for (const SignatureRecord* record = table; record->name[0] != '\0'; ++record) {
        const int64_t expected = record->fileSize;
        switch (record->sizeMode) {
        case SizeModeExact:
            if (expected >= 0)
                ranges.push_back({static_cast<uint64_t>(expected), static_cast<uint64_t>(expected)});
            break;
        case SizeModeTolerant: {
            // Less than the tolerance away on either side.
            const int64_t first = std::max<int64_t>(expected - SizeTolerance + 1, 0);
            const int64_t last = expected + SizeTolerance - 1;
            if (last >= 0)
                ranges.push_back({static_cast<uint64_t>(first), static_cast<uint64_t>(last)});
            break;
        }
        case SizeModeAny:
            ranges.push_back({0, UINT64_MAX});
            break;
        default:
            break; // an unknown mode passes no length
        }
    }
    std::sort(ranges.begin(), ranges.end(),
              [](const LengthRange& a, const LengthRange& b) { return a.First < b.First; });
    for (const LengthRange& range : ranges) {
        // Overlapping or adjacent ranges become one; Last + 1 cannot wrap
        // before a range reaching UINT64_MAX, after which nothing is added.
        if (!ranges_.empty() && (ranges_.back().Last == UINT64_MAX || range.First <= ranges_.back().Last + 1))
            ranges_.back().Last = std::max(ranges_.back().Last, range.Last);
        else
            ranges_.push_back(range);
    }
}

bool RecordSizeIndex::Accepts(uint64_t fileLength) const
{
    // The last range starting at or before the length is the only one that
    // can hold it.
    const auto after = std::upper_bound(ranges_.begin(), ranges_.end(), fileLength,
                                        [](uint64_t length, const LengthRange& range) { return length < range.First; });
    return after != ranges_.begin() && fileLength <= (after - 1)->Last;
}
