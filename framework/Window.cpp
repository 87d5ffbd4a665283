/*
 * Implements the window wrappers by forwarding each call to the Win32 function for the stored
 * handle. SubclassedWindow swaps in the static Procedure, which finds the object through a window
 * property and hands messages to the virtual WindowProc. Unhandled messages reach the saved
 * original procedure through CallDefault. Detach, or WM_NCDESTROY, puts the original procedure
 * back and removes the property.
 */
#include "framework/Window.h"

#include <vector>

namespace {

// Attach stores the object under this name and FromHandle reads it back, so both must use the same
// text.
constexpr const char* ObjectProperty = "TidorWindowObject";

} // namespace

std::string Window::Text() const
{
    const int length = GetWindowTextLengthA(window_);
    // The zero-filled extra byte keeps the buffer NUL-terminated: a length of 5 gives 6 bytes, of
    // which GetWindowTextA fills at most 5 characters and a NUL.
    std::vector<char> text(static_cast<size_t>(length) + 1, '\0');
    GetWindowTextA(window_, text.data(), length + 1);
    return text.data();
}

void Window::SetText(const std::string& text)
{
    SetWindowTextA(window_, text.c_str());
}

void Window::Show(bool visible)
{
    ShowWindow(window_, visible ? SW_SHOW : SW_HIDE);
}

bool Window::IsVisible() const
{
    return IsWindowVisible(window_) != FALSE;
}

void Window::Enable(bool enabled)
{
    EnableWindow(window_, enabled);
}

bool Window::IsEnabled() const
{
    return IsWindowEnabled(window_) != FALSE;
}

RECT Window::WindowRect() const
{
    RECT rect{};
    GetWindowRect(window_, &rect);
    return rect;
}

RECT Window::ClientRect() const
{
    RECT rect{};
    GetClientRect(window_, &rect);
    return rect;
}

void Window::Invalidate(bool erase)
{
    InvalidateRect(window_, nullptr, erase);
}

SubclassedWindow::~SubclassedWindow()
{
    Detach();
}

void SubclassedWindow::Attach(HWND window)
{
    // Without this, attaching twice would save Procedure itself as original_, and CallDefault
    // would then call back into Procedure endlessly.
    Detach();
    Window::Attach(window);
    if (!window)
        return;
    // The property is set before the procedure is swapped, so the first message Procedure sees
    // already finds its object.
    SetPropA(window, ObjectProperty, this);
    original_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SubclassedWindow::Procedure)));
}

void SubclassedWindow::Detach()
{
    const HWND window = Handle();
    // A window that is already destroyed is not touched; original_ is cleared either way.
    if (window && original_ && IsWindow(window)) {
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original_));
        RemovePropA(window, ObjectProperty);
    }
    original_ = nullptr;
}

SubclassedWindow* SubclassedWindow::FromHandle(HWND window)
{
    return static_cast<SubclassedWindow*>(GetPropA(window, ObjectProperty));
}

LRESULT SubclassedWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    return CallDefault(message, wParam, lParam);
}

LRESULT SubclassedWindow::CallDefault(UINT message, WPARAM wParam, LPARAM lParam)
{
    return CallWindowProcA(original_, Handle(), message, wParam, lParam);
}

LRESULT CALLBACK SubclassedWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    SubclassedWindow* self = FromHandle(window);
    // Once the property is gone, messages that still arrive here get default handling.
    if (!self)
        return DefWindowProcA(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        // Detach clears original_, so it is copied first and used to pass on this last message
        // after the object has let go of the window.
        const WNDPROC original = self->original_;
        self->Detach();
        self->Window::Attach(nullptr);
        return CallWindowProcA(original, window, message, wParam, lParam);
    }
    return self->WindowProc(message, wParam, lParam);
}

int ListBox::Count() const
{
    return static_cast<int>(SendMessageA(Handle(), LB_GETCOUNT, 0, 0));
}

void ListBox::Add(const std::string& line)
{
    SendMessageA(Handle(), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
}

void ListBox::SetSelection(int index)
{
    SendMessageA(Handle(), LB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

int ListBox::Selection() const
{
    return static_cast<int>(SendMessageA(Handle(), LB_GETCURSEL, 0, 0));
}

std::string ListBox::Line(int index) const
{
    const LRESULT length = SendMessageA(Handle(), LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    // LB_ERR comes back for an index out of range, and gives an empty string.
    if (length == LB_ERR)
        return std::string();
    std::vector<char> text(static_cast<size_t>(length) + 1, '\0');
    SendMessageA(Handle(), LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    return text.data();
}

int ListBox::HorizontalExtent() const
{
    return static_cast<int>(SendMessageA(Handle(), LB_GETHORIZONTALEXTENT, 0, 0));
}

void ListBox::SetTabStops(const std::vector<int>& stops)
{
    std::vector<INT> units(stops.begin(), stops.end());
    SendMessageA(Handle(), LB_SETTABSTOPS, static_cast<WPARAM>(units.size()), reinterpret_cast<LPARAM>(units.data()));
}

void ListBox::SetHorizontalExtent(int extent)
{
    SendMessageA(Handle(), LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(extent), 0);
}
