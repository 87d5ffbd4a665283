// questionprobe: puts one question to the user through the program's own
// message dialog and ends with its answer as the exit code, so that the
// window tests can answer every kind of question with real keys.
//
//   questionprobe.exe STYLE TEXT     (STYLE in decimal; "\n" in TEXT is a
//                                     line feed)

#include <windows.h>

#include <cstdlib>
#include <string>

#include "controls/MessageDialog.h"
#include "controls/WindowGlobals.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR arguments, int)
{
    char* rest = nullptr;
    const unsigned style = static_cast<unsigned>(std::strtoul(arguments, &rest, 10));
    if (*rest == ' ')
        ++rest;
    std::string text;
    for (const char* at = rest; *at; ++at) {
        if (at[0] == '\\' && at[1] == 'n') {
            text += '\n';
            ++at;
        } else {
            text += *at;
        }
    }
    WindowGlobals globals;
    globals.LargeFontsFlag = ScreenUsesLargeFonts();
    return ShowMessageDialog(globals, text, "", style);
}
