// scanrun.exe, the scan without its window, as tests and benchmarks use it.

#include <gtest/gtest.h>

#include <sstream>

#include "tests/win/WinTestSupport.h"

namespace {

// ExitCode keeps its zero default when the process never started.
struct ToolResult {
    DWORD ExitCode = 0;
    std::vector<std::string> Lines;
};

// Runs scanrun.exe from this build tree with the given arguments and
// collects what it prints.
ToolResult RunScanRun(const std::string& arguments)
{
    // Removing the last two path parts turns X\tests\win into X, the root under which
    // tools\scanrun.exe is found.
    std::string tree = TestProgramFolder(); // ...\tests\win
    for (int up = 0; up < 2; ++up)
        tree.resize(tree.rfind('\\'));
    std::string command = "\"" + tree + "\\tools\\scanrun.exe\" " + arguments;

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    EXPECT_TRUE(CreatePipe(&readEnd, &writeEnd, &inherit, 0));
    // The child inherits only the write end as its output and error; the read end stays here and
    // is not inheritable.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process{};
    ToolResult result;
    const BOOL started = CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &startup, &process);
    // After this close the child holds the only write end, so ReadFile fails or reads 0 bytes once
    // the child exits and the loop ends; otherwise the read would wait forever.
    CloseHandle(writeEnd);
    EXPECT_TRUE(started) << command;
    std::string output;
    char buffer[4096];
    DWORD got = 0;
    while (started && ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0)
        output.append(buffer, got);
    CloseHandle(readEnd);
    if (started) {
        // Output is already read to the end here, and waiting at most a minute bounds a child that
        // closed its output but still runs.
        WaitForSingleObject(process.hProcess, 60000);
        GetExitCodeProcess(process.hProcess, &result.ExitCode);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        result.Lines.push_back(line);
    }
    return result;
}

TEST(ScanRunTool, ListsTheSignatureTable)
{
    const ToolResult result = RunScanRun("--list-signatures");
    EXPECT_EQ(result.ExitCode, 0u);
    // scanrun prints one line per signature record.
    ASSERT_EQ(result.Lines.size(), SignatureRecordCount);
    EXPECT_EQ(result.Lines[1], "W32/Quol.Hoik.Trojan\t-6832\tfa8bd183c9fff2ae8bca4fc1e902f3a58bca8d84\t8301\t"
                               "8d70fcffffe93ac6ffffb810594000e98cdeffff\t27136\t1");
}

TEST(ScanRunTool, PrintsTheResultLinesOfAFolderScan)
{
    ClearFolder("D:");
    MakeFolders("D:\\tool");
    WriteInfectedSample("D:\\tool\\infected.exe", 11);
    WriteFileText("D:\\tool\\clean.txt", "clean");
    // "--action leave" leaves the infected file in place, so its line says it was not disinfected
    // and the removed count is 0.
    const ToolResult result = RunScanRun("--action leave D:\\tool\\");
    EXPECT_EQ(result.ExitCode, 0u);
    const std::vector<std::string> expected = {
        "D:\\tool\\infected.exe     W32/Quol.Hsdg.Trojan not disinfected as per user's selection",
        " ",
        "Scanning statistics",
        "------------------------------",
        "Total files scanned\t\t:  2",
        "Total files infected\t\t:  1",
        "Total files removed\t\t:  0",
    };
    EXPECT_EQ(result.Lines, expected);
}

TEST(ScanRunTool, RefusesUnknownArguments)
{
    // An unknown action value and an empty argument list both end with exit code 2.
    EXPECT_EQ(RunScanRun("--action delete D:\\tool").ExitCode, 2u);
    EXPECT_EQ(RunScanRun("").ExitCode, 2u);
}

} // namespace
