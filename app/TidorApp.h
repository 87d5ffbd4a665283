#pragma once

#include "controls/WindowGlobals.h"
#include "framework/Application.h"
#include "scan/ScanSession.h"
#include "system/QuarantineStore.h"
#include "system/ScanLock.h"

// Refuses a second copy (and a start while tidorcmd scans), then shows the main dialog until it closes.
class TidorApp : public Application {
protected:
    bool InitInstance() override;

private:
    ScanLock lock_;
    WindowGlobals globals_;
    ScanSession session_;
    // What the scan removes is kept first; the window's texts stay as they
    // are, so its warnings go nowhere.
    QuarantineStore quarantine_{DefaultQuarantineFolder(), "tidor", session_.Files.Wide()};
};
