#pragma once

#include <windows.h>

#include <string>

#include "engine/ByteReader.h"
#include "scan/FileSystem.h"
#include "system/UniqueHandle.h"

// The bytes of a file opened for reading only. The matcher never writes.
class FileByteSource final : public ByteSource {
public:
    // False when the file cannot be opened or its length not taken.
    bool Open(const FileSystem& files, const std::string& path);
    uint64_t Size() const override { return size_; }
    bool ReadAt(uint64_t offset, void* destination, size_t count) override;

private:
    FileHandle file_;
    uint64_t size_ = 0;
};
