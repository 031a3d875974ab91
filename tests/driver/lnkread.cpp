// lnkread.exe: reads shell links back through the shell's link object, for
// the program-folder tests.  For each path argument it prints one line
//   LINK <path>|<target>|<arguments>|<working dir>|<icon file>|<icon index>|<show>|<hot key>
// or "MISSING <path>" when the link does not load.  A path ending in ".url"
// is read as the Internet shortcut's profile instead:
//   URL <path>|<address>
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>

namespace {

bool IsUrlFile(const char* path)
{
    size_t n = std::strlen(path);
    return n > 4 && lstrcmpiA(path + n - 4, ".url") == 0;
}

// Prints the address an Internet shortcut holds.  The file is read as the
// profile it is: Wine's Internet shortcut object crashed on loading one.
void ReadUrl(const char* path)
{
    char address[2048] = "";
    if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES ||
        !GetPrivateProfileStringA("InternetShortcut", "URL", "", address, sizeof address, path) || !address[0])
        std::printf("MISSING %s\n", path);
    else
        std::printf("URL %s|%s\n", path, address);
}

}  // namespace

int main(int argc, char** argv)
{
    CoInitialize(nullptr);
    for (int i = 1; i < argc; ++i) {
        IShellLinkA* link = nullptr;
        IPersistFile* file = nullptr;
        WCHAR wide[MAX_PATH];
        MultiByteToWideChar(CP_ACP, 0, argv[i], -1, wide, MAX_PATH);
        if (IsUrlFile(argv[i])) {
            ReadUrl(argv[i]);
            continue;
        }
        if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                    reinterpret_cast<void**>(&link))) ||
            FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) ||
            FAILED(file->Load(wide, STGM_READ))) {
            std::printf("MISSING %s\n", argv[i]);
        } else {
            char target[MAX_PATH] = "", args[1024] = "", dir[MAX_PATH] = "", icon[MAX_PATH] = "";
            int index = 0, show = 0;
            WORD hot = 0;
            link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH);
            link->GetArguments(args, sizeof args);
            link->GetWorkingDirectory(dir, MAX_PATH);
            link->GetIconLocation(icon, MAX_PATH, &index);
            link->GetShowCmd(&show);
            link->GetHotkey(&hot);
            std::printf("LINK %s|%s|%s|%s|%s|%d|%d|%u\n", argv[i], target, args, dir, icon, index, show, hot);
        }
        if (file) file->Release();
        if (link) link->Release();
    }
    CoUninitialize();
    return 0;
}
