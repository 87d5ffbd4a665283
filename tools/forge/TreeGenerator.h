#pragma once
// Builds a folder tree for benchmarks and hostile-input tests: plain files
// of assorted sizes, forged infected samples and near misses of them.

#include <cstddef>
#include <string>

struct TreeShape {
    size_t Files = 20000;
    size_t Folders = 200;
    size_t Infected = 5;
    // Files of a record's exact size that differ from its sample in one probe
    // byte: the matcher has to open and read them.
    size_t NearMisses = 20;
    unsigned Seed = 1;
};

struct TreeSummary {
    size_t Files = 0;
    size_t Folders = 0;
    size_t Infected = 0;
    size_t NearMisses = 0;
    unsigned long long Bytes = 0;
};

// Writes the tree below `root`, which must exist and be empty. False when a
// file or folder cannot be written.
bool GenerateTree(const std::string& root, const TreeShape& shape, TreeSummary& summary);
