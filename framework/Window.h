#pragma once
// Thin wrappers round the windows our two dialogs are made of. A wrapper
// does not own its window: the dialog does.

#include <windows.h>

#include <string>
#include <vector>

class Window {
public:
    Window() = default;
    virtual ~Window() = default;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    HWND Handle() const { return window_; }
    virtual void Attach(HWND window) { window_ = window; }

    std::string Text() const;
    void SetText(const std::string& text);
    void Show(bool visible);
    bool IsVisible() const;
    void Enable(bool enabled);
    bool IsEnabled() const;
    RECT WindowRect() const;
    RECT ClientRect() const;
    void Invalidate(bool erase);

private:
    HWND window_ = nullptr;
};

// A window whose messages pass through its object first: the skinned
// controls paint and track the pointer themselves.
class SubclassedWindow : public Window {
public:
    ~SubclassedWindow() override;
    void Attach(HWND window) override;

    // Called by the parent dialog for an owner-drawn control.
    virtual void DrawItem(const DRAWITEMSTRUCT&) {}

    // The object behind a subclassed window, or null.
    static SubclassedWindow* FromHandle(HWND window);

protected:
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT CallDefault(UINT message, WPARAM wParam, LPARAM lParam);

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void Detach();

    WNDPROC original_ = nullptr;
};

class Static : public Window {};

class ListBox : public Window {
public:
    int Count() const;
    void Add(const std::string& line);
    void SetSelection(int index);
    int Selection() const;
    std::string Line(int index) const;
    int HorizontalExtent() const;
    void SetHorizontalExtent(int extent);
    // Tab stops in dialog units of the list's font.
    void SetTabStops(const std::vector<int>& stops);
};
