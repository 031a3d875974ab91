// Baseline for the copy benchmark: the least a Win32 program must do to copy
// a tree.  It walks the source with FindFirstFileA/FindNextFileA, creates
// each directory below the output folder and copies each file with
// CopyFileA.  No update rules, logging or progress.
//
//   copy_baseline.exe <source folder> <output folder>
//
// Prints "FILES <n>", "BYTES <n>" (bytes copied) and "ELAPSED_US <n>".
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

unsigned long long g_files = 0, g_bytes = 0;

bool CopyTree(const std::string& from, const std::string& to)
{
    if (!CreateDirectoryA(to.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA((from + "\\*").c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return true;
    bool ok = true;
    do {
        if (data.cFileName[0] == '.') continue;
        std::string source = from + "\\" + data.cFileName, target = to + "\\" + data.cFileName;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            ok = CopyTree(source, target);
        } else {
            ok = CopyFileA(source.c_str(), target.c_str(), FALSE) != 0;
            ++g_files;
            g_bytes += (static_cast<unsigned long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        }
    } while (ok && FindNextFileA(h, &data));
    FindClose(h);
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: copy_baseline <source folder> <output folder>\n");
        return 1;
    }
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    bool ok = CopyTree(argv[1], argv[2]);
    QueryPerformanceCounter(&end);
    if (!ok) {
        std::fprintf(stderr, "copy_baseline: copy failed (error %lu)\n", GetLastError());
        return 2;
    }
    std::printf("FILES %llu\nBYTES %llu\nELAPSED_US %lld\n", g_files, g_bytes,
                (end.QuadPart - start.QuadPart) * 1000000 / frequency.QuadPart);
    return 0;
}
