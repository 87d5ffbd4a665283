#include "tests/gui/GuiDriver.h"

#include <fstream>

namespace {

constexpr DWORD PollInterval = 20;
constexpr UINT AnswerTimeout = 5000;
constexpr const char* NoAnswer = "<no answer>";

bool Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD_PTR& result)
{
    return SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, AnswerTimeout, &result) != 0;
}

std::string Narrow(const std::wstring& text)
{
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string narrow(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), &narrow[0], size, nullptr,
                        nullptr);
    return narrow;
}

struct WindowSearch {
    DWORD ProcessId = 0;
    std::vector<HWND> Found;
};

BOOL CALLBACK CollectProcessWindow(HWND window, LPARAM context)
{
    auto* search = reinterpret_cast<WindowSearch*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == search->ProcessId && IsWindowVisible(window))
        search->Found.push_back(window);
    return TRUE;
}

BOOL CALLBACK CollectVisibleWindow(HWND window, LPARAM context)
{
    if (IsWindowVisible(window))
        reinterpret_cast<std::vector<HWND>*>(context)->push_back(window);
    return TRUE;
}

template <typename T>
void Put(std::ofstream& file, const T& value)
{
    file.write(reinterpret_cast<const char*>(&value), sizeof value);
}

} // namespace

bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    for (;;) {
        if (condition())
            return true;
        if (GetTickCount() - start >= timeoutMs)
            return false;
        Sleep(PollInterval);
    }
}

std::string WindowText(HWND window)
{
    DWORD_PTR length = 0;
    if (!Send(window, WM_GETTEXTLENGTH, 0, 0, length))
        return NoAnswer;
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    if (!Send(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(&text[0]), copied))
        return NoAnswer;
    text.resize(copied);
    return Narrow(text);
}

std::vector<std::string> ListBoxLines(HWND listBox)
{
    std::vector<std::string> lines;
    DWORD_PTR count = 0;
    if (!Send(listBox, LB_GETCOUNT, 0, 0, count) || static_cast<LRESULT>(count) == LB_ERR)
        return {NoAnswer};
    for (DWORD_PTR index = 0; index < count; ++index) {
        DWORD_PTR length = 0;
        if (!Send(listBox, LB_GETTEXTLEN, index, 0, length) || static_cast<LRESULT>(length) == LB_ERR) {
            lines.emplace_back(NoAnswer);
            break;
        }
        std::wstring line(length + 1, L'\0');
        DWORD_PTR copied = 0;
        if (!Send(listBox, LB_GETTEXT, index, reinterpret_cast<LPARAM>(&line[0]), copied) ||
            static_cast<LRESULT>(copied) == LB_ERR) {
            lines.emplace_back(NoAnswer);
            break;
        }
        line.resize(copied);
        lines.push_back(Narrow(line));
    }
    return lines;
}

bool IsShown(HWND dialog, int id)
{
    const HWND control = GetDlgItem(dialog, id);
    return control && IsWindowVisible(control);
}

bool IsEnabled(HWND dialog, int id)
{
    const HWND control = GetDlgItem(dialog, id);
    return control && IsWindowEnabled(control);
}

std::string ControlText(HWND dialog, int id)
{
    const HWND control = GetDlgItem(dialog, id);
    return control ? WindowText(control) : NoAnswer;
}

void Click(HWND dialog, int id)
{
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

void PressKey(HWND dialog, WPARAM key)
{
    // A first press: repeat count 1 and the key's scan code.
    const LPARAM details = static_cast<LPARAM>(MapVirtualKeyW(static_cast<UINT>(key), 0) << 16 | 1);
    PostMessageW(dialog, WM_KEYDOWN, key, details);
}

RunningProgram::RunningProgram(const std::string& commandLine)
{
    std::string command = commandLine;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process_))
        process_ = PROCESS_INFORMATION{};
}

