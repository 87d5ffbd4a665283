#pragma once
// Writes text files that look like a mail attachment in uuencoded form, for
// the encoded-mail detector's tests; the Windows test programs write them as
// hosts files.

#include <cstddef>
#include <string>

// The shortest file ForgeEncodedMail writes: the "begin" line, one full
// line, the two lines that may carry the pattern, one padding line of a
// single character and "end".
constexpr size_t MailForgeMinimumLength = 223;

// A file of exactly `totalLength` bytes: "begin 644 attachment.dat", lines
// of the uuencode alphabet ended by CR LF, and "end". When `carriesPattern`,
// MailRecord()'s 100 pattern bytes lie within the first 2000 bytes, split by
// a blank and by a line break followed by blanks, so that only the text
// without white space holds them whole; otherwise the same lines hold other
// characters of the alphabet. Empty when `totalLength` is below
// MailForgeMinimumLength.
std::string ForgeEncodedMail(bool carriesPattern, size_t totalLength);
