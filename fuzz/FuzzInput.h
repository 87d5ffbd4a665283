#pragma once
// How the fuzz targets cut one input into the parts they feed the code under
// test, and how they report a broken promise.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

// A violated invariant is a finding like any crash: trapping makes libFuzzer
// stop and save the input.
inline void Require(bool holds)
{
    if (!holds)
        __builtin_trap();
}

// Reads texts off the front of the input, each ended by a NUL, and numbers
// off its back, each stored little-endian; what is left lies between them.
// A part the input is too short for comes out empty or zero, so that every
// input means something.
class InputParts {
public:
    InputParts(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    // The bytes up to the next NUL, which is consumed too; all that is left
    // when there is none.
    std::string TakeText()
    {
        const uint8_t* end = std::find(data_, data_ + size_, 0);
        std::string text(data_, end);
        const size_t consumed = std::min(size_, text.size() + 1);
        data_ += consumed;
        size_ -= consumed;
        return text;
    }

    // The last sizeof(T) bytes; fewer when fewer are left.
    template <typename T>
    T TakeBack()
    {
        const size_t count = std::min(sizeof(T), size_);
        size_ -= count;
        uint64_t value = 0;
        for (size_t i = count; i-- > 0;)
            value = value << 8 | data_[size_ + i];
        return static_cast<T>(value);
    }

    const uint8_t* Data() const { return data_; }
    size_t Size() const { return size_; }
    std::string Rest() const { return std::string(data_, data_ + size_); }

private:
    const uint8_t* data_;
    size_t size_;
};
