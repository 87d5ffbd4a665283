#pragma once
// The bytes of a file opened read-only through POSIX calls, for the native
// programs and tests.

#include <string>

#include "engine/ByteReader.h"

class PosixFileSource final : public ByteSource {
public:
    PosixFileSource() = default;
    PosixFileSource(const PosixFileSource&) = delete;
    PosixFileSource& operator=(const PosixFileSource&) = delete;
    ~PosixFileSource() override;

    // False when the path is no regular file or cannot be opened.
    bool Open(const std::string& path);
    uint64_t Size() const override { return size_; }
    bool ReadAt(uint64_t offset, void* destination, size_t count) override;

private:
    int descriptor_ = -1;
    uint64_t size_ = 0;
};
