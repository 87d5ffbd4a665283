// The PE header reader and the matcher over hostile file bytes. The whole
// input is the file; its last bytes, which are part of the file too, also
// choose the addresses to map, the records whose probes are read whatever
// the file's size, and the probe offsets of a record made to fit the file.

#include <cstddef>
#include <cstdint>

#include "engine/ByteReader.h"
#include "engine/Matcher.h"
#include "engine/PeHeaders.h"
#include "engine/SignatureTable.h"
#include "fuzz/FuzzInput.h"

namespace {

constexpr size_t MappedAddresses = 8;
constexpr size_t ProbedRecords = 4;

// A found record is one of the table's, and it does pass its own size test
// and probes.
void CheckMatch(const SignatureRecord* match, ByteReader& reader, const PeHeaders& headers, bool isPe)
{
    if (!match)
        return;
    Require(isPe && match >= SignatureTable && match < SignatureTable + SignatureRecordCount);
    Require(SizeTestPasses(*match, reader.Size()) && ProbesMatch(reader, headers, *match));
}

// Each address maps inside the file or falls back to itself or, for offset
// 0, to the size of the headers.
void CheckMapping(uint32_t rva, const PeHeaders& headers)
{
    const uint32_t offset = RvaToFileOffset(rva, headers);
    Require(offset < headers.FileLength || offset == rva || offset == headers.SizeOfHeaders);
}

// A record that accepts this file must not be missed, and an earlier one may
// only win: the table is searched in order.
void CheckRecord(size_t index, ByteReader& reader, const PeHeaders& headers, const SignatureRecord* match)
{
    const SignatureRecord& record = SignatureTable[index];
    if (ProbesMatch(reader, headers, record) && SizeTestPasses(record, reader.Size()))
        Require(match != nullptr && match <= &record);
}

// A record whose patterns are the bytes where its probes map must match
// exactly when both probes can be read, whatever its offsets (addresses wrap
// at 32 bits).
void CheckRecordMadeFromTheFile(int32_t offset1, int32_t offset2, ByteReader& reader, const PeHeaders& headers)
{
    SignatureRecord record{};
    record.offset1 = offset1;
    record.offset2 = offset2;
    const uint32_t ep = headers.AddressOfEntryPoint;
    const bool readable =
        reader.Read(RvaToFileOffset(ep + static_cast<uint32_t>(offset1), headers), record.pattern1,
                    PatternLength) &&
        reader.Read(RvaToFileOffset(ep + static_cast<uint32_t>(offset2), headers), record.pattern2,
                    PatternLength);
    Require(ProbesMatch(reader, headers, record) == readable);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MemoryByteSource source(data, size);
    ByteReader reader(source);
    const SignatureRecord* match = FindMatchingRecord(reader);
    PeHeaders headers;
    const bool isPe = ReadPeHeaders(reader, headers);
    CheckMatch(match, reader, headers, isPe);
    if (!isPe)
        return 0;

    InputParts parts(data, size);
    for (size_t i = 0; i < MappedAddresses; ++i)
        CheckMapping(parts.TakeBack<uint32_t>(), headers);
    for (size_t i = 0; i < ProbedRecords; ++i)
        CheckRecord(parts.TakeBack<uint16_t>() % SignatureRecordCount, reader, headers, match);
    const int32_t offset1 = parts.TakeBack<int32_t>();
    const int32_t offset2 = parts.TakeBack<int32_t>();
    CheckRecordMadeFromTheFile(offset1, offset2, reader, headers);
    return 0;
}
