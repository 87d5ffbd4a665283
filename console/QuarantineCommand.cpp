/*
 * Carries out /quarantine and /restore against the default quarantine folder. A listing reads
 * every run and prints it. A restore picks a run, narrows the folder's access list, and restores
 * the run with a detector that names the signature a file matches. Each resulting line goes
 * through RestoreReport to standard output or standard error and into the run log, which ends with
 * an exit line. RunQuarantineCommand picks one of the two and flushes standard output before
 * returning the code.
 */
#include "console/QuarantineCommand.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "console/ExitCode.h"
#include "console/QuarantineListing.h"
#include "console/RunLog.h"
#include "console/RunLogPlace.h"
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
    // /quiet hides the listing itself. The code is 0 either way, since listing changes nothing.
    if (!options.Quiet)
        std::fputs(Shown(QuarantineListingText(ListQuarantine(folder))).c_str(), stdout);
    return ExitNothingInfected;
}

// A restore's words: the restored entries on standard output, the rest on
// standard error, and all of them in the run log, as a scan's are.
class RestoreReport {
public:
    explicit RestoreReport(const CommandLineOptions& options) : options_(options)
    {
        QueryPerformanceCounter(&start_);
        // The header is written only when the log opened, and a closed log ignores later writes.
        // Why it failed reaches standard error through ReportLogWarnings just below.
        if (log_.Open(RunLogPath(options)))
            log_.Write(RunLogHeader(options));
        ReportLogWarnings();
    }

    void Output(const std::string& line)
    {
        if (!options_.Quiet)
            std::printf("%s\n", line.c_str());
        log_.Write(line);
    }

    void Warn(const std::string& text)
    {
        std::fprintf(stderr, "tidorcmd: warning: %s\n", text.c_str());
        log_.Write("Warning: " + text);
    }

    // An entry left in the quarantine, or a restore that could not begin.
    void Problem(const std::string& text)
    {
        std::fprintf(stderr, "tidorcmd: %s\n", text.c_str());
        log_.Write("Error: " + text);
    }

    int Finish(int exitCode)
    {
        log_.Write(LogExitLine(exitCode, RestoreExitCodeMeaning(exitCode), MillisecondsSince(start_)));
        // This is called again so that a warning raised by writing the exit line, such as a failed
        // rotation, still reaches standard error.
        ReportLogWarnings();
        return exitCode;
    }

private:
    void ReportLogWarnings()
    {
        for (const std::string& warning : log_.TakeNewWarnings())
            std::fprintf(stderr, "tidorcmd: warning: %s\n", warning.c_str());
    }

    const CommandLineOptions& options_;
    RunLog log_;
    LARGE_INTEGER start_{};
};

int Restore(const CommandLineOptions& options, const std::string& folder)
{
    RestoreReport report(options);
    const std::vector<std::string> runs = ListQuarantineRunIds(folder);
    // With no runs and no run named, there is nothing to do, and that is not an error. A named run
    // with an empty quarantine falls through and is reported as missing, with code 4.
    if (runs.empty() && options.RestoreRun.empty()) {
        report.Output("The quarantine is empty.");
        return report.Finish(ExitNothingInfected);
    }
    // runs.back() stands for the latest run, so the order ListQuarantineRunIds gives decides what
    // an unnamed /restore restores.
    const std::string id = options.RestoreRun.empty() ? runs.back() : options.RestoreRun;
    if (std::find(runs.begin(), runs.end(), id) == runs.end()) {
        report.Problem("the quarantine holds no run " + id + " (tidorcmd /quarantine lists them)");
        return report.Finish(ExitBadArguments);
    }

    // An index that someone without rights could have planted is never
    // carried out.
    QuarantineAccess access;
    // If narrowing fails, nothing is restored and the code is 3, not 4, since the run itself
    // exists.
    if (!access.Narrow(folder)) {
        report.Problem("the access list of " + folder + " cannot be narrowed: nothing restored");
        return report.Finish(ExitSomeLeft);
    }
    const FileSystem files;
    // Gives the matched signature record's name, or an empty text when the file cannot be opened
    // or matches no record.
    const auto detect = [&files](const std::string& path) {
        FileByteSource file;
        if (!file.Open(files, path))
            return std::string();
        ByteReader reader(file);
        const SignatureRecord* record = FindMatchingRecord(reader);
        return record ? std::string(record->name) : std::string();
    };
    const RestoreOutcome outcome = RestoreQuarantineRun(folder, id, files.Wide(), detect);
    for (const std::string& line : outcome.Restored)
        report.Output(line);
    for (const std::string& line : outcome.Warnings)
        report.Warn(line);
    for (const std::string& line : outcome.NotRestored)
        report.Problem(line);
    return report.Finish(outcome.AllRestored() ? ExitNothingInfected : ExitSomeLeft);
}

} // namespace

int RunQuarantineCommand(const CommandLineOptions& options)
{
    const std::string folder = DefaultQuarantineFolder();
    const int code = options.Restore ? Restore(options, folder) : List(options, folder);
    // Flushed here so that all printed text is out before the program ends with this code.
    std::fflush(stdout);
    return code;
}
