/*
 * Turns a quarantine run into a line-based text index and back. Each line is a word followed by
 * name=value fields with reserved bytes percent-escaped, and ends in a sum= field holding the
 * checksum of everything before it, so a damaged line is detected and skipped rather than misread.
 * WriteQuarantineIndex emits a header line, a run line and one line per entry. ReadQuarantineIndex
 * splits each line with SplitLine, builds entries with ParseEntry and counts each line it cannot
 * use in damagedLines. When two entry lines share a sequence number, the later one wins.
 */
#include "system/QuarantineIndex.h"

#include "system/QuarantineNames.h"

#include <array>
#include <unordered_map>
#include <utility>

const char QuarantineIndexName[] = "index.txt";
const char QuarantineIndexTemporaryName[] = "index.new";

namespace {

const char HeaderWord[] = "tidor-quarantine";
const char FormatVersion[] = "1";
const char SumField[] = " sum=";
const char Hex[] = "0123456789ABCDEF";

// Pairs the text stored in the index with an enum value cast to int; each table below is searched
// linearly in both directions.
struct Word {
    const char* text;
    int value;
};

// These texts are what the index stores, so changing one stops older indexes from reading that
// field.
const Word KindWords[] = {{"file", int(QuarantineKind::File)},
                          {"value", int(QuarantineKind::Value)},
                          {"key", int(QuarantineKind::Key)}};
const Word CopyWords[] = {{"kept", int(CopyState::Kept)}, {"not-kept", int(CopyState::NotKept)}};
const Word RemovalWords[] = {{"pending", int(RemovalState::Pending)},
                             {"removed", int(RemovalState::Removed)},
                             {"at-restart", int(RemovalState::AtRestart)},
                             {"failed", int(RemovalState::Failed)}};
const Word ViewWords[] = {{"32", int(QuarantineView::ThirtyTwoBit)}, {"64", int(QuarantineView::SixtyFourBit)}};

// A value missing from the table gives an empty word.
template <size_t N>
const char* WordFor(const Word (&words)[N], int value)
{
    for (const Word& word : words) {
        if (word.value == value)
            return word.text;
    }
    return "";
}

template <size_t N>
std::optional<int> ValueFor(const Word (&words)[N], const std::string& text)
{
    for (const Word& word : words) {
        if (text == word.text)
            return word.value;
    }
    return std::nullopt;
}

// Bytes that would end a field or a line, '%' itself and '=' are written as
// %XX; everything else, UTF-8 included, stays as it is.
bool NeedsEscape(unsigned char c)
{
    // A space becomes %20 and '=' becomes %3D, so neither can split a field or a pair; bytes from
    // 0x80 up, UTF-8 included, pass through unchanged.
    return c <= ' ' || c == 0x7F || c == '%' || c == '=';
}

std::string Escape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (NeedsEscape(c)) {
            out += '%';
            // Uppercase digits are written; HexDigit accepts either case when reading back.
            out += Hex[c >> 4];
            out += Hex[c & 0xF];
        } else {
            out += ch;
        }
    }
    return out;
}

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::optional<std::string> Unescape(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // A '%' needs two more characters after it, so "ab%4" ends too early and the whole value
        // is rejected.
        if (text.size() - i < 3)
            return std::nullopt;
        const int high = HexDigit(text[i + 1]);
        const int low = HexDigit(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out += static_cast<char>(high << 4 | low);
        i += 2;
    }
    return out;
}

// Fixed width: the lowest digit is written last and the value shifted right by 4 each step, so
// 0x1F in 4 digits gives "001F"; digits beyond `digits` are dropped.
std::string HexNumber(uint64_t value, int digits)
{
    std::string out(static_cast<size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, value >>= 4)
        out[static_cast<size_t>(i)] = Hex[value & 0xF];
    return out;
}

std::string HexBytes(const std::vector<uint8_t>& bytes)
{
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const uint8_t b : bytes) {
        out += Hex[b >> 4];
        out += Hex[b & 0xF];
    }
    return out;
}

