#include "app/TidorApp.h"

#include "app/MainDialog.h"
#include "controls/MessageDialog.h"

bool TidorApp::InitInstance()
{
    // Any window with the program's caption counts, a message box too.
    if (FindWindowA(nullptr, "Tidor Ver 1.0") || !lock_.Acquire())
        return false;
    session_.ShowMessageDialog = [this](const std::string& text, const std::string& title, UINT style) {
        return ShowMessageDialog(globals_, text, title, style);
    };
    session_.Quarantine = &quarantine_;
    MainDialog dialog(globals_, session_);
    dialog.DoModal(nullptr);
    return false;
}
