/*
 * Runs a modal dialog from its template and routes its messages to the C++ object. DoModal passes
 * the object's address as the creation parameter. At WM_INITDIALOG, Procedure stores it in
 * DWLP_USER, attaches the handle and subclasses the window with DirectProcedure, which offers each
 * message to DispatchDirect before the saved system procedure. Messages that reach Procedure go to
 * Dispatch, then to the OK, Cancel and owner-draw handling here.
 */
#include "framework/Dialog.h"

INT_PTR Dialog::DoModal(HWND parent)
{
    return DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(templateId_), parent, &Dialog::Procedure,
                           reinterpret_cast<LPARAM>(this));
}

void Dialog::EndDialog(INT_PTR result)
{
    ::EndDialog(Handle(), result);
}

bool Dialog::IsControlColourMessage(UINT message)
{
    switch (message) {
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
        return true;
    default:
        return false;
    }
}

void Dialog::Bind(Window& control, int id)
{
    control.Attach(GetDlgItem(Handle(), id));
}

LRESULT CALLBACK Dialog::DirectProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Put in place at WM_INITDIALOG, so the object is there until the
    // dialog procedure lets it go at WM_NCDESTROY, the window's last message.
    auto* self = reinterpret_cast<Dialog*>(GetWindowLongPtrA(window, DWLP_USER));
    const WNDPROC dialogProcedure = self->dialogProcedure_;
    LRESULT result = 0;
    if (self->DispatchDirect(message, wParam, lParam, result))
        return result;
    return CallWindowProcA(dialogProcedure, window, message, wParam, lParam);
}

INT_PTR CALLBACK Dialog::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<Dialog*>(lParam);
        SetWindowLongPtrA(window, DWLP_USER, lParam);
        self->Attach(window);
        self->dialogProcedure_ = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Dialog::DirectProcedure)));
        return self->OnInitDialog();
    }
    // Messages that arrive before WM_INITDIALOG or after WM_NCDESTROY find no object and get the
    // system's default handling.
    auto* self = reinterpret_cast<Dialog*>(GetWindowLongPtrA(window, DWLP_USER));
    if (!self)
        return FALSE;

    LRESULT result = 0;
    if (self->Dispatch(message, wParam, lParam, result)) {
        // Colour queries return the brush as the procedure's result; every other handled message
        // returns TRUE and leaves its answer in DWLP_MSGRESULT, as dialog procedures must.
        if (IsControlColourMessage(message))
            return static_cast<INT_PTR>(result);
        SetWindowLongPtrA(window, DWLP_MSGRESULT, result);
        return TRUE;
    }
    switch (message) {
    case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        // Only controls with an object found by SubclassedWindow::FromHandle draw themselves; for
        // any other control, FALSE lets the system act.
        if (SubclassedWindow* control = SubclassedWindow::FromHandle(item->hwndItem)) {
            control->DrawItem(*item);
            return TRUE;
        }
        return FALSE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            self->OnOK();
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            self->OnCancel();
            return TRUE;
        }
        return FALSE;
    case WM_NCDESTROY:
        // Cleared before detaching so that a later message finds no object rather than a stale
        // pointer.
        SetWindowLongPtrA(window, DWLP_USER, 0);
        self->Attach(nullptr);
        return FALSE;
    default:
        return FALSE;
    }
}
