// scanrun: runs the scan without the main window, for tests and benchmarks.
//
//   scanrun.exe [--action remove|rename|leave] FOLDER
//   scanrun.exe [--action remove|rename|leave] --all-drives
//   scanrun.exe --list-signatures
//
// Every result line is printed to stdout as it arrives. With --time, the
// scan's own duration (without the program's start) goes to stderr.

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/SignatureTable.h"
#include "scan/RunScan.h"
#include "console/ScanMessageWindow.h"

namespace {

int Usage()
{
    std::fputs("usage: scanrun [--time] [--action remove|rename|leave] (FOLDER | --all-drives)\n"
               "       scanrun --list-signatures\n",
               stderr);
    return 2;
}

void ListSignatures()
{
    for (const SignatureRecord* record = SignatureTable; record->name[0] != '\0'; ++record) {
        std::printf("%s\n", SignatureRecordLine(*record).c_str());
    }
}

bool ParseAction(const char* name, int& action)
{
    if (std::strcmp(name, "remove") == 0)
        action = ActionRemove;
    else if (std::strcmp(name, "rename") == 0)
        action = ActionRename;
    else if (std::strcmp(name, "leave") == 0)
        action = ActionLeave;
    else
        return false;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Unbuffered, the C library writes a line a character at a time and
    // asks for the console's mode before each one, a round trip to the Wine
    // server: inside the scan's time. Each line is flushed whole instead.
    std::setvbuf(stdout, nullptr, _IOFBF, 4096);
    ScanSession session;
    bool timed = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--list-signatures") {
            ListSignatures();
            return 0;
        }
        if (argument == "--action") {
            if (++i == argc || !ParseAction(argv[i], session.UserAction))
                return Usage();
        } else if (argument == "--time") {
            timed = true;
        } else if (argument == "--all-drives") {
            session.ScanTarget = AllFixedDrives;
        } else if (!argument.empty() && argument[0] != '-' && session.ScanTarget.empty()) {
            session.ScanTarget = argument;
            // The walk appends "\*.*" itself.
            while (session.ScanTarget.size() > 2 && session.ScanTarget.back() == '\\')
                session.ScanTarget.pop_back();
        } else {
            return Usage();
        }
    }
    if (session.ScanTarget.empty())
        return Usage();

    ScanMessageWindow window(session, nullptr, [](const std::string& line) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    });
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    RunScan(session);
    QueryPerformanceCounter(&end);
    if (timed)
        std::fprintf(stderr, "scan time: %.1f ms\n",
                     static_cast<double>(end.QuadPart - start.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart));
    return 0;
}
