// The built-in families of the script core.  Each registers its handlers in
// the dispatch table; app/ calls them with every other family at start.
#pragma once

// Assignment, jumps, subroutines, delays, window messages, handler segments,
// library registration and the external-call family.
void RegisterControlBuiltins();
void RegisterStringBuiltins();
void RegisterNumberBuiltins();
