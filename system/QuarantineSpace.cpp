/*
 * Picks the oldest runs to drop so a copy fits under the cap. Sorting by id puts runs in order of
 * start, and the others are then dropped in that order until the total plus the incoming bytes
 * fit.
 */
#include "system/QuarantineSpace.h"

#include <algorithm>

QuarantineSpacePlan PlanQuarantineSpace(std::vector<QuarantineRunSize> runs, const std::string& current,
                                        uint64_t incoming, uint64_t cap)
{
    std::sort(runs.begin(), runs.end(),
              [](const QuarantineRunSize& a, const QuarantineRunSize& b) { return a.id < b.id; });
    // Sizes are summed so that no total wraps: each is at most a volume's.
    uint64_t total = 0;
    uint64_t own = 0;
    for (const QuarantineRunSize& run : runs) {
        total += run.bytes;
        if (run.id == current)
            own += run.bytes;
    }

    QuarantineSpacePlan plan;
    // The check is written as a subtraction so it cannot wrap. When the current run alone leaves
    // no room, the plan drops nothing and does not fit.
    if (own > cap || incoming > cap - own)
        return plan;
    for (const QuarantineRunSize& run : runs) {
        // For example, with cap 200, total 190 and 30 incoming, dropping one run of 25 leaves 165,
        // and then 30 fits.
        if (total <= cap && incoming <= cap - total)
            break;
        if (run.id == current)
            continue;
        plan.drop.push_back(run.id);
        total -= run.bytes;
    }
    plan.fits = true;
    return plan;
}
