// Runs a program to its end and prints its peak working set, as the system
// reports it for the finished process: "PEAK_WS <bytes>".
//
//   peak_memory.exe <program> [arguments...]
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: peak_memory <program> [arguments...]\n");
        return 1;
    }
    std::string command = "\"" + std::string(argv[1]) + "\"";
    for (int i = 2; i < argc; ++i) command += " \"" + std::string(argv[i]) + "\"";
    std::string directory = argv[1];
    directory = directory.substr(0, directory.find_last_of("\\/") + 1);
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, directory.c_str(), &si, &pi)) {
        std::fprintf(stderr, "peak_memory: cannot start %s\n", argv[1]);
        return 2;
    }
    // Sample while it runs as well: some systems forget a process's counters
    // once it has ended.
    SIZE_T peak = 0;
    PROCESS_MEMORY_COUNTERS counters{};
    while (WaitForSingleObject(pi.hProcess, 50) == WAIT_TIMEOUT) {
        if (GetProcessMemoryInfo(pi.hProcess, &counters, sizeof counters) && counters.PeakWorkingSetSize > peak)
            peak = counters.PeakWorkingSetSize;
    }
    if (GetProcessMemoryInfo(pi.hProcess, &counters, sizeof counters) && counters.PeakWorkingSetSize > peak)
        peak = counters.PeakWorkingSetSize;
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    std::printf("PEAK_WS %llu\nEXIT %lu\n", static_cast<unsigned long long>(peak), static_cast<unsigned long>(code));
    return 0;
}
