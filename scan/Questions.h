#pragma once
// The questions a scan puts to the user, in one place: the window asks them,
// and the unattended program recognises them to answer them itself.

// After the scan, when some removal was scheduled for the next start.
constexpr const char* RestartQuestion =
    "The system has to be restarted to remove the virus completely from your system. \n\n Restart now?";

// After the memory phase on NT, when an infected program could be neither
// ended nor stopped as a service.
constexpr const char* FoundInMemoryQuestion =
    "W32/Quol.Trojan  found in memory! registry entries created by the worm are removed. You must restart the "
    "computer and run this program to continue scanning.\n\nRestart the computer now?";

// On Esc during the walk, and on the window's Cancel and close buttons.
constexpr const char* TerminateScanQuestion = "Terminate the Scan now?";
