// Hot-key texts of program-folder items, shared by the engine's folder layer
// and the shell-folder library: "CTRL+ALT+F5" to the number a shell link or
// Program Manager stores (virtual-key code in the low byte, modifier bits
// Shift 1, Ctrl 2, Alt 4 in the next), and such a number back to the text
// shown to a script ("Ctrl + Alt + F5").  Portable: no <windows.h>.
#pragma once
#include <cstddef>

namespace kvfmt {

constexpr int kHotKeyShift = 1;
constexpr int kHotKeyCtrl = 2;
constexpr int kHotKeyAlt = 4;

// The hot-key number of `text`, or -1 when it does not parse.  Parts are
// separated by "+", blanks around a part are ignored, case does not matter;
// "CTRL" comes first, then "ALT" or "SHIFT", optionally the other of the two,
// then the key.  Both the compact ("CTRL+ALT+F5") and the spaced
// ("CTRL + ALT + F5") forms are read.
int HotKeyParse(const char* text);

// The display text of hot-key number `number` into `out` (at least 32 bytes
// are enough); an empty text when its key is not one a hot-key text can name.
void HotKeyDisplay(int number, char* out, size_t size);

}  // namespace kvfmt
