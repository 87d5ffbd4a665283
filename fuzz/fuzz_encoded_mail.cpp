// The encoded-mail detector over hostile text. The input is
//   file sizeMode searchMode where length position size
// where the last fourteen bytes are the fields of a copy of the stored
// record (2, 2, 2, 2, 2 and 4 bytes, little-endian). The whole input is
// a file for the stored record, and `file` one for the copy. Every read is
// watched, because the detector promises to look at nothing but the first
// and the last MailBufferLength bytes, and at nothing past the magic when
// the file does not start with it.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "engine/ByteReader.h"
#include "engine/EncodedMail.h"
#include "fuzz/FuzzInput.h"

namespace {

class WatchedSource final : public ByteSource {
public:
    WatchedSource(const uint8_t* data, size_t size) : bytes_(data, size) {}
    uint64_t Size() const override { return bytes_.Size(); }
    bool ReadAt(uint64_t offset, void* destination, size_t count) override
    {
        const uint64_t tail = Size() - std::min<uint64_t>(Size(), MailBufferLength);
        Require(offset + count <= MailBufferLength || offset >= tail);
        ++reads_;
        return bytes_.ReadAt(offset, destination, count);
    }
    size_t Reads() const { return reads_; }

private:
    MemoryByteSource bytes_;
    size_t reads_ = 0;
};

bool StartsWithMagic(const uint8_t* data, size_t size)
{
    constexpr char Magic[] = "begin";
    constexpr size_t MagicLength = sizeof Magic - 1;
    if (size < MagicLength)
        return false;
    for (size_t i = 0; i < MagicLength; ++i) {
        const uint8_t c = data[i];
        if ((c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != Magic[i])
            return false;
    }
    return true;
}

void Detect(const uint8_t* data, size_t size, const MailSignatureRecord& record)
{
    WatchedSource source(data, size);
    ByteReader reader(source);
    const bool found = MatchesEncodedMail(reader, record);
    if (!StartsWithMagic(data, size))
        Require(!found && source.Reads() <= 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Detect(data, size, MailRecord());

    InputParts parts(data, size);
    MailSignatureRecord record = MailRecord();
    record.size = parts.TakeBack<int32_t>();
    record.position = parts.TakeBack<int16_t>();
    record.length = parts.TakeBack<uint16_t>();
    record.where = parts.TakeBack<int16_t>();
    record.searchMode = parts.TakeBack<int16_t>();
    record.sizeMode = parts.TakeBack<int16_t>();
    Detect(parts.Data(), parts.Size(), record);
    return 0;
}
