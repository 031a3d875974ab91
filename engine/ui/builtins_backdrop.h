// The backdrop built-ins: the title and its font.
#pragma once

void RegisterBackdropBuiltins();
