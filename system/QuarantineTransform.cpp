#include "system/QuarantineTransform.h"

void TransformQuarantineBytes(uint8_t* bytes, size_t count, uint64_t offset)
{
    // 131 is odd, so the key runs through all 256 values before it repeats:
    // a run of equal bytes (a PE file's zero padding) stores as no run.
    auto key = static_cast<uint8_t>(offset * 131 + 90);
    for (size_t i = 0; i < count; ++i) {
        bytes[i] ^= key;
        key = static_cast<uint8_t>(key + 131);
    }
}
