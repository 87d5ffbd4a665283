// Writes the fuzz targets' seed corpora, one folder a target, from the test
// forges and from blocks laid out here: small inputs that already reach deep
// into each reader, so the fuzzer starts from there. The seeds are kept in
// the repository; this program makes them again after a change of layout.
//
//   make-seeds <corpus folder>
//
// Each target's folder is emptied first, so no seed of an older layout stays.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/EncodedMail.h"
#include "engine/SignatureTable.h"
#include "system/QuarantineIndex.h"
#include "system/QuarantineNames.h"
#include "tools/forge/HiveBuilder.h"
#include "tools/forge/HiveForge.h"
#include "tools/forge/MailForge.h"
#include "tools/forge/PerfDataForge.h"
#include "tools/forge/SampleForge.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A seed larger than this slows every mutation of the corpus.
constexpr size_t MaxSeedSize = 64 * 1024;
// But for an NTFS volume, which cannot be made smaller: the library reads
// its upcase table and bitmap as well as its MFT.
constexpr size_t MaxVolumeSeedSize = 2 * 1024 * 1024;

Bytes Text(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// Appends `value` little-endian in `count` bytes, as the targets read their
// numbers off the back of the input.
void Append(Bytes& bytes, uint64_t value, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Texts ended by NUL, then the rest as it is.
Bytes Parts(const std::vector<std::string>& texts, const Bytes& rest)
{
    Bytes bytes;
    for (const std::string& text : texts) {
        bytes.insert(bytes.end(), text.begin(), text.end());
        bytes.push_back(0);
    }
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    return bytes;
}

class Corpus {
public:
    explicit Corpus(std::filesystem::path root) : root_(std::move(root)) {}

    // Empties the target's folder and makes it the one written to.
    void Start(const std::string& target)
    {
        folder_ = root_ / target;
        std::error_code error;
        std::filesystem::remove_all(folder_, error);
        if (error || !std::filesystem::create_directories(folder_, error))
            Fail("cannot make " + folder_.string());
    }

    void Write(const std::string& name, const Bytes& bytes, size_t maxSize = MaxSeedSize)
    {
        const std::filesystem::path path = folder_ / name;
        if (bytes.size() > maxSize)
            Fail(path.string() + " would hold " + std::to_string(bytes.size()) + " bytes");
        else if (!WriteFileBytes(path.string(), bytes))
            Fail("cannot write " + path.string());
    }

    void Fail(const std::string& why)
    {
        std::fprintf(stderr, "make-seeds: %s\n", why.c_str());
        failed_ = true;
    }

    bool Failed() const { return failed_; }

private:
    std::filesystem::path root_;
    std::filesystem::path folder_;
    bool failed_ = false;
};

// ---- fuzz_pe_matcher: the file is the whole input ----

// Records of under 40 KB, so that every seed stays small; record 1 is the
// one from an analysed sample.
constexpr size_t SampleRecords[] = {17, 141, 29, 1};

// The variant's part of the name, lower-cased: "W32/Quol.Hrkm.Trojan" gives "hrkm".
std::string ShortName(const SignatureRecord& record)
{
    const std::string full = record.name;
    const size_t start = full.find('.') + 1;
    std::string name = full.substr(start, full.find('.', start) - start);
    for (char& c : name)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return name;
}

void WritePeSeeds(Corpus& corpus)
{
    corpus.Start("fuzz_pe_matcher");
    for (const size_t index : SampleRecords) {
        const SignatureRecord& record = SignatureTable[index];
        const std::optional<ForgedSample> sample = ForgeSample(record);
        if (!sample) {
            corpus.Fail(std::string("no sample for ") + record.name);
            continue;
        }
        const std::string name = ShortName(record) + "-" + std::to_string(record.fileSize);
        corpus.Write(name, sample->Bytes);
        if (index != SampleRecords[0])
            continue;
        corpus.Write(name + "-probe1-miss", ForgeNearMiss(*sample, NearMiss::Probe1Byte));
        corpus.Write(name + "-one-byte-more", ForgeNearMiss(*sample, NearMiss::SizePlusOne));
        // Cut inside the section table, and inside the optional header.
        const size_t sectionTable = sample->Layout.HeaderOffset + 248;
        const auto start = sample->Bytes.begin();
        corpus.Write(name + "-cut-in-sections", Bytes(start, start + static_cast<ptrdiff_t>(sectionTable + 20)));
        corpus.Write(name + "-cut-in-header", Bytes(start, start + static_cast<ptrdiff_t>(sectionTable - 100)));
    }
}

// ---- fuzz_encoded_mail: text, then the record copy's fields ----

// Values the detector gives no meaning of their own.
constexpr int16_t NoSizeTest = 18;
constexpr int16_t FixedPosition = 0;

struct MailFields {
    int16_t sizeMode;
    int16_t searchMode;
    int16_t where;
    uint16_t length;
    int16_t position;
    int32_t size;
};

Bytes MailSeed(const std::string& text, const MailFields& fields)
{
    Bytes bytes = Text(text);
    Append(bytes, static_cast<uint16_t>(fields.sizeMode), 2);
    Append(bytes, static_cast<uint16_t>(fields.searchMode), 2);
    Append(bytes, static_cast<uint16_t>(fields.where), 2);
    Append(bytes, fields.length, 2);
    Append(bytes, static_cast<uint16_t>(fields.position), 2);
    Append(bytes, static_cast<uint32_t>(fields.size), 4);
    return bytes;
}

// The text without white space, as the detector compares it.
std::string Stripped(const std::string& text)
{
    std::string kept;
    for (const char c : text) {
        if (!((c >= '\t' && c <= '\r') || c == ' '))
            kept += c;
    }
    return kept;
}

void WriteMailSeeds(Corpus& corpus)
{
    corpus.Start("fuzz_encoded_mail");
    const std::string carrier = ForgeEncodedMail(true, 400);
    corpus.Write("carrier-exact-size",
                 MailSeed(carrier, {MailSizeExact, MailSearchAnywhere, MailWhereHead, 100, 0, 400}));

    // Records that compare at the pattern's own place, counted from either end.
    const std::string stripped = Stripped(carrier);
    const uint8_t* pattern = MailRecord().pattern;
    const size_t place = stripped.find(std::string(pattern, pattern + MailPatternLength));
    if (place == std::string::npos)
        corpus.Fail("the forged carrier lacks the pattern");
    const auto fromHead = static_cast<int16_t>(place);
    const auto fromTail = static_cast<int16_t>(stripped.size() - place);
    std::string upper = carrier;
    upper.replace(0, 5, "BeGiN");
    corpus.Write("carrier-fixed-head", MailSeed(upper, {NoSizeTest, FixedPosition, MailWhereHead, 100, fromHead, 0}));
    corpus.Write("carrier-fixed-tail",
                 MailSeed(carrier, {MailSizeTolerant, FixedPosition, MailWhereTail, 100, fromTail, 4000}));

    corpus.Write("clean-tail", MailSeed(ForgeEncodedMail(false, 300),
                                        {MailSizeTolerant, MailSearchAnywhere, MailWhereTail, 100, 0, 300}));
    corpus.Write("carrier-long-tail", MailSeed(ForgeEncodedMail(true, 6000),
                                               {NoSizeTest, MailSearchAnywhere, MailWhereTail, 60, 0, 6000}));
    corpus.Write("not-mail", MailSeed("From: someone\r\n\r\nbegin 644 x\r\n",
                                      {NoSizeTest, MailSearchAnywhere, MailWhereHead, 100, 0, 0}));
}

// ---- fuzz_perf_data: path, instance, data, cut, counter ----

Bytes PerfSeed(const std::string& path, const std::string& instance, Bytes data, uint32_t cut, uint32_t counter)
{
    Append(data, cut, 4);
    Append(data, counter, 4);
    return Parts({path, instance}, data);
}

void WritePerfSeeds(Corpus& corpus)
{
    corpus.Start("fuzz_perf_data");
    using namespace PerfForge;
    BlockLayout layout;
    layout.instances = {{u"System", 4},     {u"Idle", 0},
                        {u"explorer", 1212}, {u"EXPLORER#1", 1300},
                        {u"seventeen_chars_x", 512}, {u"caf\u00e9", 700}};
    const Bytes block = BuildBlock(layout).bytes;
    const std::string path = "C:\\WINDOWS\\Explorer.exe";
    corpus.Write("block", PerfSeed(path, "explorer#2", block, static_cast<uint32_t>(block.size()), IdProcess));
    corpus.Write("block-cut-in-a-name", PerfSeed(path, "explorer", block, 0x150, IdProcess));
    corpus.Write("block-other-counter", PerfSeed("svchost.exe", "svchost#x", block, 0x40, CreatingProcessId));
    corpus.Write("block-counter-undefined", PerfSeed("a.exe", "A", block, 0x100, 785));
    // One instance more is counted than present, and the last counter block
    // has length 0, so the walk comes back to it as an instance.
    layout.instances = {{u"smss", 388}, {u"csrss", 412}};
    Block looping = BuildBlock(layout);
    PutU32(looping.bytes, looping.object + ObjectNumInstances, 3);
    PutU32(looping.bytes, looping.counterBlocks.back(), 0);
    corpus.Write("block-zero-counter-length",
                 PerfSeed("C:\\S\\SMSS.EXE", "SMSS", looping.bytes, 0, IdProcess));

    std::string counters;
    for (const char* text : {"1", "1847", "2", "System", "230", "Process", "784", "ID Process", "1410",
                             "Creating Process ID"}) {
        counters += text;
        counters += '\0';
    }
    corpus.Write("counters", PerfSeed("C:\\WINNT\\system32\\quol.exe", "QUOL#1", Text(counters + '\0'), 20, 0));
}

// ---- fuzz_wininit: target, source, old text ----

void WriteWininitSeeds(Corpus& corpus)
{
    corpus.Start("fuzz_wininit");
    const std::vector<std::string> entry = {"NUL", "C:\\WINDOWS\\SYSTEM\\QUOL.EXE"};
    corpus.Write("no-text", Parts(entry, {}));
    corpus.Write("section-then-boot",
                 Parts(entry, Text("; kept\r\n[Rename]\r\nNUL=C:\\A.EXE\r\n\r\n[Boot]\r\nx=1\r\n")));
    corpus.Write("section-last-open", Parts(entry, Text("[boot]\r\nx=1\r\n[rename]\r\nNUL=C:\\A.EXE")));
    corpus.Write("no-section", Parts(entry, Text("[boot]\nx=1\n [rename]\n[renamed]\n")));
    corpus.Write("two-sections", Parts({"C:\\NEW.EXE", "C:\\OLD.EXE"},
                                       Text("[RENAME] ; c\r\n[boot]\r\n[rename]\r\nNUL=C:\\B.EXE\r\n")));
}

// ---- fuzz_autostart: value, its expansion, infected path ----

void WriteAutostartSeeds(Corpus& corpus)
{
    corpus.Start("fuzz_autostart");
    corpus.Write("bare", Parts({"quol.exe /run", ""}, Text("C:\\WINDOWS\\SYSTEM\\QUOL.EXE")));
    corpus.Write("bare-quoted", Parts({"\"Quol.exe\"", ""}, Text("c:\\winnt\\system32\\quol.exe")));
    corpus.Write("full-quoted", Parts({"\"C:\\Program Files\\Q\\quol.exe\" -a", ""},
                                      Text("c:\\program files\\q\\QUOL.EXE")));
    corpus.Write("expanded", Parts({"%SystemRoot%\\system32\\quol.exe,1", "C:\\WINNT\\system32\\quol.exe,1"},
                                   Text("C:\\WINNT\\SYSTEM32\\QUOL.EXE")));
    corpus.Write("longer-name", Parts({"c:\\x\\abc.exe.bak", "c:\\x\\abc.exe.bak"}, Text("c:\\x\\abc.exe")));
}

// ---- fuzz_quarantine_index: the index text ----

void WriteQuarantineSeeds(Corpus& corpus)
{
    corpus.Start("fuzz_quarantine_index");
    QuarantineEntry file;
    file.sequence = 1;
    file.removal = RemovalState::Removed;
    file.path = "C:\\Program Files\\Q 1\\quol.exe";
    file.attributes = 0x27;
    file.created = 0x01D9A0B0C0D0E0F0;
    file.size = 7199;
    file.checksum = 0x1A2B3C4D;
    file.stored = QuarantineCopyName(1);
    QuarantineEntry notKept = file;
    notKept.sequence = 2;
    notKept.copy = CopyState::NotKept;
    notKept.removal = RemovalState::AtRestart;
    notKept.note = "cannot read: sharing violation";
    notKept.stored.clear();
    QuarantineEntry value;
    value.sequence = 3;
    value.kind = QuarantineKind::Value;
    value.root = "HKLM";
    value.key = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    value.value = {"quol", 1, {'q', 0}};
    QuarantineEntry key;
    key.sequence = 4;
    key.kind = QuarantineKind::Key;
    key.removal = RemovalState::Pending;
    key.root = "HKLM";
    key.key = "SYSTEM\\ControlSet002\\Services\\quol";
    key.subtree = {{"", {{"ImagePath", 2, {'x', 0}}, {"Type", 4, {16, 0, 0, 0}}}}, {"Enum", {{"Count", 4, {1, 0, 0, 0}}}}};
    const QuarantineRun run{QuarantineRunId(2026, 12, 13, 6, 43, 49), QuarantineRunTime(2026, 12, 13, 6, 43, 49),
                            "tidorcmd", "PC1", {file, notKept, value, key}};
    const std::string text = WriteQuarantineIndex(run);
    corpus.Write("whole", Text(text));
    corpus.Write("cut", Text(text.substr(0, text.size() / 2)));
    std::string changed = text;
    changed[changed.size() / 3] ^= 0x20;
    corpus.Write("one-byte-changed", Text(changed));
}

} // namespace

// Hives that hold what every rule of the offline cleaning looks for, the
// machine's keys and a user's in one, since the target uses its input as
// each hive: built in a scratch file, then read back.
void WriteHiveSeeds(Corpus& corpus)
{
    corpus.Start("fuzz_hive_cleaning");
    const std::string run = "Microsoft\\Windows\\CurrentVersion\\Run";
    const std::vector<HiveKeySpec> everything = {
        {run,
         {Sz("Abc", "C:\\WINDOWS\\system32\\abc.exe /x"), Sz("Bare", "abc.exe"),
          ExpandSz("Expanded", "%SystemRoot%\\system32\\abc.exe"), Dword("Number", 1),
          Sz("SMrhcjg7j0e38v", "C:\\WINDOWS\\rhcjg7j0e38v.exe")}},
        {"Microsoft\\Windows\\CurrentVersion\\RunServices", {Sz("Abc", "C:\\other.exe")}},
        {"Microsoft\\Windows\\CurrentVersion\\Uninstall\\rhcjg7j0e38v",
         {Sz("UninstallString", "C:\\WINDOWS\\uninstall.exe")}},
        {"Software\\" + run, {Sz("User", "C:\\WINDOWS\\system32\\abc.exe")}},
        {"Select", {Dword("Current", 1), Dword("LastKnownGood", 2)}},
        {"ControlSet001\\Services\\quol", {ExpandSz("ImagePath", "system32\\abc.exe")}},
        {"ControlSet001\\Services\\quol\\Enum", {Dword("Count", 1)}},
        {"ControlSet002\\Services\\quol", {Sz("ImagePath", "\\??\\C:\\WINDOWS\\system32\\abc.exe")}},
        {"ControlSet002\\Services\\keep", {Sz("ImagePath", "C:\\WINDOWS\\system32\\abc.exe")}},
        {"ControlSet002\\Services\\keep\\Parameters", {}},
    };
    const std::string scratch = (std::filesystem::temp_directory_path() / "make-seeds-hive").string();
    const std::pair<const char*, std::vector<HiveKeySpec>> hives[] = {{"empty", {}}, {"everything", everything}};
    for (const auto& [name, keys] : hives) {
        if (!BuildHive(scratch, keys)) {
            corpus.Fail("cannot build the hive " + std::string(name));
            continue;
        }
        std::ifstream file(scratch, std::ios::binary);
        Bytes bytes{std::istreambuf_iterator<char>(file), {}};
        corpus.Write(name, bytes);
        // The same hive as Windows leaves it after an unclean shutdown.
        SetHiveSequenceNumbers(bytes, 3, 2);
        corpus.Write(std::string(name) + "-pending-logs", bytes);
    }
    std::error_code ignored;
    std::filesystem::remove(scratch, ignored);
}

// ---- fuzz_disk_image: the input is the image ----

// Small volumes made by the tools of the field in a scratch folder: a FAT12
// volume with folders, a file and a 9x registry file, the same inside an MBR
// table, and the smallest NTFS volume with two files.
void WriteDiskImageSeeds(Corpus& corpus)
{
    corpus.Start("fuzz_disk_image");
    const std::filesystem::path scratch = std::filesystem::temp_directory_path() / "make-seeds-image";
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
    std::filesystem::create_directories(scratch / "tree/WINDOWS/SYSTEM", ignored);
    std::filesystem::create_directories(scratch / "tree/My Documents", ignored);
    const std::string folder = scratch.string();
    if (!WriteFileBytes(folder + "/tree/WINDOWS/SYSTEM.DAT", Text("CREG")) ||
        !WriteFileBytes(folder + "/tree/My Documents/A Long Name.txt", Text("text")) ||
        !WriteFileBytes(folder + "/tree/WINDOWS/SYSTEM/ABC.EXE", Bytes(2000, 'M'))) {
        corpus.Fail("cannot write the seed volumes' files");
        return;
    }
    const std::string commands =
        "cd '" + folder + "' && "
        "mkfs.vfat -C -f 1 -r 16 -s 1 fat12.img 48 >/dev/null && mcopy -s -i fat12.img tree/* ::/ && "
        "truncate -s 64K mbr.img && printf 'start=16, type=1\\n' | sfdisk -q mbr.img && "
        "dd if=fat12.img of=mbr.img bs=512 seek=16 conv=notrunc status=none && "
        "truncate -s 2M ntfs.img && mkntfs -F -q -f ntfs.img >/dev/null 2>&1 && "
        "ntfscp -f ntfs.img tree/WINDOWS/SYSTEM/ABC.EXE /ABC.EXE >/dev/null && "
        "ntfscp -f ntfs.img tree/WINDOWS/SYSTEM.DAT /SYSTEM.DAT >/dev/null";
    if (std::system(commands.c_str()) != 0) {
        corpus.Fail("cannot make the seed volumes (mkfs.vfat, mtools, sfdisk, mkntfs, ntfscp)");
        return;
    }
    for (const char* name : {"fat12.img", "mbr.img", "ntfs.img"}) {
        std::ifstream file(folder + "/" + name, std::ios::binary);
        corpus.Write(name, Bytes{std::istreambuf_iterator<char>(file), {}}, MaxVolumeSeedSize);
    }
    std::filesystem::remove_all(scratch, ignored);
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-seeds <corpus folder>\n");
        return 2;
    }
    Corpus corpus(argv[1]);
    WritePeSeeds(corpus);
    WriteMailSeeds(corpus);
    WritePerfSeeds(corpus);
    WriteWininitSeeds(corpus);
    WriteAutostartSeeds(corpus);
    WriteQuarantineSeeds(corpus);
    WriteHiveSeeds(corpus);
    WriteDiskImageSeeds(corpus);
    return corpus.Failed() ? 1 : 0;
}
