// Loading message texts by number through the resource lookup.
#pragma once

// Loads message `id` (looked up in the user library, then the engine resource
// library, then the engine itself) into the next of three rotating 1,024-byte
// buffers and returns it; nullptr when no module holds the message.  A caller
// may hold at most three results at a time.
const char* LoadMessage(unsigned id);
