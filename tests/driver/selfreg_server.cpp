// A self-registering test library: its registration export writes the key
// HKEY_LOCAL_MACHINE\Software\CorvaneTest\SelfReg\<its file name> with the
// value "Path" (its full path), and its unregistration export removes that
// key.  Built with KV_REGISTRATION_FAILS, registration writes nothing and
// returns a failure code.
#include <windows.h>

#include <cstring>

namespace {

HMODULE g_module = nullptr;

// "Software\CorvaneTest\SelfReg\<file name>" and the module's path.
void KeyAndPath(char* key, size_t keySize, char* path, size_t pathSize)
{
    DWORD n = GetModuleFileNameA(g_module, path, static_cast<DWORD>(pathSize));
    if (n == 0 || n >= pathSize) path[0] = '\0';
    const char* name = std::strrchr(path, '\\');
    name = name ? name + 1 : path;
    wsprintfA(key, "Software\\CorvaneTest\\SelfReg\\%.200s", name);
    (void)keySize;
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) g_module = instance;
    return TRUE;
}

__declspec(dllexport) HRESULT WINAPI DllRegisterServer()
{
#ifdef KV_REGISTRATION_FAILS
    return static_cast<HRESULT>(0x80004005L);  // E_FAIL
#else
    char key[300], path[MAX_PATH + 1];
    KeyAndPath(key, sizeof key, path, sizeof path);
    HKEY h = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_WRITE, nullptr, &h, nullptr) != ERROR_SUCCESS)
        return static_cast<HRESULT>(0x80004005L);
    LONG r = RegSetValueExA(h, "Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(path),
                            static_cast<DWORD>(std::strlen(path) + 1));
    RegCloseKey(h);
    return r == ERROR_SUCCESS ? 0 : static_cast<HRESULT>(0x80004005L);
#endif
}

__declspec(dllexport) HRESULT WINAPI DllUnregisterServer()
{
    char key[300], path[MAX_PATH + 1];
    KeyAndPath(key, sizeof key, path, sizeof path);
    return RegDeleteKeyA(HKEY_LOCAL_MACHINE, key) == ERROR_SUCCESS ? 0 : static_cast<HRESULT>(0x80004005L);
}

}  // extern "C"
