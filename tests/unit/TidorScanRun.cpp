/*
 * Helpers for the scanning command's tests: scratch folders, reading and writing files, and
 * running a program as a child process whose output is caught in files. RunTidorScan and
 * RunProgram fork, send stdout and stderr to files in the scratch folder, change into it and exec.
 * The parent waits, then reads both files back into a ProgramRun. Other helpers read quarantine
 * run folders and their indexes, transform a kept copy back, and build the statistics text the
 * tests expect.
 */
#include "tests/unit/TidorScanRun.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "engine/SignatureTable.h"
#include "scan/ResultLines.h"
#include "scan/ScanStatistics.h"
#include "system/QuarantineTransform.h"
#include "tools/forge/SampleForge.h"

// Handed to execve so the child gets the parent's environment unchanged.
extern char** environ;

namespace fs = std::filesystem;

TempFolder::TempFolder()
{
    std::string pattern = (fs::temp_directory_path() / "tidor-scan-XXXXXX").string();
    // mkdtemp fills in the XXXXXX inside the string's own buffer; on failure path_ stays empty,
    // which is how Path() reports it.
    if (mkdtemp(pattern.data()))
        path_ = pattern;
}

TempFolder::~TempFolder()
{
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::error_code ignored;
    if (!path_.empty())
        fs::remove_all(path_, ignored);
}

bool RunningAsRoot()
{
    return geteuid() == 0;
}

std::vector<uint8_t> Sample(size_t record)
{
    const std::optional<ForgedSample> sample = ForgeSample(SignatureTable[record]);
    return sample ? sample->Bytes : std::vector<uint8_t>{};
}

bool WriteText(const std::string& path, const std::string& text)
{
    std::ofstream file(path, std::ios::binary);
    return static_cast<bool>(file << text);
}

std::map<std::string, std::vector<uint8_t>> Contents(const std::string& root)
{
    std::map<std::string, std::vector<uint8_t>> contents;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        // is_regular_file follows links, so links are ruled out first; otherwise a link to a file
        // would be read through it.
        if (!entry.is_symlink() && entry.is_regular_file()) {
            std::ifstream file(entry.path(), std::ios::binary);
            contents[entry.path().string()] = {std::istreambuf_iterator<char>(file), {}};
        }
    }
    return contents;
}


std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

std::string ReadText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

ProgramRun RunTidorScan(const std::vector<std::string>& arguments, const std::string& scratch,
                        bool childSignalIgnored)
{
    return RunProgram(TIDOR_SCAN_PROGRAM, arguments, scratch, childSignalIgnored);
}

namespace {

// The program's file, found on PATH before the fork: the child may only make
// calls that are safe between fork and exec.
std::string ProgramFile(const std::string& program)
{
    if (program.find('/') != std::string::npos)
        return program;
    const char* path = std::getenv("PATH");
    std::istringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        // An empty PATH entry stands for the current folder, so "/bin::/usr/bin" also tries
        // "./program".
        const std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    // A name not found is left as is; execve then fails and the child exits with 127.
    return program;
}

} // namespace

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& scratch, bool childSignalIgnored)
{
    const std::string outPath = scratch + "/stdout";
    const std::string errPath = scratch + "/stderr";
    // Resolved before the fork because the lookup allocates and calls getenv, which the child must
    // not do.
    const std::string file = ProgramFile(program);
    // argv[0] is the program as given, not the resolved file; the pointers stay valid because
    // program and arguments outlive the exec.
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ProgramRun run;
    // Only calls that are safe between fork and exec in a process with
    // threads.
    const pid_t child = fork();
    if (child == 0) {
        if (childSignalIgnored)
            signal(SIGCHLD, SIG_IGN);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0 ||
            chdir(scratch.c_str()) != 0)
            _exit(127);
        execve(file.c_str(), argv.data(), environ);
        _exit(127);
    }
    int status = 0;
    // Status stays -1 when the fork or the wait fails or the child is ended by a signal.
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
        run.Status = WEXITSTATUS(status);
    run.Out = ReadText(outPath);
    run.Err = ReadText(errPath);
    return run;
}

std::map<std::string, QuarantineIndexReading> QuarantineRuns(const std::string& folder)
{
    std::map<std::string, QuarantineIndexReading> runs;
    std::error_code missing;
    // With an error_code, a missing folder gives an empty map instead of an exception.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, missing)) {
        if (entry.is_directory())
            runs[entry.path().filename().string()] =
                ReadQuarantineIndex(ReadText(entry.path().string() + "/" + QuarantineIndexName));
    }
    return runs;
}

std::vector<uint8_t> DecodedCopy(const std::string& path)
{
    std::vector<uint8_t> bytes = ReadBytes(path);
    TransformQuarantineBytes(bytes.data(), bytes.size(), 0);
    return bytes;
}

uint64_t FileTimeOf(const std::string& path)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        return 0;
    // FILETIME counts 100 ns ticks from 1601, which is 11644473600 s before the Unix epoch: an
    // mtime of 0 s gives 116444736000000000.
    return (static_cast<uint64_t>(status.st_mtim.tv_sec) + 11644473600u) * 10000000u +
           static_cast<uint64_t>(status.st_mtim.tv_nsec) / 100u;
}

std::string Lines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

std::string Statistics(int scanned, int infected, int removed)
{
    ScanStatistics statistics;
    statistics.FilesScanned = scanned;
    statistics.FilesInfected = infected;
    statistics.FilesRemoved = removed;
    // Built by the program's own StatisticsBlockLines, so the expected text keeps its format.
    return Lines(StatisticsBlockLines(statistics));
}
