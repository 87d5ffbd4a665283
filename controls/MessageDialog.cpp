/*
 * Builds the skinned message dialog. ShowMessageDialog turns the style bits into a button group
 * and a picture, then runs the dialog modally. OnInitDialog binds the controls, and LayOut grows
 * and arranges them. The dialog is then centred over the main window when there is one. The answer
 * is whatever code reaches EndDialog, from Dispatch, OnOK or OnCancel.
 */
#include "controls/MessageDialog.h"

namespace {

constexpr int IconControl = 1085;
constexpr int TextControl = 1086;
constexpr int OkAloneButton = 3;
constexpr COLORREF Background = RGB(207, 233, 254);
// Window rectangles are read on screen and used as positions inside the
// dialog; these offsets belong to that convention.
constexpr int TextLift = 25;
constexpr int ButtonsFromBottom = 65;
constexpr int IconLift = 30;

void MoveTo(HWND control, int x, int y, int width, int height)
{
    MoveWindow(control, x, y, width, height, TRUE);
}

} // namespace

LRESULT PictureBox::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_ERASEBKGND)
        return TRUE;
    if (message != WM_PAINT)
        return CallDefault(message, wParam, lParam);
    const PaintDc paint(Handle());
    const HDC dc = paint.Get();
    // Loaded for this paint only and released when picture leaves scope; an id that loads nothing
    // leaves the control unpainted.
    const BitmapHandle picture(static_cast<HBITMAP>(LoadImageA(
        GetModuleHandleA(nullptr), MAKEINTRESOURCEA(BitmapId), IMAGE_BITMAP, 0, 0, LR_LOADMAP3DCOLORS)));
    if (picture) {
        const MemoryDc memory(CreateCompatibleDC(dc));
        const SelectedObject selected(memory.Get(), picture.Get());
        const RECT area = ClientRect();
        BitBlt(dc, 0, 0, area.right, area.bottom, memory.Get(), 0, 0, SRCCOPY);
    }
    return 0;
}

MessageDialog::MessageDialog(const WindowGlobals& globals) : Dialog(TemplateId), globals_(globals) {}

BOOL MessageDialog::OnInitDialog()
{
    Bind(icon_, IconControl);
    Bind(yes_, IDYES);
    Bind(okOfPair_, IDOK);
    Bind(no_, IDNO);
    Bind(okAlone_, OkAloneButton);
    Bind(cancel_, IDCANCEL);
    Bind(text_, TextControl);
    icon_.BitmapId = IconBitmapId;
    background_.Reset(CreateSolidBrush(Background));
    // LayOut reads MessageText's length, so the text must be set before the dialog is created, as
    // ShowMessageDialog does.
    LayOut();
    text_.SetText(MessageText);
    SetText(TitleText.empty() ? "Tidor Ver 1.0" : TitleText);
    if (globals_.MainDialogInstance) {
        // Centred over the main window.
        RECT main{};
        GetWindowRect(globals_.MainDialogInstance, &main);
        const RECT own = WindowRect();
        const int width = own.right - own.left;
        const int height = own.bottom - own.top;
        // Example: a main window from x 100 to 900 and a dialog 400 wide put the dialog's left at
        // 100 + (800 - 400) / 2 = 300. Without a main window the dialog stays at the screen origin
        // where LayOut put it.
        MoveTo(Handle(), main.left + (main.right - main.left - width) / 2,
               main.top + (main.bottom - main.top - height) / 2, width, height);
    }
    return TRUE;
}

