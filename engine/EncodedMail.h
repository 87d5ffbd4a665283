#pragma once
// The older detector for text files that carry a uuencoded attachment: the
// file starts with "begin", and a 100-byte pattern is looked for in its head
// or tail with all white space taken out.

#include <cstddef>
#include <cstdint>

#include "engine/ByteReader.h"

constexpr size_t MailNameLength = 25;
constexpr size_t MailPatternLength = 100;
// The head and the tail read are this long.
constexpr size_t MailBufferLength = 4096;
constexpr uint8_t MailPatternKey = 0x55;

enum : int16_t {
    MailSearchAnywhere = 1, // other values: compare at the fixed position
    MailWhereHead = 0,
    MailWhereTail = 1,
    MailSizeExact = 16,    // the file's length must equal `size`
    MailSizeTolerant = 17, // within 4096 of it; other values: no size test
};

#pragma pack(push, 1)
struct MailSignatureRecord {
    char name[MailNameLength];
    int32_t size;
    int16_t position;
    uint16_t length;
    int16_t where;
    uint8_t pattern[MailPatternLength];
    int16_t searchMode;
    int16_t reserved1;
    int16_t sizeMode;
    uint8_t reserved2[29];
};
#pragma pack(pop)

// The one record as stored: its pattern exclusive-or MailPatternKey.
extern const MailSignatureRecord MailSignatureTable[1];

// The record with its pattern descrambled, made on first use.
const MailSignatureRecord& MailRecord();

// Whether the file is a mail-encoded carrier of `record` (whose pattern is
// plain). Reads at most the first and the last MailBufferLength bytes; a file
// that does not start with "begin" (case ignored) is not read further.
bool MatchesEncodedMail(ByteReader& reader, const MailSignatureRecord& record);
