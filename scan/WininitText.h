#pragma once
// Removal at restart on the 9x family: a "target=source" line in the
// [rename] section of wininit.ini, which the system carries out at its next
// start. Portable: the file's text in, the new text out.

#include <optional>
#include <string>

// The new text of wininit.ini with the line target=source (ended by CR LF)
// in its [rename] section. `existing` is the old text, null when there is no
// file. Every old line is kept byte for byte, its line end included.
//  - no file: "[rename]" and the entry, each ended by CR LF;
//  - a line whose first 8 characters are "[rename]" (case ignored) opens the
//    section; the entry goes just before the next line that starts with '['
//    (the following section's header);
//  - [rename] is the last section: the entry goes at the end;
//  - no [rename] line at all (an empty file too): a "[rename]" line and the
//    entry go at the end, so the entry does not land in another section.
// Text added at the end starts on a line of its own, even when the old text
// does not end with a line break.
std::string AddWininitRenameText(const std::optional<std::string>& existing, const std::string& target,
                                 const std::string& source);
