#pragma once
// The one way file bytes reach the engine. Every file the scanner meets is
// hostile: offsets are 64-bit before any comparison, and a read that does
// not lie wholly inside the file fails cleanly instead of reading short.

#include <cstddef>
#include <cstdint>
#include <vector>

// Where the bytes come from: an open file on either platform, or memory.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t Size() const = 0;
    // Fills exactly `count` bytes at `offset`; false when the source cannot.
    // Only ever called by ByteReader with a range inside Size().
    virtual bool ReadAt(uint64_t offset, void* destination, size_t count) = 0;
};

class MemoryByteSource final : public ByteSource {
public:
    MemoryByteSource(const void* data, size_t size)
        : data_(static_cast<const uint8_t*>(data)), size_(size) {}
    explicit MemoryByteSource(const std::vector<uint8_t>& bytes)
        : MemoryByteSource(bytes.data(), bytes.size()) {}
    uint64_t Size() const override { return size_; }
    bool ReadAt(uint64_t offset, void* destination, size_t count) override;

private:
    const uint8_t* data_;
    size_t size_;
};

class ByteReader {
public:
    explicit ByteReader(ByteSource& source) : source_(source), size_(source.Size()) {}
    uint64_t Size() const { return size_; }
    // True only when all `count` bytes at `offset` lie inside the file and
    // were delivered.
    bool Read(uint64_t offset, void* destination, size_t count);
    bool ReadU16(uint64_t offset, uint16_t& value);

private:
    ByteSource& source_;
    uint64_t size_;
};

// Little-endian field access inside a buffer that was read whole.
uint16_t LoadU16(const uint8_t* bytes);
uint32_t LoadU32(const uint8_t* bytes);
