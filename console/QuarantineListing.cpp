/*
 * Builds the /quarantine text run by run. A run whose index could not be read gets a single line.
 * Any other run gets a head line with placeholders for missing fields, a damage note when needed,
 * and one fixed-width line per entry. Each block ends with a blank line.
 */
#include "console/QuarantineListing.h"

namespace {

std::string Padded(std::string text, size_t width)
{
    // A text as wide as its column or wider is kept whole, so a long word pushes the later columns
    // right instead of being cut.
    if (text.size() < width)
        text.append(width - text.size(), ' ');
    return text;
}

} // namespace

std::string QuarantineListingText(const std::vector<ListedQuarantineRun>& runs)
{
    if (runs.empty())
        return "The quarantine is empty.\n";
    std::string text;
    for (const ListedQuarantineRun& listed : runs) {
        if (!listed.Reading) {
            text += "Run " + listed.Id + ": no index could be read\n\n";
            continue;
        }
        const QuarantineIndexReading& reading = *listed.Reading;
        const QuarantineRun& run = reading.run;
        text += "Run " + listed.Id + "  " + (run.time.empty() ? "(time unknown)" : run.time) + "  " +
                (run.program.empty() ? "(program unknown)" : run.program) + "  " +
                (run.computer.empty() ? "(computer unknown)" : run.computer) + "\n";
        if (reading.Damaged()) {
            text += "  The index is damaged";
            // A count of unreadable lines wins over a missing head. Damage that is neither gets
            // only "The index is damaged. What could be read follows."
            if (reading.damagedLines != 0)
                text += ": " + std::to_string(reading.damagedLines) + " line" +
                        (reading.damagedLines == 1 ? "" : "s") + " could not be read";
            else if (!reading.headerRead || !reading.runRead)
                text += ": its head is missing";
            text += ". What could be read follows.\n";
        }
        for (const QuarantineEntry& entry : run.entries) {
            text += "  " + Padded(std::to_string(entry.sequence), 4) + Padded(QuarantineKindWord(entry.kind), 6) +
                    Padded(RemovalStateWord(entry.removal), 11) +
                    Padded(entry.copy == CopyState::Kept ? "kept" : "not kept", 9) + QuarantineEntryPlace(entry);
            if (!entry.note.empty())
                text += "  (" + entry.note + ")";
            text += "\n";
        }
        if (run.entries.empty())
            text += "  (no entries)\n";
        text += "\n";
    }
    return text;
}
