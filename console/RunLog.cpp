#include "console/RunLog.h"

#include <cerrno>
#include <cstring>

#include "TidorVersion.h"

namespace {

std::string JoinPath(const std::string& folder, const char* name)
{
    if (!folder.empty() && folder.back() == '\\')
        return folder + name;
    return folder + "\\" + name;
}

std::string TwoDigits(int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

std::string WindowsName(const WindowsVersionInfo& version)
{
    const unsigned number = version.Major * 100 + version.Minor;
    if (version.Platform == 1) {
        switch (number) {
        case 400:
            return "Windows 95";
        case 410:
            return "Windows 98";
        case 490:
            return "Windows Me";
        default:
            return "Windows";
        }
    }
    if (version.Platform == 2) {
        switch (number) {
        case 400:
            return "Windows NT 4.0";
        case 500:
            return "Windows 2000";
        case 501:
            return "Windows XP";
        case 502:
            return "Windows Server 2003";
        case 600:
            return "Windows Vista";
        case 601:
            return "Windows 7";
        case 602:
            return "Windows 8";
        case 603:
            return "Windows 8.1";
        case 1000:
            return version.Build >= 22000 ? "Windows 11" : "Windows 10";
        default:
            return "Windows NT";
        }
    }
    return "Windows";
}

std::string ErrorText()
{
    return std::strerror(errno);
}

} // namespace

std::string DefaultLogFolder(const std::string& windowsFolder, bool ntFamily)
{
    if (!ntFamily)
        return windowsFolder;
    return JoinPath(windowsFolder, "Debug");
}

std::string DefaultLogPath(const std::string& windowsFolder, bool ntFamily)
{
    return JoinPath(DefaultLogFolder(windowsFolder, ntFamily), "Tidor.log");
}

std::string RotatedLogPath(const std::string& path)
{
    return path + ".old";
}

std::string RetiredLogPath(const std::string& path)
{
    return path + ".older";
}

int LogFileOperations::Rename(const std::string& from, const std::string& to)
{
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int LogFileOperations::Remove(const std::string& path)
{
    return std::remove(path.c_str()) == 0 ? 0 : errno;
}

bool LogFileOperations::Exists(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file) {
        std::fclose(file);
        return true;
    }
    // A folder, or a file that may not be read, is there all the same.
    return errno != ENOENT;
}

std::string WindowsVersionText(const WindowsVersionInfo& version)
{
    std::string text = WindowsName(version) + " " + std::to_string(version.Major) + "." +
                       std::to_string(version.Minor) + "." + std::to_string(version.Build);
    // 9x fills the service-pack field with a blank or a letter.
    const size_t first = version.ServicePack.find_first_not_of(' ');
    if (first != std::string::npos)
        text += " " + version.ServicePack.substr(first, version.ServicePack.find_last_not_of(' ') + 1 - first);
    return text;
}

std::string LogHeaderLine(const LocalTime& time, const std::string& computerName, const std::string& windowsVersion,
                          const std::string& optionsText)
{
    return "== " + std::to_string(time.Year) + "-" + TwoDigits(time.Month) + "-" + TwoDigits(time.Day) + " " +
           TwoDigits(time.Hour) + ":" + TwoDigits(time.Minute) + ":" + TwoDigits(time.Second) + "  Tidor " +
           TIDOR_VERSION + "  " + computerName + "  " + windowsVersion + "  " + optionsText;
}

std::string LogExitLine(int exitCode, const std::string& meaning, double scanMilliseconds)
{
    char time[64];
    std::snprintf(time, sizeof time, "%.1f", scanMilliseconds);
    return "Exit code " + std::to_string(exitCode) + ": " + meaning + " (scan time: " + time + " ms)";
}

RunLog::~RunLog()
{
    if (file_)
        std::fclose(file_);
}

bool RunLog::Open(const std::string& path)
{
    path_ = path;
    file_ = std::fopen(path.c_str(), "ab");
    if (!file_) {
        Warn("cannot write the log " + path + ": " + ErrorText());
        return false;
    }
    // Appending puts the position at the end only with the first write.
    if (std::fseek(file_, 0, SEEK_END) == 0) {
        const long size = std::ftell(file_);
        size_ = size > 0 ? static_cast<uint64_t>(size) : 0;
    }
    return true;
}

void RunLog::Write(const std::string& line)
{
    if (!file_)
        return;
    const uint64_t length = line.size() + 2;
    if (size_ > 0 && size_ + length > MaxLogSize && !rotationFailed_)
        Rotate();
    if (!file_)
        return;
    if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() || std::fwrite("\r\n", 1, 2, file_) != 2 ||
        std::fflush(file_) != 0) {
        Warn("cannot write the log " + path_ + ": " + ErrorText());
        return;
    }
    size_ += length;
}

void RunLog::Rotate()
{
    std::fclose(file_);
    file_ = nullptr;
    const std::string old = RotatedLogPath(path_);
    const std::string retired = RetiredLogPath(path_);
    // Nothing is removed before the log has taken the name ".old": until
    // then the previous ".old" only steps aside, and steps back when the log
    // cannot follow (on Windows a rename fails while another program holds
    // the log open, and never replaces a file).
    int error = 0;
    bool steppedAside = false;
    if (files_.Exists(old)) {
        // Left by an earlier rotation that finished but could not remove it.
        if (files_.Exists(retired))
            error = files_.Remove(retired);
        if (error == 0) {
            error = files_.Rename(old, retired);
            steppedAside = error == 0;
        }
    }
    // Without ".old", a retired log left behind is the previous ".old" of a
    // rotation cut short: it is dropped below, as that rotation meant to.
    if (error == 0)
        error = files_.Rename(path_, old);
    if (error != 0) {
        rotationFailed_ = true;
        Warn("cannot move the log " + path_ + " to " + old + " (" + std::strerror(error) + "): it grows past 1 MB");
        if (steppedAside && files_.Rename(retired, old) != 0)
            Warn("the older log " + old + " is kept as " + retired);
        file_ = std::fopen(path_.c_str(), "ab");
        if (!file_)
            Warn("cannot write the log " + path_ + ": " + ErrorText());
        return;
    }
    // What failing leaves is removed by the next rotation.
    files_.Remove(retired);
    size_ = 0;
    file_ = std::fopen(path_.c_str(), "ab");
    if (!file_)
        Warn("cannot write the log " + path_ + " after moving it to " + old + ": " + ErrorText());
}

std::vector<std::string> RunLog::TakeNewWarnings()
{
    std::vector<std::string> taken(warnings_.begin() + static_cast<std::ptrdiff_t>(warningsTaken_), warnings_.end());
    warningsTaken_ = warnings_.size();
    return taken;
}

void RunLog::Warn(const std::string& text)
{
    for (const std::string& warning : warnings_) {
        if (warning == text)
            return;
    }
    warnings_.push_back(text);
}
