// launch_fixture.exe: the program the launching and locked-file tests start.
// Its arguments are steps run in order:
//   record FILE   writes its own command line (as the system gave it) to FILE
//   hold PATH     opens PATH for writing without sharing and keeps it open,
//                 then creates PATH.held so a test knows the file is held
//   sleep MS      sleeps MS milliseconds
//   exit CODE     ends with CODE (default 0 after the last step)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    HANDLE held = INVALID_HANDLE_VALUE;
    for (int i = 1; i + 1 < argc; i += 2) {
        const char* step = argv[i];
        const char* value = argv[i + 1];
        if (!std::strcmp(step, "record")) {
            FILE* f = std::fopen(value, "wb");
            if (!f) return 2;
            std::fputs(GetCommandLineA(), f);
            std::fclose(f);
        } else if (!std::strcmp(step, "hold")) {
            held = CreateFileA(value, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
            if (held == INVALID_HANDLE_VALUE) return 3;
            char marker[MAX_PATH + 8];
            std::snprintf(marker, sizeof marker, "%s.held", value);
            FILE* f = std::fopen(marker, "wb");
            if (f) std::fclose(f);
        } else if (!std::strcmp(step, "sleep")) {
            Sleep(static_cast<DWORD>(std::atoi(value)));
        } else if (!std::strcmp(step, "exit")) {
            if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
            return std::atoi(value);
        }
    }
    if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    return 0;
}
