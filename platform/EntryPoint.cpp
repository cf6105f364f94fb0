#include "BoxPreparation.h"
#include "ProcessStart.h"
#include "WinApi.h"

// The command line is not forwarded: the program reads none.
int main()
{
    prepareProcess();
    prepareMessageBox();
    return WinMain(nullptr, nullptr, nullptr, SW_SHOWDEFAULT);
}
