// The offline cleaning over hostile hives. The input is written as the
// SOFTWARE and SYSTEM hives and a user's NTUSER.DAT of an installation in a
// scratch folder, and one detection is cleaned there with removal on:
// hivex parses, and whatever it hands back, the cleaning must neither crash
// nor lose anything. For each of the three files:
//  - either it is the input byte for byte, or it opens as a hive and a
//    backup beside it is the input byte for byte;
//  - nothing but its backup stays beside it (no new hive half written).

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "rescue/Hive.h"
#include "rescue/Installation.h"
#include "rescue/OfflineCleanup.h"

namespace {

namespace fs = std::filesystem;

class Silent final : public CleanupOutput {
public:
    void Line(const std::string&) override {}
    void Problem(const std::string&) override {}
    void Remark(const std::string&) override {}
};

std::vector<uint8_t> Read(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

bool Write(const std::string& path, const uint8_t* data, size_t size)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(file);
}

// One scratch installation for the whole run, emptied after each input.
const std::string& Root()
{
    static const std::string root = [] {
        std::string pattern = (fs::temp_directory_path() / "fuzz-hive-XXXXXX").string();
        Require(mkdtemp(pattern.data()) != nullptr);
        fs::create_directories(pattern + "/WINDOWS/System32/config");
        fs::create_directories(pattern + "/Users/u");
        return pattern;
    }();
    return root;
}

void RemoveRoot()
{
    std::error_code ignored;
    fs::remove_all(Root(), ignored);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& root = Root();
    // Registered after the root's name is made, so run before it goes.
    static const bool removedAtExit = std::atexit(RemoveRoot) == 0;
    Require(removedAtExit);
    const std::vector<std::string> folders = {root + "/WINDOWS/System32/config", root + "/Users/u"};
    const std::vector<std::string> hives = {folders[0] + "/SOFTWARE", folders[0] + "/SYSTEM",
                                            folders[1] + "/NTUSER.DAT"};
    for (const std::string& hive : hives)
        Require(Write(hive, data, size));

    {
        Silent output;
        ScanStatistics statistics;
        CleanupOptions options;
        options.Remove = true;
        OfflineCleanup cleanup(Installation{root, root + "/WINDOWS", 'C', InstallationFamily::Nt}, options,
                               statistics, output);
        cleanup.BeforeAction("W32/Quol.Fuzz", "C:\\WINDOWS\\system32\\abc.exe");
        cleanup.AddFileLine("C:\\WINDOWS\\system32\\abc.exe");
        cleanup.AfterRemoval();
        cleanup.Finish();
    }

    const std::vector<uint8_t> input(data, data + size);
    for (const std::string& hive : hives) {
        const std::string backup = hive + ".tidor-backup";
        if (Read(hive) != input) {
            Require(static_cast<bool>(OpenHive(hive, false)));
            Require(Read(backup) == input);
        }
    }
    for (const std::string& folder : folders) {
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            const bool backup = name.size() > 13 && name.compare(name.size() - 13, 13, ".tidor-backup") == 0;
            Require(name == "SOFTWARE" || name == "SYSTEM" || name == "NTUSER.DAT" || backup);
            if (name.find(".tidor-") != std::string::npos)
                fs::remove(entry.path());
        }
    }
    return 0;
}
