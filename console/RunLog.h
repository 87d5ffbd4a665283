#pragma once
// The run log an administrator collects: appended run after run, and never
// let grow past MaxLogSize: before a line would take it past, the log is
// moved to the same name with ".old" added (replacing the older one) and
// begun afresh. A rotation that fails at any step keeps both files and lets
// the log grow. A log that cannot be written is reported, never fatal.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

constexpr uint64_t MaxLogSize = 1024 * 1024;

// The log of the NT family lives in the Windows folder's "Debug" folder, the
// 9x family's in the Windows folder itself.
std::string DefaultLogFolder(const std::string& windowsFolder, bool ntFamily);
std::string DefaultLogPath(const std::string& windowsFolder, bool ntFamily);

std::string RotatedLogPath(const std::string& path);
// Where a rotation puts the previous ".old" until the log has taken its name:
// only then is it removed.
std::string RetiredLogPath(const std::string& path);

// The renaming and removing a rotation does. Each gives 0 or the errno value
// of its failure. A test puts failing ones in their place.
class LogFileOperations {
public:
    virtual ~LogFileOperations() = default;
    virtual int Rename(const std::string& from, const std::string& to);
    virtual int Remove(const std::string& path);
    virtual bool Exists(const std::string& path);
};

struct LocalTime {
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
};

struct WindowsVersionInfo {
    unsigned Platform = 0; // 1: the 9x family, 2: NT
    unsigned Major = 0, Minor = 0, Build = 0;
    std::string ServicePack;
};

// "Windows 98 4.10.2222", "Windows XP 5.1.2600 Service Pack 3", ...
std::string WindowsVersionText(const WindowsVersionInfo& version);

// The first line of each run: when, which Tidor, where, on what, asked how.
std::string LogHeaderLine(const LocalTime& time, const std::string& computerName, const std::string& windowsVersion,
                          const std::string& optionsText);

// The last line of each run.
std::string LogExitLine(int exitCode, const std::string& meaning, double scanMilliseconds);

class RunLog {
public:
    RunLog() : files_(standardFiles_) {}
    explicit RunLog(LogFileOperations& files) : files_(files) {}
    RunLog(const RunLog&) = delete;
    RunLog& operator=(const RunLog&) = delete;
    ~RunLog();

    // Opens `path` for appending. False when it cannot be written; the
    // reason is among Warnings().
    bool Open(const std::string& path);
    bool IsOpen() const { return file_ != nullptr; }
    // Appends the line with a CR LF and hands it to the disk at once, so
    // that a run cut short keeps what it logged.
    void Write(const std::string& line);
    // What went wrong with the log, each once, for standard error.
    const std::vector<std::string>& Warnings() const { return warnings_; }
    // The warnings not handed out before, to be shown as they happen.
    std::vector<std::string> TakeNewWarnings();

private:
    void Rotate();
    void Warn(const std::string& text);

    LogFileOperations standardFiles_;
    LogFileOperations& files_;
    std::string path_;
    std::FILE* file_ = nullptr;
    // A rotation that failed is not tried again in the same run.
    bool rotationFailed_ = false;
    uint64_t size_ = 0;
    std::vector<std::string> warnings_;
    size_t warningsTaken_ = 0;
};
