#include "console/QuarantineCommand.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "console/ExitCode.h"
#include "console/QuarantineListing.h"
#include "engine/Matcher.h"
#include "scan/FileByteSource.h"
#include "system/QuarantineAccess.h"
#include "system/QuarantineFiles.h"
#include "system/QuarantineRestore.h"
#include "system/QuarantineStore.h"
#include "system/WideText.h"

namespace {

// The index's UTF-8 as the console's ANSI text.
std::string Shown(const std::string& text)
{
    return FromWide(ToWide(text, CP_UTF8), CP_ACP);
}

int List(const CommandLineOptions& options, const std::string& folder)
{
    if (!options.Quiet)
        std::fputs(Shown(QuarantineListingText(ListQuarantine(folder))).c_str(), stdout);
    return ExitNothingInfected;
}

int Restore(const CommandLineOptions& options, const std::string& folder)
{
    const std::vector<std::string> runs = ListQuarantineRunIds(folder);
    if (runs.empty() && options.RestoreRun.empty()) {
        if (!options.Quiet)
            std::fputs("The quarantine is empty.\n", stdout);
        return ExitNothingInfected;
    }
    const std::string id = options.RestoreRun.empty() ? runs.back() : options.RestoreRun;
    if (std::find(runs.begin(), runs.end(), id) == runs.end()) {
        std::fprintf(stderr, "tidorcmd: the quarantine holds no run %s (tidorcmd /quarantine lists them)\n",
                     id.c_str());
        return ExitBadArguments;
    }

    // An index that someone without rights could have planted is never
    // carried out.
    QuarantineAccess access;
    if (!access.Narrow(folder)) {
        std::fprintf(stderr, "tidorcmd: the access list of %s cannot be narrowed: nothing restored\n",
                     folder.c_str());
        return ExitSomeLeft;
    }
    const FileSystem files;
    const auto detect = [&files](const std::string& path) {
        FileByteSource file;
        if (!file.Open(files, path))
            return std::string();
        ByteReader reader(file);
        const SignatureRecord* record = FindMatchingRecord(reader);
        return record ? std::string(record->name) : std::string();
    };
    const RestoreOutcome outcome = RestoreQuarantineRun(folder, id, files.Wide(), detect);
    if (!options.Quiet) {
        for (const std::string& line : outcome.Restored)
            std::printf("%s\n", line.c_str());
    }
    for (const std::string& line : outcome.Warnings)
        std::fprintf(stderr, "tidorcmd: warning: %s\n", line.c_str());
    for (const std::string& line : outcome.NotRestored)
        std::fprintf(stderr, "tidorcmd: %s\n", line.c_str());
    return outcome.AllRestored() ? ExitNothingInfected : ExitSomeLeft;
}

} // namespace

int RunQuarantineCommand(const CommandLineOptions& options)
{
    const std::string folder = DefaultQuarantineFolder();
    const int code = options.Restore ? Restore(options, folder) : List(options, folder);
    std::fflush(stdout);
    return code;
}
