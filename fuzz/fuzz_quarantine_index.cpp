// Reading a hostile quarantine index. The input is the index text itself.
// Whatever it holds, the reading must keep the promises a restore relies on:
//  - every entry read has a sequence number, no two the same, a copy name
//    inside its run folder when it names one, and a key's subtree that
//    starts with the key itself;
//  - what was read, written again, reads back whole and equal, so that an
//    index a restore rewrites loses nothing it could read.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "fuzz/FuzzInput.h"
#include "system/QuarantineIndex.h"
#include "system/QuarantineNames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const QuarantineIndexReading reading = ReadQuarantineIndex(text);

    std::set<unsigned> sequences;
    for (const QuarantineEntry& entry : reading.run.entries) {
        Require(entry.sequence != 0 && sequences.insert(entry.sequence).second);
        Require(entry.stored.empty() || IsQuarantineCopyName(entry.stored));
        Require(entry.kind != QuarantineKind::File || !entry.path.empty());
        Require(entry.kind != QuarantineKind::Key ||
                (!entry.subtree.empty() && entry.subtree.front().path.empty()));
    }

    const QuarantineIndexReading again = ReadQuarantineIndex(WriteQuarantineIndex(reading.run));
    Require(!again.Damaged());
    Require(again.run.id == reading.run.id && again.run.time == reading.run.time &&
            again.run.program == reading.run.program && again.run.computer == reading.run.computer);
    Require(again.run.entries.size() == reading.run.entries.size());
    for (size_t i = 0; i < again.run.entries.size(); ++i)
        Require(again.run.entries[i] == reading.run.entries[i]);
    return 0;
}
