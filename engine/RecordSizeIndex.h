#pragma once
// The file lengths a table's size tests accept, as sorted ranges, so that the
// walk rules a file out by its length in a few comparisons rather than one
// size test per record: nearly every file on a disk is ruled out this way,
// so this test runs once for every file the walk meets.

#include <cstdint>
#include <vector>

#include "engine/SignatureRecord.h"

class RecordSizeIndex {
public:
    // `table` is ended by a record with an empty name.
    explicit RecordSizeIndex(const SignatureRecord* table);

    // Whether some record of the table passes a file of this length, exactly
    // as a size test of each record in turn would decide.
    bool Accepts(uint64_t fileLength) const;

private:
    struct LengthRange {
        uint64_t First;
        uint64_t Last;
    };
    // Disjoint, not touching, in ascending order.
    std::vector<LengthRange> ranges_;
};
