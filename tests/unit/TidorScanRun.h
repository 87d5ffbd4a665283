#pragma once
// What the tests of the Linux scanning command share: scratch folders,
// small files, the built program run with its output caught, and the
// texts it is expected to print.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "system/QuarantineIndex.h"

// A fresh folder under the system's temporary folder, removed with all in it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Empty when no folder could be made.
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

bool RunningAsRoot();

// The forged sample of a table record; empty when none can be forged.
std::vector<uint8_t> Sample(size_t record);

bool WriteText(const std::string& path, const std::string& text);
std::string ReadText(const std::string& path);
std::vector<uint8_t> ReadBytes(const std::string& path);

// Every regular file below `root` and its bytes, links not followed.
std::map<std::string, std::vector<uint8_t>> Contents(const std::string& root);

struct ProgramRun {
    int Status = -1; // -1 when it did not exit by itself
    std::string Out;
    std::string Err;
};

// Runs the built program in `scratch`, its current folder, with its output
// sent to files there; with
// `childSignalIgnored`, it starts with SIGCHLD ignored, as some service
// managers and shells start their commands.
ProgramRun RunTidorScan(const std::vector<std::string>& arguments, const std::string& scratch,
                        bool childSignalIgnored = false);

// Runs `program` (looked up on PATH when it has no slash) in the same way.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& scratch, bool childSignalIgnored = false);

// Every run folder in a quarantine folder by its name, with its index as
// read (empty when there is none).
std::map<std::string, QuarantineIndexReading> QuarantineRuns(const std::string& folder);

// The original bytes of a quarantine's copy.
std::vector<uint8_t> DecodedCopy(const std::string& path);

// A file's last write time as a FILETIME count.
uint64_t FileTimeOf(const std::string& path);

// The lines, each ended by a line feed.
std::string Lines(const std::vector<std::string>& lines);

// The statistics block the program ends with.
std::string Statistics(int scanned, int infected, int removed);
