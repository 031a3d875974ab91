// The multimedia library's calls used by the sound and video operations,
// loaded on first use; without the library they fail as the call itself
// fails.
#pragma once
#include <windows.h>

// PlaySoundA: FALSE when the library is missing.
BOOL MediaPlaySound(const char* sound, HMODULE module, DWORD flags);
// mciSendStringA: MCIERR_DEVICE_NOT_INSTALLED (an error) when the library is missing.
DWORD MediaSendString(const char* command, char* answer, UINT answerSize, HWND callback);
