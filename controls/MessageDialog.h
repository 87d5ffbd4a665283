#pragma once
// The system's own message box: a skinned modal dialog with a picture and
// bitmap buttons that grows with its text.

#include <string>

#include "controls/BitmapButton.h"
#include "controls/MessageLayout.h"
#include "controls/WindowGlobals.h"
#include "framework/Dialog.h"

// Control 1085: paints the dialog's picture itself, loaded anew at every
// paint, clipped to its client area.
class PictureBox : public SubclassedWindow {
public:
    int BitmapId = 0;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

class MessageDialog : public Dialog {
public:
    static constexpr int TemplateId = 142;

    explicit MessageDialog(const WindowGlobals& globals);

    int IconBitmapId = 154;
    MessageButtons Buttons = MessageButtons::OkOnly;
    std::string MessageText;
    std::string TitleText = "Tidor Ver 1.0";

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    bool Dispatch(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    void LayOut();
    HBRUSH OnControlColour(HDC dc, UINT message);

    const WindowGlobals& globals_;
    PictureBox icon_;
    NCExButton yes_;
    NCExButton okOfPair_;
    NCExButton no_;
    NCExButton okAlone_;
    NCExButton cancel_;
    Static text_;
    BrushHandle background_;
};

// Puts a question or notice to the user with message-box style bits
// (buttons and icon groups) and answers IDOK, IDCANCEL, IDYES or IDNO.
int ShowMessageDialog(const WindowGlobals& globals, const std::string& text, const std::string& title,
                      unsigned style);