void MessageDialog::LayOut()
{
    const MessageGrowth growth = GrowthForText(MessageText.size());
    RECT dialog = WindowRect();
    // Moved to 0,0 and grown; the rectangle is read again because the button row is measured from
    // the new bottom.
    MoveTo(Handle(), 0, 0, dialog.right - dialog.left + growth.Widen, dialog.bottom - dialog.top + growth.Tall);
    dialog = WindowRect();
    const int buttonTop = dialog.bottom - ButtonsFromBottom;

    const RECT text = text_.WindowRect();
    const int textTop = text.top - TextLift;
    // The text control rises by TextLift, widens with the dialog, and its height is capped at the
    // button row's top.
    MoveTo(text_.Handle(), text.left, textTop, text.right - text.left + growth.Widen,
           TextControlHeight(text.bottom - text.top, growth, globals_.LargeFontsFlag, textTop, buttonTop));
    const int iconTop = text.top - IconLift;

    for (SkinnedButton* button : {static_cast<SkinnedButton*>(&okAlone_), static_cast<SkinnedButton*>(&okOfPair_),
                                  static_cast<SkinnedButton*>(&cancel_), static_cast<SkinnedButton*>(&yes_),
                                  static_cast<SkinnedButton*>(&no_)}) {
        const RECT at = button->WindowRect();
        // Each button shifts right by half the widening to stay centred: with Widen 25 that is 12
        // pixels.
        MoveTo(button->Handle(), at.left + growth.Widen / 2, buttonTop, at.right - at.left, at.bottom - at.top);
    }
    okAlone_.Show(Buttons == MessageButtons::OkOnly);
    okOfPair_.Show(Buttons == MessageButtons::OkCancel);
    cancel_.Show(Buttons == MessageButtons::OkCancel);
    yes_.Show(Buttons == MessageButtons::YesNo);
    no_.Show(Buttons == MessageButtons::YesNo);

    // Each button's bitmaps are named after its caption; AutoLoad also sizes the button to its
    // normal image without moving it, so a missing bitmap leaves the template size.
    okOfPair_.AutoLoad(IDOK, Handle());
    okAlone_.AutoLoad(OkAloneButton, Handle());
    cancel_.AutoLoad(IDCANCEL, Handle());
    yes_.AutoLoad(IDYES, Handle());
    no_.AutoLoad(IDNO, Handle());

    // Grow above 30 means at least 40, which GrowthForText gives from 90 characters on.
    if (growth.Grow > PictureMoveGrowth) {
        const RECT picture = icon_.WindowRect();
        MoveTo(icon_.Handle(), picture.left, iconTop, picture.right - picture.left, picture.bottom - picture.top);
    }
}

void MessageDialog::OnOK()
{
    EndDialog(OkCommandResult(Buttons));
}

void MessageDialog::OnCancel()
{
    EndDialog(CancelResult(Buttons));
}

HBRUSH MessageDialog::OnControlColour(HDC dc, UINT message)
{
    // Every control colour message gets a transparent text background, but only the dialog and its
    // statics get the brush; the rest return nullptr and are left unhandled.
    SetBkMode(dc, TRANSPARENT);
    if (message == WM_CTLCOLORDLG || message == WM_CTLCOLORSTATIC)
        return background_.Get();
    return nullptr;
}

bool MessageDialog::Dispatch(UINT message, WPARAM wParam, LPARAM, LRESULT& result)
{
    if (IsControlColourMessage(message)) {
        const HBRUSH brush = OnControlColour(reinterpret_cast<HDC>(wParam), message);
        result = reinterpret_cast<LRESULT>(brush);
        return brush != nullptr;
    }
    switch (message) {
    case WM_COMMAND:
        // The lone OK answers IDOK although its control id is 3; the pair's IDOK and IDCANCEL are
        // not handled here.
        if (HIWORD(wParam) == BN_CLICKED) {
            switch (LOWORD(wParam)) {
            case IDYES:
                EndDialog(IDYES);
                return true;
            case IDNO:
                EndDialog(IDNO);
                return true;
            case OkAloneButton:
                EndDialog(IDOK);
                return true;
            default:
                return false;
            }
        }
        return false;
    default:
        return false;
    }
}

int ShowMessageDialog(const WindowGlobals& globals, const std::string& text, const std::string& title,
                      unsigned style)
{
    MessageDialog dialog(globals);
    dialog.Buttons = ButtonsForStyle(style);
    dialog.IconBitmapId = PictureForStyle(style);
    dialog.MessageText = text;
    dialog.TitleText = title;
    // Owned by the main window, which stays disabled while the question is
    // open: it can neither rise over the question nor open another one.
    return static_cast<int>(dialog.DoModal(globals.MainDialogInstance));
}
