/*
 * Entry point: runs the application object and returns what Run returns.
 */
#include <windows.h>

#include "app/TidorApp.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    TidorApp application;
    return application.Run();
}