RunningProgram::~RunningProgram()
{
    if (!process_.hProcess)
        return;
    if (!HasEnded(0)) {
        TerminateProcess(process_.hProcess, 1);
        WaitForSingleObject(process_.hProcess, AnswerTimeout);
    }
    CloseHandle(process_.hProcess);
    CloseHandle(process_.hThread);
}

bool RunningProgram::HasEnded(DWORD timeoutMs) const
{
    return WaitForSingleObject(process_.hProcess, timeoutMs) == WAIT_OBJECT_0;
}

std::vector<HWND> RunningProgram::Windows() const
{
    WindowSearch search;
    search.ProcessId = process_.dwProcessId;
    EnumWindows(&CollectProcessWindow, reinterpret_cast<LPARAM>(&search));
    return search.Found;
}

std::vector<HWND> RunningProgram::DialogsWith(int id) const
{
    std::vector<HWND> dialogs;
    for (HWND window : Windows()) {
        if (GetDlgItem(window, id))
            dialogs.push_back(window);
    }
    return dialogs;
}

HWND RunningProgram::WaitForDialogWith(int id, DWORD timeoutMs) const
{
    HWND dialog = nullptr;
    WaitUntil(
        [&] {
            const std::vector<HWND> dialogs = DialogsWith(id);
            dialog = dialogs.size() == 1 ? dialogs.front() : nullptr;
            return dialog != nullptr;
        },
        timeoutMs);
    return dialog;
}

std::vector<HWND> WindowsCaptioned(const std::string& caption)
{
    std::vector<HWND> visible;
    EnumWindows(&CollectVisibleWindow, reinterpret_cast<LPARAM>(&visible));
    std::vector<HWND> captioned;
    for (HWND window : visible) {
        wchar_t text[256] = {};
        GetWindowTextW(window, text, 256);
        if (Narrow(text) == caption)
            captioned.push_back(window);
    }
    return captioned;
}

Screenshot::Screenshot()
{
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    const HDC screen = GetDC(nullptr);
    const HDC memory = CreateCompatibleDC(screen);
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (memory && bitmap) {
        const HGDIOBJ displaced = SelectObject(memory, bitmap);
        if (BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY)) {
            GdiFlush();
            const auto* first = static_cast<const uint8_t*>(bits);
            pixels_.assign(first, first + static_cast<size_t>(width) * height * 4);
            width_ = width;
            height_ = height;
        }
        SelectObject(memory, displaced);
    }
    if (bitmap)
        DeleteObject(bitmap);
    if (memory)
        DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}

COLORREF Screenshot::Pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return CLR_INVALID;
    const uint8_t* pixel = &pixels_[(static_cast<size_t>(y) * width_ + x) * 4];
    return RGB(pixel[2], pixel[1], pixel[0]);
}

bool Screenshot::Save(const std::string& path) const
{
    if (pixels_.empty())
        return false;
    const uint32_t rowSize = (static_cast<uint32_t>(width_) * 3 + 3) & ~3u;
    const uint32_t imageSize = rowSize * static_cast<uint32_t>(height_);
    BITMAPFILEHEADER header{};
    header.bfType = 0x4D42; // "BM"
    header.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    header.bfSize = header.bfOffBits + imageSize;
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = width_;
    info.biHeight = height_; // bottom-up, as every reader expects
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    info.biSizeImage = imageSize;

    std::ofstream file(path, std::ios::binary);
    Put(file, header);
    Put(file, info);
    std::vector<uint8_t> row(rowSize, 0);
    for (int y = height_ - 1; y >= 0; --y) {
        for (int x = 0; x < width_; ++x) {
            const uint8_t* pixel = &pixels_[(static_cast<size_t>(y) * width_ + x) * 4];
            row[x * 3] = pixel[0];
            row[x * 3 + 1] = pixel[1];
            row[x * 3 + 2] = pixel[2];
        }
        file.write(reinterpret_cast<const char*>(row.data()), rowSize);
    }
    return static_cast<bool>(file);
}
