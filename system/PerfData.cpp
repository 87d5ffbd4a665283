#include "system/PerfData.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

#include "engine/ByteReader.h"

namespace {

constexpr const char* ProcessObjectName = "process";
constexpr const char* IdProcessCounterName = "id process";

// PERF_DATA_BLOCK as the 32-bit system lays it out.
constexpr char16_t PerfSignature[] = u"PERF";
constexpr size_t SignatureSize = 8;
constexpr uint64_t BlockHeaderLengthField = 24;
constexpr uint64_t BlockNumObjectTypesField = 28;

// PERF_OBJECT_TYPE: only the fields up to NumInstances are read, so a block
// cut inside the object's tail still gives its instances.
constexpr size_t ObjectFieldsRead = 44;
constexpr size_t ObjectDefinitionLength = 4;
constexpr size_t ObjectHeaderLength = 8;
constexpr size_t ObjectNumCounters = 32;
constexpr size_t ObjectNumInstances = 40;

// PERF_COUNTER_DEFINITION.
constexpr size_t CounterFieldsRead = 40;
constexpr size_t CounterByteLength = 0;
constexpr size_t CounterNameTitleIndex = 4;
constexpr size_t CounterOffsetField = 36;

// PERF_INSTANCE_DEFINITION.
constexpr size_t InstanceFieldsRead = 24;
constexpr size_t InstanceByteLength = 0;
constexpr size_t InstanceNameOffset = 16;
constexpr size_t InstanceNameLength = 20;

// PERF_COUNTER_BLOCK starts with its own length.
constexpr size_t CounterBlockByteLength = 0;

constexpr const char* UnknownInstanceName = "unknown";

bool EqualsIgnoringCase(const std::string& text, const char* lowerCase)
{
    const size_t length = std::strlen(lowerCase);
    if (text.size() != length)
        return false;
    for (size_t i = 0; i < length; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != lowerCase[i])
            return false;
    }
    return true;
}

// Reads the leading decimal digits as atol would; anything that does not fit
// in 32 bits stays at the maximum, which names no counter.
uint32_t LeadingNumber(const std::string& text)
{
    uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            break;
        value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(c - '0'), UINT32_MAX);
    }
    return static_cast<uint32_t>(value);
}

// The zero-terminated string at `offset`; one that runs into the end of the
// buffer ends there. `next` is where the following string starts.
std::string ReadString(ByteReader& reader, uint64_t offset, uint64_t& next)
{
    std::string text;
    char c;
    while (reader.Read(offset, &c, 1)) {
        ++offset;
        if (c == '\0')
            break;
        text += c;
    }
    next = offset;
    return text;
}

// The instance name at `offset`: up to its NUL, never more than `maxBytes`.
// False when the name runs outside the block.
bool ReadInstanceName(ByteReader& reader, uint64_t offset, uint32_t maxBytes, std::u16string& name)
{
    name.clear();
    for (uint32_t i = 0; i < maxBytes / 2; ++i) {
        uint16_t unit;
        if (!reader.ReadU16(offset + uint64_t{i} * 2, unit))
            return false;
        if (unit == 0)
            break;
        name += static_cast<char16_t>(unit);
    }
    return true;
}

// Where the id-process counter sits in each counter block; null when the
// object does not define it. A definition that cannot be read ends the scan
// with `readable` cleared.
std::optional<uint32_t> FindCounterOffset(ByteReader& reader, uint64_t offset, uint32_t count,
                                          uint32_t idProcessCounter, bool& readable)
{
    readable = true;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t definition[CounterFieldsRead];
        if (!reader.Read(offset, definition, sizeof definition)) {
            readable = false;
            return std::nullopt;
        }
        if (LoadU32(definition + CounterNameTitleIndex) == idProcessCounter)
            return LoadU32(definition + CounterOffsetField);
        const uint32_t length = LoadU32(definition + CounterByteLength);
        if (length == 0) {
            readable = false;
            return std::nullopt;
        }
        offset += length;
    }
    return std::nullopt;
}

std::string StoredName(const std::optional<std::string>& converted)
{
    if (!converted)
        return UnknownInstanceName;
    if (converted->size() > MaxPerfInstanceName)
        return std::string();
    return *converted;
}

} // namespace

std::optional<PerfCounterIndexes> FindProcessCounterIndexes(const uint8_t* counters, size_t size)
{
    MemoryByteSource source(counters, size);
    ByteReader reader(source);
    std::optional<std::string> processObject;
    std::optional<uint32_t> idProcessCounter;
    std::optional<std::string> previous;
    uint64_t offset = 0;
    while (offset < reader.Size() && !(processObject && idProcessCounter)) {
        std::string text = ReadString(reader, offset, offset);
        if (previous) {
            if (!processObject && EqualsIgnoringCase(text, ProcessObjectName))
                processObject = *previous;
            else if (!idProcessCounter && EqualsIgnoringCase(text, IdProcessCounterName))
                idProcessCounter = LeadingNumber(*previous);
        }
        previous = std::move(text);
    }
    if (!processObject || !idProcessCounter)
        return std::nullopt;
    return PerfCounterIndexes{*processObject, *idProcessCounter};
}

