#include "console/ScanMessageWindow.h"

namespace {

constexpr const char* ClassName = "TidorScanMessageWindow";
// HWND_MESSAGE, which the Windows 98 / NT 4 headers do not define.
const HWND MessageOnlyParent = reinterpret_cast<HWND>(static_cast<LONG_PTR>(-3));

} // namespace

ScanMessageWindow::ScanMessageWindow(ScanSession& session, TextHandler onStatus, TextHandler onResultLine)
    : session_(session), onStatus_(std::move(onStatus)), onResultLine_(std::move(onResultLine))
{
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = Procedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = ClassName;
    RegisterClassA(&windowClass); // fails harmlessly when already registered
    // A message-only window needs no screen: it is made where no desktop or
    // window driver exists (a service account, Wine without a display).
    // Windows 98 and NT 4 know no message-only windows; they always have a
    // desktop for a hidden one.
    window_ = CreateWindowA(ClassName, "", 0, 0, 0, 0, 0, MessageOnlyParent, nullptr, windowClass.hInstance, this);
    if (!window_)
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
