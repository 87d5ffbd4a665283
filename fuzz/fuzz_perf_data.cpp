// The performance-data readers over hostile registry answers. The input is
//   path NUL instance NUL data cut counter
// where cut and counter are its last eight bytes, each 32-bit little-endian.
// The data is read as a "Counters" value and as a performance-data block
// asked for the id-process counter `counter`; the block is read again cut
// to `cut` bytes (modulo its length plus one), which must list a prefix of
// what the whole block lists. The path and the instance name feed the
// target-name and instance matching.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "system/PerfData.h"
#include "tools/forge/PerfDataForge.h"

namespace {

constexpr size_t SignatureBytes = 8;

std::string LowerAscii(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

using Listing = std::optional<std::vector<PerfProcessEntry>>;

// The bytes go to a buffer of their exact size, so ASan sees a read past it.
Listing List(const uint8_t* block, size_t size, uint32_t counter)
{
    const std::vector<uint8_t> exact(block, block + size);
    const Listing listed = ListPerfProcesses(exact.data(), exact.size(), counter, PerfForge::AsciiOnly);
    if (listed) {
        Require(listed->size() <= MaxPerfInstances);
        for (const PerfProcessEntry& entry : *listed)
            Require(entry.ProcessId != 0 && entry.Name.size() <= MaxPerfInstanceName);
    }
    return listed;
}

bool IsPrefix(const std::vector<PerfProcessEntry>& part, const std::vector<PerfProcessEntry>& whole)
{
    if (part.size() > whole.size())
        return false;
    for (size_t i = 0; i < part.size(); ++i) {
        if (part[i].ProcessId != whole[i].ProcessId || part[i].Name != whole[i].Name)
            return false;
    }
    return true;
}

// A cut never invents an entry: it lists a prefix of the whole block's list
// once the signature is in, and where the whole block lacks the counter,
// the cut lists nothing.
void CheckCut(const Listing& whole, const Listing& cut, size_t cutSize)
{
    if (whole && cutSize >= SignatureBytes)
        Require(cut && IsPrefix(*cut, *whole));
    if (!whole)
        Require(!cut || cut->empty());
}

// The target is the upper-cased file name without its extension; every
// instance of the same name matches it, with or without a '#' number.
std::optional<std::string> CheckTarget(const std::string& path)
{
    const std::optional<std::string> target = PerfTargetName(path);
    Require(target.has_value() == (path.size() > 4));
    if (!target)
        return target;
    Require(target->size() <= path.size() - 4 && target->find('\\') == std::string::npos);
    Require(target->find_first_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos);
    const bool named = !target->empty();
    Require(PerfInstanceMatches(*target, *target) == named);
    Require(PerfInstanceMatches(LowerAscii(*target) + "#12", *target) == named);
    return target;
}

// A matching instance is the target's name, maybe followed by '#' and
// digits: never a mere prefix.
void CheckInstance(const std::string& instance, const std::string& target)
{
    if (!PerfInstanceMatches(instance, target))
        return;
    Require(!target.empty() && instance.size() >= target.size());
    Require(LowerAscii(instance.substr(0, target.size())) == LowerAscii(target));
    const std::string number = instance.substr(target.size());
    Require(number.empty() || (number.size() >= 2 && number[0] == '#' &&
                               number.find_first_not_of("0123456789", 1) == std::string::npos));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    InputParts parts(data, size);
    const std::string path = parts.TakeText();
    const std::string instance = parts.TakeText();
    const uint32_t counter = parts.TakeBack<uint32_t>();
    const uint32_t cutParameter = parts.TakeBack<uint32_t>();

    // In a buffer of its exact size, like every block given to List; an
    // index text ends at its string's NUL.
    const std::vector<uint8_t> counters(parts.Data(), parts.Data() + parts.Size());
    const std::optional<PerfCounterIndexes> indexes = FindProcessCounterIndexes(counters.data(), counters.size());
    if (indexes)
        Require(indexes->ProcessObject.find('\0') == std::string::npos);
    const Listing whole = List(parts.Data(), parts.Size(), counter);
    const size_t cutSize = cutParameter % (parts.Size() + 1);
    CheckCut(whole, List(parts.Data(), cutSize, counter), cutSize);

    const std::optional<std::string> target = CheckTarget(path);
    if (!target)
        return 0;
    CheckInstance(instance, *target);
    if (whole) {
        for (const PerfProcessEntry& entry : *whole)
            CheckInstance(entry.Name, *target);
    }
    return 0;
}
