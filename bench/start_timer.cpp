// Times a program from the moment it is created to the moment it signals the
// named event "KvBenchStartupDone" (through bench_signal.dll).  Runs it
// `runs` times and prints the median: "STARTUP_US <n>".
//
//   start_timer.exe <runs> <program> [arguments...]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: start_timer <runs> <program> [arguments...]\n");
        return 1;
    }
    // Values below 1, including a non-numeric argument that atoi turns into 0, become 1, so
    // `times` always holds at least one entry for the median.
    int runs = std::max(1, std::atoi(argv[1]));
    std::string command = "\"" + std::string(argv[2]) + "\"";
    for (int i = 3; i < argc; ++i) command += " \"" + std::string(argv[i]) + "\"";
    std::string directory = argv[2];
    // Keeps the trailing separator, so the child starts in its own folder: "C:\b\app.exe" gives
    // "C:\b\". A bare "app.exe" has no separator, so npos + 1 wraps to 0 and the result is an
    // empty string.
    directory = directory.substr(0, directory.find_last_of("\\/") + 1);

    // Manual-reset event named as BenchSignal opens it. It stays signalled once set, hence the
    // ResetEvent at the top of every run.
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, "KvBenchStartupDone");
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    std::vector<long long> times;
    for (int run = 0; run < runs; ++run) {
        ResetEvent(event);
        STARTUPINFOA si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        // CreateProcessA may write into its command-line buffer, so each run gets a fresh writable
        // copy.
        std::vector<char> line(command.begin(), command.end());
        line.push_back('\0');
        LARGE_INTEGER start, end;
        QueryPerformanceCounter(&start);
        if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, directory.c_str(), &si, &pi)) {
            std::fprintf(stderr, "start_timer: cannot start %s\n", argv[2]);
            return 2;
        }
        HANDLE both[2] = {event, pi.hProcess};
        // WAIT_OBJECT_0 means the event fired first. WAIT_OBJECT_0 + 1 means the process ended
        // without signalling, and a timeout means 60 s passed. Both count as failures.
        DWORD which = WaitForMultipleObjects(2, both, FALSE, 60000);
        QueryPerformanceCounter(&end);
        if (which != WAIT_OBJECT_0) {
            std::fprintf(stderr, "start_timer: %s ended or hung before it signalled\n", argv[2]);
            TerminateProcess(pi.hProcess, 1);
            return 3;
        }
        // Lets the child finish before the next run, so runs never overlap. The clock has already
        // stopped.
        WaitForSingleObject(pi.hProcess, 60000);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        times.push_back((end.QuadPart - start.QuadPart) * 1000000 / frequency.QuadPart);
    }
    // Median by sorting and taking the middle index: for {10, 20, 30, 40}, index 2 gives 30, the
    // upper of the two middles.
    std::sort(times.begin(), times.end());
    std::printf("STARTUP_US %lld\n", times[times.size() / 2]);
    return 0;
}
