/*
 * Drives another program as a user would and checks what the screen shows. Reads go through
 * SendMessageTimeoutW, and each input goes through SendInput followed by a short pause. WaitUntil
 * polls any condition made from these calls. RunningProgram owns one started process's handles and
 * ends it by force on destruction. Screenshot copies the screen through a temporary Canvas into
 * its own bytes, and Picture loads a bitmap resource into colours. ShareShowing compares the two
 * with the tolerance of SameOnScreen.
 */
#include "tests/gui/GuiDriver.h"

#include <fstream>

namespace {

// Pause between two checks of a WaitUntil condition.
constexpr DWORD PollInterval = 20;
// Bound on each sent message, and on the wait after a process is ended by force.
constexpr UINT AnswerTimeout = 5000;
// Given in place of any text a window did not answer with.
constexpr const char* NoAnswer = "<no answer>";
// Time for the program to take in one piece of input, as a hand gives it.
constexpr DWORD InputPause = 30;

// True only when the window answered within AnswerTimeout; only then does `result` hold its reply.
bool Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD_PTR& result)
{
    return SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, AnswerTimeout, &result) != 0;
}

// Converts to the ANSI code page in two calls: the first measures, the second fills a string of
// exactly that size. Empty text returns at once, with no call.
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

// Passed through EnumWindows' LPARAM: the process searched for and the windows found so far.
struct WindowSearch {
    DWORD ProcessId = 0;
    std::vector<HWND> Found;
};

// Returns TRUE every time, so the enumeration goes on over every top-level window.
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

// Gives both the virtual key and its scan code, as a keyboard gives them, then waits InputPause.
void KeyEvent(WORD key, DWORD flags)
{
    INPUT event{};
    event.type = INPUT_KEYBOARD;
    event.ki.wVk = key;
    event.ki.wScan = static_cast<WORD>(MapVirtualKeyW(key, 0));
    event.ki.dwFlags = flags;
    SendInput(1, &event, sizeof event);
    Sleep(InputPause);
}

// Writes the value's bytes as they lie in memory, as the BMP headers are laid out.
template <typename T>
void Put(std::ofstream& file, const T& value)
{
    file.write(reinterpret_cast<const char*>(&value), sizeof value);
}

} // namespace

// The condition is checked before the clock, so a timeout of 0 still checks it once. Tick counts
// are subtracted as DWORDs, so the elapsed time stays right when GetTickCount wraps.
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
    // The text may change between two questions (the status line follows
    // the walk), so it is read in one, into a buffer with room to spare: a
    // text that fills it may have been cut, and is read again into a
    // larger one.
    for (DWORD_PTR size = 512;; size *= 2) {
        std::wstring text(size, L'\0');
        DWORD_PTR copied = 0;
        if (!Send(window, WM_GETTEXT, size, reinterpret_cast<LPARAM>(&text[0]), copied))
            return NoAnswer;
        // `copied` leaves out the terminator, so a text that filled the buffer gives size - 1: 511
        // of 512 is read again into 1024.
        if (copied + 1 < size) {
            text.resize(copied);
            return Narrow(text);
        }
    }
}

std::vector<std::string> ListBoxLines(HWND listBox)
{
    std::vector<std::string> lines;
    DWORD_PTR count = 0;
    // Without a count no line can be read: the whole result is one "<no answer>".
    if (!Send(listBox, LB_GETCOUNT, 0, 0, count) || static_cast<LRESULT>(count) == LB_ERR)
        return {NoAnswer};
    for (DWORD_PTR index = 0; index < count; ++index) {
        DWORD_PTR length = 0;
        // A line that is not given ends the list: "<no answer>" stands for it and all after it.
        if (!Send(listBox, LB_GETTEXTLEN, index, 0, length) || static_cast<LRESULT>(length) == LB_ERR) {
            lines.emplace_back(NoAnswer);
            break;
        }
        // One more character for the terminator LB_GETTEXT writes.
        std::wstring line(length + 1, L'\0');
        DWORD_PTR copied = 0;
        if (!Send(listBox, LB_GETTEXT, index, reinterpret_cast<LPARAM>(&line[0]), copied) ||
            static_cast<LRESULT>(copied) == LB_ERR) {
            lines.emplace_back(NoAnswer);
            break;
        }
        // Keeps only the characters copied, without the terminator.
        line.resize(copied);
        lines.push_back(Narrow(line));
    }
    return lines;
}

