// tidor-forge: writes PE samples for the signature table's records.
//
//   tidor-forge sample INDEX PATH             the record's infected sample
//   tidor-forge near-miss INDEX KIND PATH     KIND: size+1 size-1 probe1 probe2
//   tidor-forge tree ROOT FILES FOLDERS INFECTED NEAR-MISSES
//                                             a benchmark tree in the empty folder ROOT
//   tidor-forge hive PATH KEYS VALUES         a benchmark hive: KEYS keys of VALUES
//                                             values each, and a Run key naming
//                                             C:\WINDOWS\system32\abc.exe
//   tidor-forge system-hive PATH              a SYSTEM hive whose service abc, in
//                                             two control sets, starts that file

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/SignatureTable.h"
#include "tools/forge/HiveBuilder.h"
#include "tools/forge/SampleForge.h"
#include "tools/forge/TreeGenerator.h"

namespace {

int Usage()
{
    std::fputs("usage: tidor-forge sample INDEX PATH\n"
               "       tidor-forge near-miss INDEX size+1|size-1|probe1|probe2 PATH\n"
               "       tidor-forge tree ROOT FILES FOLDERS INFECTED NEAR-MISSES\n"
               "       tidor-forge hive PATH KEYS VALUES\n"
               "       tidor-forge system-hive PATH\n",
               stderr);
    return 2;
}

bool ParseCount(const char* text, size_t& count)
{
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0')
        return false;
    count = value;
    return true;
}

bool ParseIndex(const char* text, size_t& index)
{
    return ParseCount(text, index) && index < SignatureRecordCount;
}

int Tree(int argc, char** argv)
{
    TreeShape shape;
    if (argc != 7 || !ParseCount(argv[3], shape.Files) || !ParseCount(argv[4], shape.Folders) ||
        !ParseCount(argv[5], shape.Infected) || !ParseCount(argv[6], shape.NearMisses))
        return Usage();
    TreeSummary summary;
    if (!GenerateTree(argv[2], shape, summary)) {
        std::fprintf(stderr, "tidor-forge: cannot write the tree below %s\n", argv[2]);
        return 1;
    }
    std::printf("%zu files (%zu infected, %zu near misses) in %zu folders, %llu bytes\n", summary.Files,
                summary.Infected, summary.NearMisses, summary.Folders, summary.Bytes);
    return 0;
}

// Keys a hundred to a parent, as a real hive's branches are wide but not
// flat; each value text about as long as a real path.
int Hive(int argc, char** argv)
{
    size_t keys = 0;
    size_t values = 0;
    if (argc != 5 || !ParseCount(argv[3], keys) || !ParseCount(argv[4], values))
        return Usage();
    std::vector<HiveKeySpec> specs = {
        {"Microsoft\\Windows\\CurrentVersion\\Run",
         {Sz("Abc", "C:\\WINDOWS\\system32\\abc.exe"), Sz("Other", "C:\\Program Files\\Other\\other.exe")}}};
    for (size_t key = 0; key < keys; ++key) {
        HiveKeySpec spec{"Bulk\\Group" + std::to_string(key / 100) + "\\Key" + std::to_string(key), {}};
        for (size_t value = 0; value < values; ++value) {
            spec.Values.push_back(Sz("Value" + std::to_string(value),
                                     "C:\\Program Files\\Vendor\\Product " + std::to_string(key) + "\\file.dll"));
        }
        specs.push_back(std::move(spec));
    }
    if (!BuildHive(argv[2], specs)) {
        std::fprintf(stderr, "tidor-forge: cannot write the hive %s\n", argv[2]);
        return 1;
    }
    return 0;
}

// The trojan's service as it installs itself, in the current and the last
// known good control set, with the subkeys Windows gives a service and
// values of several types.
int SystemHive(int argc, char** argv)
{
    if (argc != 3)
        return Usage();
    std::vector<HiveKeySpec> specs = {
        {"Select", {Dword("Current", 1), Dword("Default", 1), Dword("Failed", 0), Dword("LastKnownGood", 2)}}};
    for (const char* set : {"ControlSet001", "ControlSet002"}) {
        const std::string service = std::string(set) + "\\Services\\abc";
        specs.push_back({service,
                         {ExpandSz("ImagePath", "C:\\WINDOWS\\system32\\abc.exe"), Dword("Type", 16),
                          Dword("Start", 2), Sz("DisplayName", "Abc Helper")}});
        specs.push_back({service + "\\Enum", {Dword("Count", 1), Sz("0", "Root\\LEGACY_ABC\\0000")}});
        specs.push_back({service + "\\Security", {Binary("Security", std::string("\x01\x00\xff", 3))}});
    }
    if (!BuildHive(argv[2], specs)) {
        std::fprintf(stderr, "tidor-forge: cannot write the hive %s\n", argv[2]);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::string(argv[1]) == "system-hive")
        return SystemHive(argc, argv);
    if (argc < 4)
        return Usage();
    const std::string command = argv[1];
    if (command == "tree")
        return Tree(argc, argv);
    if (command == "hive")
        return Hive(argc, argv);
    size_t index = 0;
    if (!ParseIndex(argv[2], index))
        return Usage();
    const std::optional<ForgedSample> sample = ForgeSample(SignatureTable[index]);
    if (!sample) {
        std::fprintf(stderr, "tidor-forge: record %zu cannot be forged\n", index);
        return 1;
    }
    std::vector<uint8_t> bytes;
    const char* path = nullptr;
    if (command == "sample" && argc == 4) {
        bytes = sample->Bytes;
        path = argv[3];
    } else if (command == "near-miss" && argc == 5) {
        bool known = false;
        for (NearMiss kind : AllNearMisses) {
            if (std::strcmp(argv[3], NearMissName(kind)) == 0) {
                bytes = ForgeNearMiss(*sample, kind);
                known = true;
            }
        }
        if (!known)
            return Usage();
        path = argv[4];
    } else {
        return Usage();
    }
    if (!WriteFileBytes(path, bytes)) {
        std::fprintf(stderr, "tidor-forge: cannot write %s\n", path);
        return 1;
    }
    return 0;
}
