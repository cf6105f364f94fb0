// The slice of the Windows user-interface interface that the program's entry point uses, for
// platforms that do not have it: the GUI entry point and the modal message box.
#pragma once

struct HINSTANCE__;
struct HWND__;
typedef HINSTANCE__* HINSTANCE;
typedef HWND__* HWND;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef unsigned int UINT;

constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_ICONERROR = 0x00000010;
constexpr UINT MB_TASKMODAL = 0x00002000;
constexpr int IDOK = 1;
constexpr int SW_SHOWDEFAULT = 10;

// Supplied by the program; the platform's own main calls it and returns its result.
int WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand);

// Writes caption and text to standard error, then, where a display is reachable, shows a modal box
// with the caption as title, the text and an OK button, and returns IDOK once it is dismissed.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
