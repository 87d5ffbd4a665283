#include "console/ScanMessageWindow.h"

namespace {

constexpr const char* ClassName = "TidorScanMessageWindow";

} // namespace

ScanMessageWindow::ScanMessageWindow(ScanSession& session, TextHandler onStatus, TextHandler onResultLine)
    : session_(session), onStatus_(std::move(onStatus)), onResultLine_(std::move(onResultLine))
{
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = Procedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = ClassName;
    RegisterClassA(&windowClass); // fails harmlessly when already registered
    window_ = CreateWindowA(ClassName, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, windowClass.hInstance, this);
    session_.MainWindowHandle = window_;
}

ScanMessageWindow::~ScanMessageWindow()
{
    if (session_.MainWindowHandle == window_)
        session_.MainWindowHandle = nullptr;
    DestroyWindow(window_);
}

LRESULT CALLBACK ScanMessageWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<ScanMessageWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (self && message == UpdateStatusLine) {
        if (self->onStatus_)
            self->onStatus_(self->session_.StatusText);
        return 0;
    }
    if (self && message == AppendResultLine) {
        if (self->onResultLine_)
            self->onResultLine_(self->session_.ResultLine);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}
