#pragma once
// Drives tidor.exe from another process of the same Wine prefix, as a user
// would: starts it, finds its windows, reads its controls, presses its
// buttons and keys, and photographs the screen.
//
// Reads go through the W messages with a timeout: the A variants of the list
// box messages come back in UTF-16 across processes under Wine, and a
// program stuck in its scan must fail a test, not hang it. The pointer and
// the keys are real input, given to the system as a person's mouse and
// keyboard give it: hover, capture, focus and activation happen in the
// program as they would for a user, and a key goes where the focus is, not
// to a window the test names.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Polls `condition` every 20 ms until it holds or `timeoutMs` has passed;
// whether it held.
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs);

// A window's text, or "<no answer>" when its thread does not answer within
// five seconds.
std::string WindowText(HWND window);
// Every line of a list box, in order; "<no answer>" in place of the lines
// it did not give.
std::vector<std::string> ListBoxLines(HWND listBox);

// A control of a dialog, by id: its state as the user sees it.
bool IsShown(HWND dialog, int id);
bool IsEnabled(HWND dialog, int id);
std::string ControlText(HWND dialog, int id);

// A control's rectangle on the screen; empty when there is no such control.
RECT ControlRect(HWND dialog, int id);
POINT CentreOf(const RECT& rect);

// The pointer moves to a point of the screen, as a mouse moves it.
void MovePointer(POINT to);
// The pointer moves to `at` and the left button goes down and up there.
void ClickAt(POINT at);
// A click in the middle of a dialog's control.
void Click(HWND dialog, int id);
// A key pressed and released: it goes to the window with the focus.
void PressKey(WORD key);
// `key` pressed and released while `modifier` is held down (Alt+F4).
void PressChord(WORD modifier, WORD key);
// Where the pointer rests between tests: no window reaches it.
void ParkPointer();

// The window with the keyboard focus in `window`'s thread, or nullptr.
HWND FocusOf(HWND window);

// One run of a program, ended by force if it still runs when this goes.
class RunningProgram {
public:
    explicit RunningProgram(const std::string& commandLine);
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    bool Started() const { return process_.hProcess != nullptr; }
    // Whether it has ended, waiting up to `timeoutMs`.
    bool HasEnded(DWORD timeoutMs) const;
    // Its exit code once it has ended; STILL_ACTIVE before.
    DWORD ExitCode() const;
    // The process's visible top-level windows.
    std::vector<HWND> Windows() const;
    // Those of them that hold a control `id`.
    std::vector<HWND> DialogsWith(int id) const;
    // Waits for the only such dialog; nullptr when none shows in time.
    HWND WaitForDialogWith(int id, DWORD timeoutMs) const;

private:
    PROCESS_INFORMATION process_{};
};

// The visible top-level windows captioned `caption`, of any process.
std::vector<HWND> WindowsCaptioned(const std::string& caption);

// A bitmap resource of a program, as 32-bit pixels.
class Picture {
public:
    // The bitmap `name` of the program file `program`, loaded as the
    // program loads its skins (the 3-D greys mapped); empty when missing.
    Picture(const std::string& program, const char* name);

    int Width() const { return width_; }
    int Height() const { return height_; }
    COLORREF Pixel(int x, int y) const;

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<COLORREF> pixels_;
};

// Whether two colours are the same as a screen of any depth shows them: a
// 16-bit screen keeps five or six bits of each channel.
bool SameOnScreen(COLORREF a, COLORREF b);

// A 32-bit bitmap in a memory context of the screen's, to draw on or to
// copy the screen into.
class Canvas {
public:
    Canvas(int width, int height);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    bool Ready() const { return bits_ != nullptr; }
    HDC Dc() const { return memory_; }
    // Top-down rows of blue, green, red and an unused byte, once drawn.
    const uint8_t* Bits() const;
    COLORREF Pixel(int x, int y) const;

private:
    int width_;
    int height_;
    HDC memory_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ displaced_ = nullptr;
    void* bits_ = nullptr;
};

// A picture of the whole screen.
class Screenshot {
public:
    Screenshot();

    int Width() const { return width_; }
    int Height() const { return height_; }
    COLORREF Pixel(int x, int y) const;
    // The share of `picture`'s pixels that the screen shows at `at`.
    double ShareShowing(const Picture& picture, POINT at) const;
    // Writes it as a 24-bit BMP file; whether that succeeded.
    bool Save(const std::string& path) const;

private:
    int width_ = 0;
    int height_ = 0;
    // Top-down rows of blue, green, red and an unused byte.
    std::vector<uint8_t> pixels_;
};