std::optional<std::vector<PerfProcessEntry>> ListPerfProcesses(const uint8_t* block, size_t size,
                                                               uint32_t idProcessCounter,
                                                               const InstanceNameConverter& convert)
{
    MemoryByteSource source(block, size);
    ByteReader reader(source);

    uint8_t signature[SignatureSize];
    if (!reader.Read(0, signature, sizeof signature))
        return std::nullopt;
    for (size_t i = 0; i < SignatureSize / 2; ++i) {
        if (LoadU16(signature + i * 2) != PerfSignature[i])
            return std::nullopt;
    }

    // No object at all: the process counters are disabled or their provider
    // failed. That is no listing, unlike a block that is merely cut short.
    uint8_t objectTypes[4];
    if (reader.Read(BlockNumObjectTypesField, objectTypes, sizeof objectTypes) && LoadU32(objectTypes) == 0)
        return std::nullopt;

    // Every offset below is one already read inside the block plus at most
    // two 32-bit lengths, so 64 bits never wrap; a position past the end
    // simply fails its next read.
    std::vector<PerfProcessEntry> entries;
    uint8_t blockHeaderLength[4];
    if (!reader.Read(BlockHeaderLengthField, blockHeaderLength, sizeof blockHeaderLength))
        return entries;
    const uint64_t object = LoadU32(blockHeaderLength);
    uint8_t objectFields[ObjectFieldsRead];
    if (!reader.Read(object, objectFields, sizeof objectFields))
        return entries;

    bool readable;
    const std::optional<uint32_t> counterOffset =
        FindCounterOffset(reader, object + LoadU32(objectFields + ObjectHeaderLength),
                          LoadU32(objectFields + ObjectNumCounters), idProcessCounter, readable);
    if (!counterOffset) {
        if (readable)
            return std::nullopt;
        return entries;
    }

    const int32_t numInstances = static_cast<int32_t>(LoadU32(objectFields + ObjectNumInstances));
    if (numInstances <= 0)
        return entries;
    const size_t count = std::min(static_cast<size_t>(numInstances), MaxPerfInstances);

    uint64_t instance = object + LoadU32(objectFields + ObjectDefinitionLength);
    while (entries.size() < count) {
        uint8_t instanceFields[InstanceFieldsRead];
        if (!reader.Read(instance, instanceFields, sizeof instanceFields))
            break;
        const uint32_t instanceLength = LoadU32(instanceFields + InstanceByteLength);
        if (instanceLength == 0)
            break;
        std::u16string wideName;
        if (!ReadInstanceName(reader, instance + LoadU32(instanceFields + InstanceNameOffset),
                              LoadU32(instanceFields + InstanceNameLength), wideName))
            break;

        const uint64_t counterBlock = instance + instanceLength;
        uint8_t processId[4];
        if (!reader.Read(counterBlock + *counterOffset, processId, sizeof processId))
            break;
        const uint32_t id = LoadU32(processId);
        entries.push_back({id == 0 ? ZeroPerfProcessId : id, StoredName(convert(wideName))});

        if (entries.size() == count)
            break;
        // A counter block of length 0 leads back to itself, where its length
        // read as an instance's is the same 0 and ends the list.
        uint8_t counterBlockLength[4];
        if (!reader.Read(counterBlock + CounterBlockByteLength, counterBlockLength, sizeof counterBlockLength))
            break;
        instance = counterBlock + LoadU32(counterBlockLength);
    }
    return entries;
}

std::optional<std::string> PerfTargetName(const std::string& path)
{
    constexpr size_t ExtensionLength = 4; // ".EXE"
    if (path.size() <= ExtensionLength)
        return std::nullopt;
    std::string upper = path.substr(0, path.size() - ExtensionLength);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const size_t slash = upper.rfind('\\');
    return slash == std::string::npos ? upper : upper.substr(slash + 1);
}

bool PerfInstanceMatches(const std::string& instanceName, const std::string& target)
{
    if (target.empty() || instanceName.size() < target.size())
        return false;
    for (size_t i = 0; i < target.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(instanceName[i])) !=
            std::tolower(static_cast<unsigned char>(target[i])))
            return false;
    }
    if (instanceName.size() == target.size())
        return true;
    const std::string suffix = instanceName.substr(target.size());
    return suffix.size() >= 2 && suffix[0] == '#' &&
           std::all_of(suffix.begin() + 1, suffix.end(), [](char c) { return c >= '0' && c <= '9'; });
}
