// Message texts by number, loaded into three buffers used in turn so that a
// caller can hold up to three texts at once (a caption, a format and its
// argument, for example).
#include "core/message_loader.h"

#include <windows.h>
#include <string.h>

#include "core/resource_lookup.h"

namespace {

constexpr int kMessageBuffers = 3;
constexpr int kMessageSize = 1024;

char g_messages[kMessageBuffers][kMessageSize];
int g_nextMessage = 0;

} // namespace

const char* LoadMessage(unsigned id)
{
    if (id > 0xFFFF)
        return nullptr;
    HMODULE module = ResourceLookup(ResourceKind::String, id);
    // Load into a scratch buffer first: a missing message must not disturb the
    // three texts a caller may still hold, nor take a turn of the rotation.
    char text[kMessageSize];
    int length = LoadStringA(module, id, text, sizeof text);
    if (length <= 0)
        return nullptr;
    char* slot = g_messages[g_nextMessage];
    g_nextMessage = (g_nextMessage + 1) % kMessageBuffers;
    if (length >= kMessageSize)
        length = kMessageSize - 1;
    memcpy(slot, text, static_cast<size_t>(length));
    slot[length] = '\0';
    return slot;
}
