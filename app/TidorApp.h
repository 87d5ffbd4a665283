#pragma once

#include "controls/WindowGlobals.h"
#include "framework/Application.h"
#include "scan/ScanSession.h"

// Refuses a second copy, then shows the main dialog until it closes.
class TidorApp : public Application {
protected:
    bool InitInstance() override;

private:
    WindowGlobals globals_;
    ScanSession session_;
};
