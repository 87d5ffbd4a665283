#pragma once
// Drives tidor.exe from another process of the same Wine prefix, as a user
// would: starts it, finds its windows, reads its controls, presses its
// buttons and keys, and photographs the screen.
//
// Reads go through the W messages with a timeout: the A variants of the list
// box messages come back in UTF-16 across processes under Wine, and a
// program stuck in its scan must fail a test, not hang it. Clicks and keys
// are posted, as the window system posts them, so that the program handles
// them in its own loops.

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

// A click on a dialog's button, as the button reports it to its dialog.
void Click(HWND dialog, int id);
// A key pressed on a dialog: its key-down message, which is all a dialog
// acts on.
void PressKey(HWND dialog, WPARAM key);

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

// A picture of the whole screen.
class Screenshot {
public:
    Screenshot();

    int Width() const { return width_; }
    int Height() const { return height_; }
    COLORREF Pixel(int x, int y) const;
    // Writes it as a 24-bit BMP file; whether that succeeded.
    bool Save(const std::string& path) const;

private:
    int width_ = 0;
    int height_ = 0;
    // Top-down rows of blue, green, red and an unused byte.
    std::vector<uint8_t> pixels_;
};
