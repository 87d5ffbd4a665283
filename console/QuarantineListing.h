#pragma once
// What tidorcmd /quarantine prints: every run with its entries. Portable:
// the runs come in as read.

#include <optional>
#include <string>
#include <vector>

#include "system/QuarantineIndex.h"

// One block a run: a line with its id, date and time, program and computer,
// then a line an entry (number, kind, removal, kept or not, where). A run
// whose index is damaged says so and lists what could be read. Paths are
// given as the index holds them.
std::string QuarantineListingText(const std::vector<ListedQuarantineRun>& runs);
