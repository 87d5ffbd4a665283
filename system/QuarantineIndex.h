#pragma once
// A quarantine run's index: what one scan removed, recorded before each
// removal, in the text format that docs/quarantine.md gives for other tools.
// Portable: the three programs write and read it through these functions,
// and only their shells touch files and the registry.
//
// Every line is "word field=value ... sum=XXXXXXXX", the sum a CRC-32 of the
// line's text before " sum=", so that a damaged line is known as damaged and
// the lines around it still count.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class QuarantineKind {
    File,  // a file's bytes, path, attributes and times
    Value, // one registry value
    Key,   // a registry key's whole subtree
};

// Whether the copy was made. A registry value or key is kept in the index
// itself; NotKept when it could not be read.
enum class CopyState {
    Kept,
    NotKept,
};

// How far the removal went when the index was last written. The entry is
// recorded Pending before the removal and updated after it; an entry left
// Pending by an interruption may or may not have been removed.
enum class RemovalState {
    Pending,
    Removed,
    AtRestart, // scheduled for removal at the next restart
    Failed,    // the removal did not happen: the thing is still in place
};

// Which view of the registry a value or key was removed from. On 64-bit
// Windows a 32-bit program sees its own view unless it asks for the other,
// so an entry written there names its view and the restore asks for it;
// a system with a single view writes none.
enum class QuarantineView {
    Only,         // a system with one view: no field
    ThirtyTwoBit, // the 32-bit programs' view of 64-bit Windows ("view=32")
    SixtyFourBit, // 64-bit Windows' own view ("view=64")
};

struct QuarantinedValue {
    std::string name;
    uint32_t type = 0; // the stored number, whatever it is
    std::vector<uint8_t> data;

    bool operator==(const QuarantinedValue& other) const
    {
        return name == other.name && type == other.type && data == other.data;
    }
};

// One key of a kept subtree: its path below the entry's key ("" for the key
// itself, subkeys separated by backslashes) and its values.
struct QuarantinedKey {
    std::string path;
    std::vector<QuarantinedValue> values;

    bool operator==(const QuarantinedKey& other) const { return path == other.path && values == other.values; }
};

struct QuarantineEntry {
    unsigned sequence = 0; // 1, 2, ... in the order of recording
    QuarantineKind kind = QuarantineKind::File;
    CopyState copy = CopyState::Kept;
    RemovalState removal = RemovalState::Pending;
    std::string note; // why a copy was not kept; empty otherwise

    // File: the full path (UTF-8; the wide name on NT), its attributes, its
    // times as FILETIME counts (100 ns since 1601, UTC), the length and
    // CRC-32 of the original bytes, and the copy's file name in the run's
    // folder.
    std::string path;
    uint32_t attributes = 0;
    uint64_t created = 0;
    uint64_t accessed = 0;
    uint64_t written = 0;
    uint64_t size = 0;
    uint32_t checksum = 0;
    std::string stored;

    // Value and Key: the root ("HKLM", "HKCU", "HKU", "HKCR") and the key's
    // path below it.
    std::string root;
    std::string key;
    QuarantineView view = QuarantineView::Only;
    QuarantinedValue value;             // Value
    std::vector<QuarantinedKey> subtree; // Key: the key first, parents before children

    bool operator==(const QuarantineEntry& other) const;
};

struct QuarantineRun {
    std::string id;       // the run folder's name
    std::string time;     // local date and time the run began, "YYYY-MM-DD HH:MM:SS"
    std::string program;  // "tidor", "tidorcmd" or "tidor-scan"
    std::string computer; // the computer's name; for tidor-scan the installation's folder
    std::vector<QuarantineEntry> entries;
};

// What a reading of an index found. An index is never all or nothing: each
// line that is whole counts, and the damaged ones are counted.
struct QuarantineIndexReading {
    QuarantineRun run;
    bool headerRead = false; // the first line named the format and its version
    bool runRead = false;    // the run line was read
    size_t damagedLines = 0; // lines that were cut, changed or not understood

    bool Damaged() const { return !headerRead || !runRead || damagedLines != 0; }
};

// A run folder as a listing finds it.
struct ListedQuarantineRun {
    std::string Id;
    std::optional<QuarantineIndexReading> Reading; // null: no index could be read
};

// The index's file name inside a run folder, and the temporary name it is
// written under before it replaces the index.
extern const char QuarantineIndexName[];
extern const char QuarantineIndexTemporaryName[];

// The whole index text of `run` (CR LF line ends).
std::string WriteQuarantineIndex(const QuarantineRun& run);

// Reads an index text, however damaged. Entries keep their order; a later
// line for a sequence number already read replaces the earlier one.
QuarantineIndexReading ReadQuarantineIndex(const std::string& text);

// CRC-32 (the polynomial of zip and PNG), carried on from `sum` so that
// long bytes can be summed piece by piece; start with 0.
uint32_t QuarantineChecksum(const void* bytes, size_t count, uint32_t sum = 0);

// The entry with this sequence number; null when there is none.
QuarantineEntry* FindQuarantineEntry(QuarantineRun& run, unsigned sequence);

// Where an entry was, for people: a file's path, a value's root\key\name,
// a key's root\key, with the registry view on 64-bit Windows.
std::string QuarantineEntryPlace(const QuarantineEntry& entry);

// The words the index uses, for the listing.
const char* QuarantineKindWord(QuarantineKind kind);
const char* RemovalStateWord(RemovalState removal);
