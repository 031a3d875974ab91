// The print spooler's port list, loaded on first use (only the system
// information operations ask for it).
#pragma once
#include <windows.h>

// EnumPortsA: FALSE (no ports) when the spooler library is missing.
BOOL SpoolerEnumPorts(char* server, DWORD level, BYTE* ports, DWORD size, DWORD* needed, DWORD* returned);