bool IsShown(HWND dialog, int id)
{
    // GetDlgItem gives nullptr for an id the dialog lacks, so such a control is neither shown nor
    // enabled.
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

// Screen coordinates; with no such control the rectangle stays all zero, so Click lands at the
// screen's top left.
RECT ControlRect(HWND dialog, int id)
{
    RECT rect{};
    if (const HWND control = GetDlgItem(dialog, id))
        GetWindowRect(control, &rect);
    return rect;
}

// Integer halves round down: a 21-pixel button from 0 has its centre at 10.
POINT CentreOf(const RECT& rect)
{
    return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

void MovePointer(POINT to)
{
    // Absolute positions are given in 65536ths of the screen; rounded up,
    // they land on the pixel meant.
    const LONG width = GetSystemMetrics(SM_CXSCREEN);
    const LONG height = GetSystemMetrics(SM_CYSCREEN);
    INPUT move{};
    move.type = INPUT_MOUSE;
    // With a width of 800, x = 1 gives (65536 + 799) / 800 = 82, where 81.92 cut down would be 81.
    move.mi.dx = (to.x * 65536 + width - 1) / width;
    move.mi.dy = (to.y * 65536 + height - 1) / height;
    move.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &move, sizeof move);
    Sleep(InputPause);
}

void ClickAt(POINT at)
{
    MovePointer(at);
    // Down and up are two inputs with a pause between, so the program sees a press and a release.
    for (DWORD flag : {MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP}) {
        INPUT button{};
        button.type = INPUT_MOUSE;
        button.mi.dwFlags = flag;
        SendInput(1, &button, sizeof button);
        Sleep(InputPause);
    }
}

void Click(HWND dialog, int id)
{
    ClickAt(CentreOf(ControlRect(dialog, id)));
}

void PressKey(WORD key)
{
    KeyEvent(key, 0);
    KeyEvent(key, KEYEVENTF_KEYUP);
}

void PressChord(WORD modifier, WORD key)
{
    // The modifier stays down over both the press and the release of `key`.
    KeyEvent(modifier, 0);
    PressKey(key);
    KeyEvent(modifier, KEYEVENTF_KEYUP);
}

void ParkPointer()
{
    // The bottom-right pixel of the primary screen.
    MovePointer(POINT{GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1});
}

HWND FocusOf(HWND window)
{
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    // Fails when the thread cannot be asked; hwndFocus is nullptr when the thread has no focus.
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info))
        return nullptr;
    return info.hwndFocus;
}

RunningProgram::RunningProgram(const std::string& commandLine)
{
    // CreateProcessA takes a writable command line, hence the copy.
    std::string command = commandLine;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    // On failure every handle is cleared, so Started is false and the destructor does nothing.
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process_))
        process_ = PROCESS_INFORMATION{};
}

RunningProgram::~RunningProgram()
{
    if (!process_.hProcess)
        return;
    // Only a process still running is ended, with exit code 1, and waited for at most
    // AnswerTimeout.
    if (!HasEnded(0)) {
        TerminateProcess(process_.hProcess, 1);
        WaitForSingleObject(process_.hProcess, AnswerTimeout);
    }
    CloseHandle(process_.hProcess);
    CloseHandle(process_.hThread);
}

bool RunningProgram::HasEnded(DWORD timeoutMs) const
{
    // A wait that times out and one that fails both count as not ended.
    return WaitForSingleObject(process_.hProcess, timeoutMs) == WAIT_OBJECT_0;
}

DWORD RunningProgram::ExitCode() const
{
    // STILL_ACTIVE stays when GetExitCodeProcess fails.
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process_.hProcess, &code);
    return code;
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
        // A window that has no child with that id is left out.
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
            // Exactly one such dialog counts; while two show, the wait goes on, and a timeout
            // leaves nullptr from the last poll.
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
        // Captions are read up to 255 characters; a longer one is cut and cannot match a longer
        // `caption`.
        wchar_t text[256] = {};
        GetWindowTextW(window, text, 256);
        if (Narrow(text) == caption)
            captioned.push_back(window);
    }
    return captioned;
}

Canvas::Canvas(int width, int height) : width_(width), height_(height)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // The DIB section is made against the screen's context. Ready only when the context, the
    // bitmap and its bits all exist.
    const HDC screen = GetDC(nullptr);
    memory_ = CreateCompatibleDC(screen);
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (memory_ && bitmap_ && bits) {
        displaced_ = SelectObject(memory_, bitmap_);
        bits_ = bits;
    }
}

Canvas::~Canvas()
{
    // The bitmap is deselected before it is deleted, since GDI keeps a bitmap selected into a
    // context from being deleted.
    if (displaced_)
        SelectObject(memory_, displaced_);
    if (bitmap_)
        DeleteObject(bitmap_);
    if (memory_)
        DeleteDC(memory_);
}

const uint8_t* Canvas::Bits() const
{
    // Flushes batched GDI drawing so the bits hold it before they are read.
    GdiFlush();
    return static_cast<const uint8_t*>(bits_);
}

