#pragma once
// A hidden window that stands in for the main dialog when a scan runs
// without it: it receives the scan's status and result messages and hands
// their texts on.

#include <windows.h>

#include <functional>
#include <string>

#include "scan/ScanSession.h"

class ScanMessageWindow {
public:
    using TextHandler = std::function<void(const std::string&)>;

    // Becomes session.MainWindowHandle.
    ScanMessageWindow(ScanSession& session, TextHandler onStatus, TextHandler onResultLine);
    ~ScanMessageWindow();
    ScanMessageWindow(const ScanMessageWindow&) = delete;
    ScanMessageWindow& operator=(const ScanMessageWindow&) = delete;

    HWND Handle() const { return window_; }

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    ScanSession& session_;
    TextHandler onStatus_;
    TextHandler onResultLine_;
    HWND window_ = nullptr;
};
