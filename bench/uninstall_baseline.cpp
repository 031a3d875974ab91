// The uninstall benchmark's baseline: deletes the files, then removes the
// directories, named one per line in a list file, with nothing around it.
//
//   uninstall_baseline.exe <list>      lines "F <path>" or "D <path>"
// Prints "REMOVED <files> <dirs>"; exit code 1 when anything stayed.
#include <windows.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: uninstall_baseline <list>\n");
        return 2;
    }
    FILE* list = std::fopen(argv[1], "rb");
    if (!list) return 2;
    char line[MAX_PATH + 8];
    int files = 0, dirs = 0, failed = 0;
    while (std::fgets(line, sizeof line, list)) {
        line[std::strcspn(line, "\r\n")] = '\0';
        if (std::strlen(line) < 3) continue;
        const char* path = line + 2;
        if (line[0] == 'F') {
            if (DeleteFileA(path)) ++files;
            else ++failed;
        } else if (line[0] == 'D') {
            if (RemoveDirectoryA(path)) ++dirs;
            else ++failed;
        }
    }
    std::fclose(list);
    std::printf("REMOVED %d %d\n", files, dirs);
    return failed ? 1 : 0;
}
