#pragma once

#include "scan/ScanSession.h"

// Carries one whole scan of session.ScanTarget ("!:" for every fixed drive,
// else a folder) from start to the statistics block and the final status.
// Always 1.
int RunScan(ScanSession& session);
