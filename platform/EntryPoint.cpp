#include "WinApi.h"

// The command line is not forwarded: the program reads none.
int main()
{
    return WinMain(nullptr, nullptr, nullptr, SW_SHOWDEFAULT);
}
