#include "console/RunLog.h"

#include <cerrno>
#include <cstring>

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
           TwoDigits(time.Hour) + ":" + TwoDigits(time.Minute) + ":" + TwoDigits(time.Second) + "  " +
           computerName + "  " + windowsVersion + "  " + optionsText;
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
    if (size_ > 0 && size_ + length > MaxLogSize)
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
    // The older part goes first, and it goes by renaming: until the rename
    // has happened the log stays whole where it was, so a rotation that fails
    // or is cut short loses nothing of it. What the rotation replaces is the
    // previous ".old", which it was meant to drop.
    std::fclose(file_);
    file_ = nullptr;
    const std::string old = RotatedLogPath(path_);
    if ((std::remove(old.c_str()) != 0 && errno != ENOENT) || std::rename(path_.c_str(), old.c_str()) != 0) {
        Warn("cannot move the log " + path_ + " to " + old + " (" + ErrorText() + "): it grows past 1 MB");
        file_ = std::fopen(path_.c_str(), "ab");
        if (!file_)
            Warn("cannot write the log " + path_ + ": " + ErrorText());
        return;
    }
    size_ = 0;
    file_ = std::fopen(path_.c_str(), "ab");
    if (!file_)
        Warn("cannot write the log " + path_ + " after moving it to " + old + ": " + ErrorText());
}

void RunLog::Warn(const std::string& text)
{
    for (const std::string& warning : warnings_) {
        if (warning == text)
            return;
    }
    warnings_.push_back(text);
}
