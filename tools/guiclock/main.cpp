// guiclock: times the program's own scan through its window. It finds the
// running main window, presses SCAN and waits until the status line reads
// "Scanning completed", then prints the milliseconds from the click, the
// milliseconds from the first text on the status line (the scan itself,
// without the pause before it starts) and the final result lines' count.
//
//   guiclock.exe [TIMEOUT-SECONDS]

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int ScanButton = 1052;
constexpr int StatusLine = 1065;
constexpr int ResultList = 1055;

std::wstring TextOf(HWND control)
{
    wchar_t text[512] = {};
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(control, WM_GETTEXT, sizeof text / sizeof text[0], reinterpret_cast<LPARAM>(text),
                        SMTO_ABORTIFHUNG, 5000, &copied);
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    const DWORD timeout = (argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 600) * 1000;
    HWND window = nullptr;
    for (int attempt = 0; attempt < 200 && !window; ++attempt) {
        window = FindWindowA(nullptr, "Tidor Ver 1.0");
        if (!window)
            Sleep(50);
    }
    if (!window) {
        std::fputs("guiclock: no window captioned \"Tidor Ver 1.0\"\n", stderr);
        return 2;
    }
    const HWND status = GetDlgItem(window, StatusLine);
    const DWORD start = GetTickCount();
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(ScanButton, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(window, ScanButton)));
    // The status line is empty until the scan shows its first path.
    DWORD firstStatus = 0;
    bool statusShown = false;
    for (std::wstring text = TextOf(status); text != L"Scanning completed"; text = TextOf(status)) {
        if (!statusShown && !text.empty()) {
            statusShown = true;
            firstStatus = GetTickCount();
        }
        if (GetTickCount() - start > timeout) {
            std::fputs("guiclock: the scan did not complete in time\n", stderr);
            return 1;
        }
        Sleep(5);
    }
    const DWORD end = GetTickCount();
    const DWORD elapsed = end - start;
    // A scan faster than one look at the status line shows no path.
    const DWORD scanning = end - (statusShown ? firstStatus : start);
    DWORD_PTR lines = 0;
    SendMessageTimeoutW(GetDlgItem(window, ResultList), LB_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG, 5000, &lines);
    std::printf("scan through the window: %lu ms from the click, %lu ms from the first status text, "
                "%lu result lines\n",
                static_cast<unsigned long>(elapsed), static_cast<unsigned long>(scanning),
                static_cast<unsigned long>(lines));
    return 0;
}
