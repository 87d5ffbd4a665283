#pragma once
// A static text that paints its own caption: white on the title blue, in
// the shared bold caption font, centred, line feeds honoured.

#include <string>

#include "controls/WindowGlobals.h"
#include "framework/Window.h"

class CExLabel : public SubclassedWindow {
public:
    explicit CExLabel(const WindowGlobals& globals) : globals_(globals) {}

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void OnPaint();

    const WindowGlobals& globals_;
    std::string Caption;
    RECT TextRect{};
    COLORREF TextColour = RGB(255, 255, 255);
};
