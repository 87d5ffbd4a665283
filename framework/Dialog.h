#pragma once
// A modal dialog made from a dialog template. Each dialog class has one
// message map, its Dispatch, which sends messages to short typed handlers;
// what it leaves goes to the system's dialog handling.

#include <windows.h>

#include "framework/Window.h"

class Dialog : public Window {
public:
    explicit Dialog(int templateId) : templateId_(templateId) {}

    // Runs the dialog until EndDialog; its result.
    INT_PTR DoModal(HWND parent);
    void EndDialog(INT_PTR result);

protected:
    // After the controls exist; true lets the system set the focus.
    virtual BOOL OnInitDialog() { return TRUE; }
    // Enter and the default button.
    virtual void OnOK() { EndDialog(IDOK); }
    // Esc, the close box and the button with id 2.
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    // The message map. True when the message was handled, with `result` as
    // its answer (a brush for the colour queries).
    virtual bool Dispatch(UINT, WPARAM, LPARAM, LRESULT&) { return false; }

    // Messages answered before the system's dialog handling sees them. The
    // scan sends the main window one for every entry it meets, and that
    // handling (the default dialog procedure, the look-up of the object,
    // the stored result) costs more than the answer. True when handled.
    virtual bool DispatchDirect(UINT, WPARAM, LPARAM, LRESULT&) { return false; }

    // The WM_CTLCOLOR... queries, answered with a brush.
    static bool IsControlColourMessage(UINT message);

    // Ties a control object to the template's control `id`.
    void Bind(Window& control, int id);

private:
    static INT_PTR CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK DirectProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    int templateId_;
    // The system's window procedure of the dialog, which DirectProcedure
    // stands in front of.
    WNDPROC dialogProcedure_ = nullptr;
};
