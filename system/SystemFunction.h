#pragma once
// Functions that not every Windows generation has are looked up by name at
// run time, so the program still loads where they are missing.

#include <windows.h>

template <typename Function>
Function LookupFunction(HMODULE library, const char* name)
{
    if (!library)
        return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}