// At most maxDigits digits, so 8-digit fields stay within 32 bits and 16-digit ones within 64;
// empty text is rejected.
std::optional<uint64_t> ParseHex(const std::string& text, size_t maxDigits)
{
    if (text.empty() || text.size() > maxDigits)
        return std::nullopt;
    uint64_t value = 0;
    for (const char c : text) {
        const int digit = HexDigit(c);
        if (digit < 0)
            return std::nullopt;
        value = value << 4 | static_cast<uint64_t>(digit);
    }
    return value;
}

// Overflow is caught before it happens: value may not exceed (limit - digit) / 10. With limit
// 4294967295 after 429496729, a digit 5 passes (4294967290 / 10 = 429496729) and a 6 fails
// (4294967289 / 10 = 429496728). Twenty digits is the most a 64-bit value can need.
std::optional<uint64_t> ParseDecimal(const std::string& text, uint64_t limit)
{
    if (text.empty() || text.size() > 20)
        return std::nullopt;
    uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto digit = static_cast<uint64_t>(c - '0');
        if (value > (limit - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// Two hex digits per byte; an odd length or any non-hex character rejects the whole string.
std::optional<std::vector<uint8_t>> ParseHexBytes(const std::string& text)
{
    if (text.size() % 2 != 0)
        return std::nullopt;
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = HexDigit(text[i]);
        const int low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return bytes;
}

// One line as it is written: its word, then its fields in order.
class LineWriter {
public:
    explicit LineWriter(const char* word) : line_(word) {}
    // Only the value is escaped; names are fixed words from this file and must not contain a space
    // or '='.
    LineWriter& Field(const char* name, const std::string& value)
    {
        line_ += ' ';
        line_ += name;
        line_ += '=';
        line_ += Escape(value);
        return *this;
    }
    std::string End() const
    {
        // The sum covers the line up to but not including " sum=", exactly what SplitLine
        // recomputes; it is written as 8 hex digits and the line ends in CRLF.
        return line_ + SumField + HexNumber(QuarantineChecksum(line_.data(), line_.size()), 8) + "\r\n";
    }

private:
    std::string line_;
};

// Common fields come first, then those of the entry's kind; note and stored are left out when
// empty, and view when it is Only. A value's type and data follow its name, and in a key each sub=
// opens a subkey whose name, type and data groups follow it; ParseEntry relies on this order to
// attach type= and data= to the right value.
std::string EntryLine(const QuarantineEntry& entry)
{
    LineWriter line("entry");
    line.Field("seq", std::to_string(entry.sequence))
        .Field("kind", WordFor(KindWords, int(entry.kind)))
        .Field("copy", WordFor(CopyWords, int(entry.copy)))
        .Field("removal", WordFor(RemovalWords, int(entry.removal)));
    if (!entry.note.empty())
        line.Field("note", entry.note);
    switch (entry.kind) {
    case QuarantineKind::File:
        line.Field("path", entry.path)
            .Field("attributes", HexNumber(entry.attributes, 8))
            .Field("created", HexNumber(entry.created, 16))
            .Field("accessed", HexNumber(entry.accessed, 16))
            .Field("written", HexNumber(entry.written, 16))
            .Field("size", std::to_string(entry.size))
            .Field("checksum", HexNumber(entry.checksum, 8));
        if (!entry.stored.empty())
            line.Field("stored", entry.stored);
        break;
    case QuarantineKind::Value:
        line.Field("root", entry.root).Field("key", entry.key);
        if (entry.view != QuarantineView::Only)
            line.Field("view", WordFor(ViewWords, int(entry.view)));
        line.Field("name", entry.value.name)
            .Field("type", std::to_string(entry.value.type))
            .Field("data", HexBytes(entry.value.data));
        break;
    case QuarantineKind::Key:
        line.Field("root", entry.root).Field("key", entry.key);
        if (entry.view != QuarantineView::Only)
            line.Field("view", WordFor(ViewWords, int(entry.view)));
        for (const QuarantinedKey& key : entry.subtree) {
            line.Field("sub", key.path);
            for (const QuarantinedValue& value : key.values) {
                line.Field("name", value.name)
                    .Field("type", std::to_string(value.type))
                    .Field("data", HexBytes(value.data));
            }
        }
        break;
    }
    return line.End();
}

struct Field {
    std::string name;
    std::string value;
};

// The line's word and fields when its sum holds and every field reads;
// nothing otherwise.
std::optional<std::pair<std::string, std::vector<Field>>> SplitLine(const std::string& line)
{
    // rfind takes the last " sum=". An escaped value cannot contain one, since its space and '='
    // are escaped, so the real sum is always the final field.
    const size_t sumAt = line.rfind(SumField);
    if (sumAt == std::string::npos)
        return std::nullopt;
    const std::optional<uint64_t> sum = ParseHex(line.substr(sumAt + sizeof SumField - 1), 8);
    // The sum must be exactly 8 digits closing the line, so the line's length must be sumAt + 5 +
    // 8.
    if (!sum || line.size() - sumAt != sizeof SumField - 1 + 8 || *sum != QuarantineChecksum(line.data(), sumAt))
        return std::nullopt;

    std::pair<std::string, std::vector<Field>> split;
    size_t start = 0;
    bool first = true;
    // Tokens run up to sumAt: the first is the word, and each later one needs '=' after a nonempty
    // name. An empty token from doubled spaces has no '=' and rejects the line.
    while (start <= sumAt) {
        size_t end = line.find(' ', start);
        if (end == std::string::npos || end > sumAt)
            end = sumAt;
        const std::string token = line.substr(start, end - start);
        start = end + 1;
        if (first) {
            split.first = token;
            first = false;
            continue;
        }
        const size_t equals = token.find('=');
        if (equals == std::string::npos || equals == 0)
            return std::nullopt;
        std::optional<std::string> value = Unescape(token.substr(equals + 1));
        if (!value)
            return std::nullopt;
        split.second.push_back({token.substr(0, equals), std::move(*value)});
    }
    return split;
}

// The entry a line describes, or nothing when a field it needs is missing
// or wrong. Fields of no known name are passed over, so that a later
// version may add some.
std::optional<QuarantineEntry> ParseEntry(const std::vector<Field>& fields)
{
    // Each have flag records that a required field was seen. seq needs none, since a 0 is refused
    // when read and so still marks it missing at the end.
    QuarantineEntry entry;
    bool haveKind = false, haveCopy = false, haveRemoval = false, havePath = false, haveRoot = false,
         haveKey = false;
    QuarantinedValue* value = nullptr; // the value that type= and data= belong to
    for (const Field& field : fields) {
        const std::string& name = field.name;
        const std::string& text = field.value;
        if (name == "seq") {
            const std::optional<uint64_t> n = ParseDecimal(text, UINT32_MAX);
            if (!n || *n == 0)
                return std::nullopt;
            entry.sequence = static_cast<unsigned>(*n);
        } else if (name == "kind") {
            const std::optional<int> kind = ValueFor(KindWords, text);
            // A second kind= is refused, since the handling of later fields depends on it; other
            // repeated fields simply overwrite.
            if (!kind || haveKind)
                return std::nullopt;
            entry.kind = static_cast<QuarantineKind>(*kind);
            haveKind = true;
            if (entry.kind == QuarantineKind::Value)
                value = &entry.value;
        } else if (name == "copy") {
            const std::optional<int> copy = ValueFor(CopyWords, text);
            if (!copy)
                return std::nullopt;
            entry.copy = static_cast<CopyState>(*copy);
            haveCopy = true;
        } else if (name == "removal") {
            const std::optional<int> removal = ValueFor(RemovalWords, text);
            if (!removal)
                return std::nullopt;
            entry.removal = static_cast<RemovalState>(*removal);
            haveRemoval = true;
        } else if (name == "note") {
            entry.note = text;
        } else if (name == "path") {
            entry.path = text;
            havePath = !text.empty();
        } else if (name == "attributes" || name == "checksum") {
            // attributes and checksum share one parser: at most 8 hex digits, so the value fits 32
            // bits.
            const std::optional<uint64_t> n = ParseHex(text, 8);
            if (!n)
                return std::nullopt;
            (name == "attributes" ? entry.attributes : entry.checksum) = static_cast<uint32_t>(*n);
        } else if (name == "created" || name == "accessed" || name == "written") {
            const std::optional<uint64_t> n = ParseHex(text, 16);
            if (!n)
                return std::nullopt;
            (name == "created" ? entry.created : name == "accessed" ? entry.accessed : entry.written) = *n;
        } else if (name == "size") {
            // size may use the whole 64-bit range.
            const std::optional<uint64_t> n = ParseDecimal(text, UINT64_MAX);
            if (!n)
                return std::nullopt;
            entry.size = *n;
        } else if (name == "stored") {
            // A stored name that IsQuarantineCopyName refuses rejects the whole line.
            if (!IsQuarantineCopyName(text))
                return std::nullopt;
            entry.stored = text;
        } else if (name == "root") {
            entry.root = text;
            haveRoot = !text.empty();
        } else if (name == "key") {
            entry.key = text;
            haveKey = true;
        } else if (name == "view") {
            const std::optional<int> view = ValueFor(ViewWords, text);
            if (!view)
                return std::nullopt;
            entry.view = static_cast<QuarantineView>(*view);
        } else if (name == "sub") {
            // sub= is valid only after kind=key. It starts a new subkey and clears `value`, so a
            // type= or data= before that subkey's first name= rejects the line.
            if (!haveKind || entry.kind != QuarantineKind::Key)
                return std::nullopt;
            entry.subtree.push_back({text, {}});
            value = nullptr;
        } else if (name == "name") {
            // For a Value entry, name= fills the entry's single value, which kind= pointed `value`
            // at; for a Key it adds a value to the latest subkey. A file entry has no names.
            if (!haveKind || entry.kind == QuarantineKind::File)
                return std::nullopt;
            if (entry.kind == QuarantineKind::Key) {
                if (entry.subtree.empty())
                    return std::nullopt;
                entry.subtree.back().values.push_back({});
                value = &entry.subtree.back().values.back();
            }
            value->name = text;
        } else if (name == "type") {
            // `value` is null before any name= has set it, and then the line is refused.
            const std::optional<uint64_t> n = ParseDecimal(text, UINT32_MAX);
            if (!n || !value)
                return std::nullopt;
            value->type = static_cast<uint32_t>(*n);
        } else if (name == "data") {
            std::optional<std::vector<uint8_t>> bytes = ParseHexBytes(text);
            if (!bytes || !value)
                return std::nullopt;
            value->data = std::move(*bytes);
        }
    }
    if (entry.sequence == 0 || !haveKind || !haveCopy || !haveRemoval)
        return std::nullopt;
    // A file entry needs a nonempty path, and a stored copy name unless its copy was not kept. A
    // registry entry needs a nonempty root and a key field, though the key text may be empty.
    const bool complete = entry.kind == QuarantineKind::File ? havePath && (entry.copy == CopyState::NotKept ||
                                                                            !entry.stored.empty())
                                                             : haveRoot && haveKey;
    // A key's subtree starts with the key itself.
    if (entry.kind == QuarantineKind::Key && (entry.subtree.empty() || !entry.subtree.front().path.empty()))
        return std::nullopt;
    if (!complete)
        return std::nullopt;
    // Fields of another kind's entry mean nothing here and are dropped, as a
    // writer would never write them.
    if (entry.kind == QuarantineKind::File) {
        entry.root.clear();
        entry.key.clear();
        entry.view = QuarantineView::Only;
    } else {
        entry.path.clear();
        entry.attributes = entry.checksum = 0;
        entry.created = entry.accessed = entry.written = entry.size = 0;
        entry.stored.clear();
    }
    return entry;
}

// Built once when the program starts. Each entry is its byte index run through eight shift-and-xor
// steps, so QuarantineChecksum can fold in a whole byte with one lookup.
std::array<uint32_t, 256> MakeCrcTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

const std::array<uint32_t, 256> CrcTable = MakeCrcTable();

} // namespace

// Compares field by field, including the value and the whole subtree.
bool QuarantineEntry::operator==(const QuarantineEntry& other) const
{
    return sequence == other.sequence && kind == other.kind && copy == other.copy && removal == other.removal &&
           note == other.note && path == other.path && attributes == other.attributes && created == other.created &&
           accessed == other.accessed && written == other.written && size == other.size &&
           checksum == other.checksum && stored == other.stored && root == other.root && key == other.key &&
           view == other.view && value == other.value && subtree == other.subtree;
}

// `sum` lets a checksum continue over several pieces when the previous result is passed in. The
// running value is inverted on the way in and again on the way out, so a sum of 0 over no bytes
// gives 0.
uint32_t QuarantineChecksum(const void* bytes, size_t count, uint32_t sum)
{
    const auto* p = static_cast<const uint8_t*>(bytes);
    uint32_t c = sum ^ 0xFFFFFFFFu;
    for (size_t i = 0; i < count; ++i)
        c = CrcTable[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::string WriteQuarantineIndex(const QuarantineRun& run)
{
    // The header carries only the format version; the run line follows, then the entries in the
    // run's order.
    std::string text = LineWriter(HeaderWord).Field("version", FormatVersion).End();
    text += LineWriter("run")
                .Field("id", run.id)
                .Field("time", run.time)
                .Field("program", run.program)
                .Field("computer", run.computer)
                .End();
    for (const QuarantineEntry& entry : run.entries)
        text += EntryLine(entry);
    return text;
}

QuarantineIndexReading ReadQuarantineIndex(const std::string& text)
{
    QuarantineIndexReading reading;
    std::unordered_map<unsigned, size_t> bySequence;
    size_t start = 0;
    bool firstLine = true;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // Both LF and CRLF endings are accepted; blank lines are skipped without counting as
        // damage.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // isFirst marks the text's first line even when it is blank, so a header after a blank
        // line is not taken as the header and counts as damage.
        const bool isFirst = std::exchange(firstLine, false);
        if (line.empty())
            continue;

        const auto split = SplitLine(line);
        if (!split) {
            ++reading.damagedLines;
            continue;
        }
        const std::string& word = split->first;
        const std::vector<Field>& fields = split->second;
        // A header with another version or extra fields counts as damage and leaves headerRead
        // false; the lines after it are still read.
        if (word == HeaderWord && isFirst) {
            reading.headerRead = fields.size() == 1 && fields[0].name == "version" && fields[0].value == FormatVersion;
            if (!reading.headerRead)
                ++reading.damagedLines;
        } else if (word == "run" && !reading.runRead) {
            for (const Field& field : fields) {
                if (field.name == "id")
                    reading.run.id = field.value;
                else if (field.name == "time")
                    reading.run.time = field.value;
                else if (field.name == "program")
                    reading.run.program = field.value;
                else if (field.name == "computer")
                    reading.run.computer = field.value;
            }
            reading.runRead = true;
        } else if (word == "entry") {
            std::optional<QuarantineEntry> entry = ParseEntry(fields);
            if (!entry) {
                ++reading.damagedLines;
                continue;
            }
            // bySequence maps a sequence number to its slot, so a repeated number replaces the
            // earlier entry in place and keeps its position.
            const auto [at, added] = bySequence.emplace(entry->sequence, reading.run.entries.size());
            if (added)
                reading.run.entries.push_back(std::move(*entry));
            else
                reading.run.entries[at->second] = std::move(*entry);
        } else {
            ++reading.damagedLines;
        }
    }
    return reading;
}

// Linear search that returns the first match; ReadQuarantineIndex keeps one entry per sequence
// number.
QuarantineEntry* FindQuarantineEntry(QuarantineRun& run, unsigned sequence)
{
    for (QuarantineEntry& entry : run.entries) {
        if (entry.sequence == sequence)
            return &entry;
    }
    return nullptr;
}

const char* QuarantineKindWord(QuarantineKind kind)
{
    return WordFor(KindWords, int(kind));
}

const char* RemovalStateWord(RemovalState removal)
{
    return WordFor(RemovalWords, int(removal));
}

// A file gives its path. A registry place reads root\key, then \name for a value with "(default)"
// for the unnamed one, then the view when it is not Only.
std::string QuarantineEntryPlace(const QuarantineEntry& entry)
{
    if (entry.kind == QuarantineKind::File)
        return entry.path;
    std::string place = entry.root + "\\" + entry.key;
    if (entry.kind == QuarantineKind::Value)
        place += "\\" + (entry.value.name.empty() ? std::string("(default)") : entry.value.name);
    if (entry.view == QuarantineView::ThirtyTwoBit)
        place += " (32-bit view)";
    else if (entry.view == QuarantineView::SixtyFourBit)
        place += " (64-bit view)";
    return place;
}