COLORREF Canvas::Pixel(int x, int y) const
{
    if (!bits_ || x < 0 || y < 0 || x >= width_ || y >= height_)
        return CLR_INVALID;
    // Four bytes a pixel and no row padding, since 32-bit rows are always whole DWORDs; blue comes
    // first.
    const uint8_t* pixel = Bits() + (static_cast<size_t>(y) * width_ + x) * 4;
    return RGB(pixel[2], pixel[1], pixel[0]);
}

Screenshot::Screenshot()
{
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    // The canvas goes when the constructor ends; the pixels are copied out. On failure the size
    // stays 0 and every Pixel is CLR_INVALID.
    const Canvas canvas(width, height);
    const HDC screen = GetDC(nullptr);
    if (canvas.Ready() && BitBlt(canvas.Dc(), 0, 0, width, height, screen, 0, 0, SRCCOPY)) {
        pixels_.assign(canvas.Bits(), canvas.Bits() + static_cast<size_t>(width) * height * 4);
        width_ = width;
        height_ = height;
    }
    ReleaseDC(nullptr, screen);
}

Picture::Picture(const std::string& program, const char* name)
{
    // Loaded as data: none of the program's code runs.
    const HMODULE module = LoadLibraryExA(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module)
        return;
    const HBITMAP bitmap =
        static_cast<HBITMAP>(LoadImageA(module, name, IMAGE_BITMAP, 0, 0, LR_LOADMAP3DCOLORS | LR_CREATEDIBSECTION));
    BITMAP size{};
    if (bitmap && GetObjectA(bitmap, sizeof size, &size)) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = size.bmWidth;
        info.bmiHeader.biHeight = -size.bmHeight; // top-down
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        std::vector<uint8_t> bits(static_cast<size_t>(size.bmWidth) * size.bmHeight * 4);
        const HDC screen = GetDC(nullptr);
        // GetDIBits returns the number of rows copied; only a full copy fills the picture.
        if (GetDIBits(screen, bitmap, 0, size.bmHeight, bits.data(), &info, DIB_RGB_COLORS) == size.bmHeight) {
            width_ = size.bmWidth;
            height_ = size.bmHeight;
            for (size_t at = 0; at < bits.size(); at += 4)
                pixels_.push_back(RGB(bits[at + 2], bits[at + 1], bits[at]));
        }
        ReleaseDC(nullptr, screen);
    }
    if (bitmap)
        DeleteObject(bitmap);
    // Reached on every path once the module loaded, so it is always freed.
    FreeLibrary(module);
}

COLORREF Picture::Pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return CLR_INVALID;
    return pixels_[static_cast<size_t>(y) * width_ + x];
}

bool SameOnScreen(COLORREF a, COLORREF b)
{
    if (a == CLR_INVALID || b == CLR_INVALID)
        return false;
    // Channels differ by at most 7 either way: 200 and 207 match, 200 and 208 do not.
    const auto within = [](int x, int y) { return x - y < 8 && y - x < 8; };
    return within(GetRValue(a), GetRValue(b)) && within(GetGValue(a), GetGValue(b)) &&
           within(GetBValue(a), GetBValue(b));
}

double Screenshot::ShareShowing(const Picture& picture, POINT at) const
{
    // An empty picture shows nothing, and there is no division by zero.
    if (picture.Width() == 0 || picture.Height() == 0)
        return 0;
    int same = 0;
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x)
            same += SameOnScreen(Pixel(at.x + x, at.y + y), picture.Pixel(x, y));
    // A 21 by 21 button with 433 of its 441 pixels matching gives about 0.982, just above 0.98.
    return static_cast<double>(same) / (picture.Width() * picture.Height());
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
    // Rows are padded to four bytes: a width of 1023 gives 3069 bytes, rounded to 3072.
    const uint32_t rowSize = (static_cast<uint32_t>(width_) * 3 + 3) & ~3u;
    const uint32_t imageSize = rowSize * static_cast<uint32_t>(height_);
    BITMAPFILEHEADER header{};
    header.bfType = 0x4D42; // "BM"
    // The pixels follow the two headers at once: a 24-bit file has no palette.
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
    // Rows are written from the bottom up, as the positive height declares.
    for (int y = height_ - 1; y >= 0; --y) {
        for (int x = 0; x < width_; ++x) {
            const uint8_t* pixel = &pixels_[(static_cast<size_t>(y) * width_ + x) * 4];
            row[x * 3] = pixel[0];
            row[x * 3 + 1] = pixel[1];
            row[x * 3 + 2] = pixel[2];
        }
        // Only the first width * 3 bytes of `row` are ever set, so its padding stays zero.
        file.write(reinterpret_cast<const char*>(row.data()), rowSize);
    }
    // The stream's state tells whether the open and every write succeeded.
    return static_cast<bool>(file);
}
