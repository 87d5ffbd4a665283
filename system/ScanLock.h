#pragma once
// One scan at a time on a computer. A start-up script and a person, or two
// scripts, would otherwise remove the same files and write the same
// quarantine run: each program holds a named mutex while it runs, and the
// name goes when its holder ends, however it ends.

#include "system/UniqueHandle.h"

class ScanLock {
public:
    // True when this program now holds the lock (or already did); false
    // when another program holds it.
    bool Acquire();

private:
    KernelHandle mutex_;
};
