#pragma once
// How a copy's bytes are stored: each byte XORed with a key that depends on
// its offset, (offset * 131 + 90) mod 256. The stored copy matches no
// signature and starts no program, and the transform is its own inverse, so
// one function stores and restores, piece by piece. Portable.

#include <cstddef>
#include <cstdint>

// Transforms `count` bytes in place that lie at `offset` in the file.
void TransformQuarantineBytes(uint8_t* bytes, size_t count, uint64_t offset);
