// tidorcmd: the scan without a window, for the administrator's management
// system. Every question is decided here and every result goes to standard
// output and the run log; the exit code tells the outcome.

#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "console/CommandLine.h"
#include "console/Decisions.h"
#include "console/ExitCode.h"
#include "console/QuarantineCommand.h"
#include "console/RunLog.h"
#include "console/RunLogPlace.h"
#include "console/ScanMessageWindow.h"
#include "scan/RunScan.h"
#include "system/ProcessToken.h"
#include "system/UniqueHandle.h"
#include "system/QuarantineStore.h"
#include "system/ScanLock.h"

static_assert(AnswerOk == IDOK && AnswerCancel == IDCANCEL && AnswerIgnore == IDIGNORE && AnswerYes == IDYES &&
                  AnswerNo == IDNO,
              "the decisions answer with the message box's own codes");

namespace {

// 0 when the folder can be listed, else why not. A FOLDER that cannot be
// listed is no clean folder: the scan would find nothing in it.
DWORD FolderListingError(const FileSystem& files, const std::string& folder)
{
    FoundEntry entry;
    const FindHandle found(files.FindFirst(folder + "\\*.*", entry));
    if (found)
        return 0;
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_NO_MORE_FILES)
        return error;
    // Only an empty drive root lists nothing at all.
    const DWORD attributes = files.Attributes(folder + "\\");
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : error;
}

class UnattendedScan {
public:
    explicit UnattendedScan(const CommandLineOptions& options) : options_(options)
    {
        session_.ScanTarget = options.Folder.empty() ? AllFixedDrives : options.Folder;
        session_.UserAction = options.Report ? ActionLeave : ActionRemove;
        session_.ShowMessageDialog = [this](const std::string& text, const std::string&, UINT style) {
            return Decide(text, style);
        };
        session_.ShowNotice = [this](const std::string& text, const std::string& caption) {
            Warn(text + ": " + caption);
        };
        if (!options.Report)
            session_.Quarantine = &quarantine_;
    }

    int Run()
    {
        if (log_.Open(RunLogPath(options_)))
            log_.Write(RunLogHeader(options_));
        ReportLogWarnings();
        const std::optional<bool> administrator = RunsWithAdministratorRights();
        if (administrator && !*administrator)
            Warn("running without administrator rights: files, programs and registry values that need them "
                 "are neither scanned nor removed; run tidorcmd elevated or as the local system account");
        if (!options_.Folder.empty()) {
            if (const DWORD error = FolderListingError(session_.Files, options_.Folder)) {
                Fail("cannot list the folder " + options_.Folder + ": " + FolderErrorText(error));
                return exitCode_;
            }
        }

        ScanMessageWindow window(session_, nullptr, [this](const std::string& line) { Output(line); });
        QueryPerformanceCounter(&start_);
        RunScan(session_);
        // Already written when the computer was to restart.
        if (!finished_)
            Finish();
        return exitCode_;
    }

private:
    int Decide(const std::string& text, UINT style)
    {
        const int answer = DecideQuestion(text, style, options_);
        if (IdentifyQuestion(text) == Question::RestartNow && answer == AnswerYes) {
            // The restart ends this program: the log is finished first.
            Finish();
            log_.Write("Restarting the computer");
            std::fflush(stdout);
        }
        return answer;
    }

    void Finish()
    {
        if (const int unread = session_.Statistics.FoldersUnread)
            Warn(unread == 1 ? "1 folder could not be read: its files were not scanned"
                             : std::to_string(unread) + " folders could not be read: their files were not scanned");
        finished_ = true;
        ReportQuarantineMessages();
        exitCode_ = ScanExitCode(session_.Statistics, options_.Report);
        log_.Write(LogExitLine(exitCode_, ExitCodeMeaning(exitCode_, options_.Report), MillisecondsSince(start_)));
        ReportLogWarnings();
    }

    void Output(const std::string& line)
    {
        if (!options_.Quiet) {
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        }
        log_.Write(line);
        ReportLogWarnings();
        ReportQuarantineMessages();
    }

    // A removal's result line follows its record: what the quarantine had
    // to say comes right after it.
    void ReportQuarantineMessages()
    {
        for (const QuarantineMessage& message : quarantine_.TakeMessages()) {
            if (message.Warning)
                Warn(message.Text);
            else
                log_.Write(message.Text);
        }
    }

    // Nothing was scanned: the run ends as one with bad arguments.
    void Fail(const std::string& text)
    {
        std::fprintf(stderr, "tidorcmd: %s\n", text.c_str());
        log_.Write("Error: " + text);
        exitCode_ = ExitBadArguments;
        log_.Write(LogExitLine(exitCode_, ExitCodeMeaning(exitCode_, options_.Report), 0.0));
        ReportLogWarnings();
    }

    void Warn(const std::string& text)
    {
        std::fprintf(stderr, "tidorcmd: warning: %s\n", text.c_str());
        log_.Write("Warning: " + text);
    }

    // Each trouble with the log once, as it happens.
    void ReportLogWarnings()
    {
        for (const std::string& warning : log_.TakeNewWarnings())
            std::fprintf(stderr, "tidorcmd: warning: %s\n", warning.c_str());
    }

    const CommandLineOptions& options_;
    ScanSession session_;
    QuarantineStore quarantine_{DefaultQuarantineFolder(), "tidorcmd", session_.Files.Wide()};
    RunLog log_;
    LARGE_INTEGER start_{};
    bool finished_ = false;
    int exitCode_ = ExitNothingInfected;
};

} // namespace

int main(int argc, char** argv)
{
    // No "insert a disk" or "cannot open" box of the system either.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    // Each line leaves whole: unbuffered, the C library writes a character
    // at a time and asks for the console's mode before each one.
    std::setvbuf(stdout, nullptr, _IOFBF, 4096);

    const ParsedCommandLine parsed = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.Options) {
        std::fprintf(stderr, "tidorcmd: %s (tidorcmd /? tells the usage)\n", parsed.Error.c_str());
        return ExitBadArguments;
    }
    if (parsed.Options->Help) {
        std::fputs(UsageText().c_str(), stdout);
        return ExitNothingInfected;
    }
    // The listing only reads; a scan or a restore changes what another
    // scan would change too.
    if (parsed.Options->ListQuarantine)
        return RunQuarantineCommand(*parsed.Options);
    ScanLock lock;
    if (!lock.Acquire()) {
        std::fprintf(stderr, "tidorcmd: another scan is running\n");
        return ExitAnotherScan;
    }
    if (parsed.Options->Restore)
        return RunQuarantineCommand(*parsed.Options);
    UnattendedScan scan(*parsed.Options);
    const int code = scan.Run();
    std::fflush(stdout);
    return code;
}
