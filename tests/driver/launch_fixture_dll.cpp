// launch_fixture_lib.dll: the library the library-function test calls with the
// main window, a number variable and a string variable.
#include <windows.h>

#include <cstdio>

extern "C" {

// Doubles the number, writes "window <0|1> number <n>" into the text (the
// window flag tells whether a window handle came), and returns 1234.
__declspec(dllexport) LONG WINAPI FixtureCall(HWND window, LONG* number, LPSTR text)
{
    LONG before = *number;
    *number = before * 2;
    std::sprintf(text, "window %d number %ld", IsWindow(window) ? 1 : 0, static_cast<long>(before));
    return 1234;
}

}  // extern "C"
