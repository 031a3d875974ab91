/*
 * Resolves PlaySoundA and mciSendStringA from winmm.dll on the first call and keeps the result;
 * when resolution fails, each wrapper returns that call's own failure value.
 */
#include "files/media_calls.h"

#include <mmsystem.h>

#include "core/system_library.h"

namespace {

using PlaySoundFn = BOOL(WINAPI*)(LPCSTR, HMODULE, DWORD);
using SendStringFn = MCIERROR(WINAPI*)(LPCSTR, LPSTR, UINT, HWND);

}  // namespace

BOOL MediaPlaySound(const char* sound, HMODULE module, DWORD flags)
{
    // The function-local static is initialised once, so a failed lookup stays null and is not
    // retried.
    static PlaySoundFn play = SystemLibraryFunction<PlaySoundFn>("winmm.dll", "PlaySoundA");
    return play ? play(sound, module, flags) : FALSE;
}

DWORD MediaSendString(const char* command, char* answer, UINT answerSize, HWND callback)
{
    static SendStringFn send = SystemLibraryFunction<SendStringFn>("winmm.dll", "mciSendStringA");
    return send ? send(command, answer, answerSize, callback) : MCIERR_DEVICE_NOT_INSTALLED;
}
