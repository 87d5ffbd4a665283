// Stays running so that its image is in use, as an infected program's is.
// Ends by itself after a minute, so a failed test leaves nothing behind.

#include <windows.h>

int main()
{
    Sleep(60000);
    return 0;
}
