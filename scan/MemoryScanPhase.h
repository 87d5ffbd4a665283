#pragma once
// Before the file walk: the image of every running process is tested; an
// infected process is ended and its image removed like any infected file.

#include "scan/ScanSession.h"

// Runs the listing of the running Windows family. On NT, when an infected
// process could be neither ended nor stopped as a service, the user is told
// to restart and run the program again, may restart at once, and the
// program ends.
void MemoryScanPhase(ScanSession& session);

// The 9x way (toolhelp). True when an infected process image was found.
bool ScanProcessesToolhelp(ScanSession& session);

// The NT way (process-status library), with the service fall-back on NT 4
// and NT 5. True when an infected process image was found.
bool ScanProcessesPsapi(ScanSession& session);
