// Reading and writing component properties by selector: texts through the
// string table, numbers, the descriptor's extra list and selector data, and
// the properties only descriptor-only media have or lack.
#include <cstring>

#include "core/engine_list.h"
#include "core/heap.h"
#include "core/string_table.h"
#include "core/text_dbcs.h"
#include "files/component_select.h"
#include "files/component_tree.h"

namespace {

using comptree::Fail;
using comptree::KeyedText;

// What a selector holds and where it may be used.
enum SelectorKind { kNone, kNumber, kText, kKeyedText, kLineText, kReserved, kSelect, kSize, kExtra, kData };
// Pairs a selector's kind with whether descriptor-only media refuse it. Both ComponentGetProperty
// and ComponentSetProperty consult it.
struct SelectorRule {
    SelectorKind kind;
    bool refusedOnDescriptorOnly;
};

// Maps selector numbers to their kind. Any selector not named here is kNone, which both accessors
// reject with kMeBadSelector. kExtra and kData can only be read, and kReserved reads as zero or
// empty.
SelectorRule RuleOf(int selector)
{
    switch (selector) {
    case 0: case 15: return {kKeyedText, false};
    case 1: return {kKeyedText, true};
    case 2: case 14: return {kNumber, false};
    case 3: case 5: case 7: return {kNumber, true};
    case 4: return {kText, true};
    case 6: return {kReserved, false};
    case 8: return {kSelect, false};
    case 10: return {kSize, false};
    case 11: return {kLineText, false};
    case 16: case 17: case 18: return {kText, false};
    case kSelExtraList: return {kExtra, false};
    case kSelSelectorData: return {kData, false};
    default: return {kNone, false};
    }
}

}  // namespace

// Looks the key up in the string table. When there is no entry, or the retry below fails, the
// caller gets the key itself as the text.
void comptree::KeyedText(const char* key, char* text, size_t size)
{
    const int rc = StringTableLookup(key, text, size);
    if (rc == 0) return;
    if (rc == kStringTableTooSmall) {
        // The value is longer than the caller's buffer: it gets as much as fits.
        const int need = StringTableLookup(key, nullptr, 0);
        char* full = need > 0 ? static_cast<char*>(EngHeapAlloc(kHeapGlobalMemory, static_cast<size_t>(need))) : nullptr;
        if (full && StringTableLookup(key, full, static_cast<size_t>(need)) == 0) {
            // The full value is truncated to the caller's size before the temporary buffer is
            // freed.
            SafeCopy(text, size, full);
            EngHeapFree(kHeapGlobalMemory, full);
            return;
        }
        if (full) EngHeapFree(kHeapGlobalMemory, full);
    }
    SafeCopy(text, size, key);
}

namespace {

// Copies `src` turning each backslash-n pair into CR LF, as far as it fits.
void LineText(const char* src, char* text, size_t size)
{
    // A zero-size buffer is left untouched, with not even a terminator written.
    if (size == 0) return;
    size_t n = 0;
    for (const char* p = src; *p;) {
        const char* next = TextNext(p);
        // Only a backslash that is a whole one-byte character starts the pair. A double-byte
        // character whose second byte is a backslash is copied unchanged.
        if (p[0] == '\\' && next == p + 1 && p[1] == 'n') {
            // The >= keeps one byte free for the terminator. For example, "a\nb" into size 5 gives
            // a, CR, LF, b and a terminator. Into size 4 the b no longer fits, so the output stops
            // after CR LF.
            if (n + 2 >= size) break;
            text[n++] = '\r';
            text[n++] = '\n';
            p += 2;
            continue;
        }
        const size_t width = static_cast<size_t>(next - p);
        // A double-byte character is copied whole or not at all, so it is never split at the end
        // of the buffer.
        if (n + width >= size) break;
        std::memcpy(text + n, p, width);
        n += width;
        p = next;
    }
    text[n] = '\0';
}

// Scans with the list's own cursor. It keeps the extra list free of values that are already there.
bool ListHasNumber(EngineList* list, int32_t value)
{
    for (void* e = ListFirst(list); e; e = ListNext(list))
        if (*static_cast<const int32_t*>(e) == value) return true;
    return false;
}

}  // namespace

int ComponentGetProperty(const char* media, const char* component, int selector, int32_t* number, char* text,
                         size_t textSize, EngineList* list)
{
    Media* m = comptree::OpenMedia(media, component);
    if (!m) return kMeNoMedia;
    MdComponent* c = comptree::ExistingComponent(m, media, component);
    if (!c) return kMeNoComponent;
    // The checks run in this order: media, component, selector, descriptor-only refusal, then the
    // output buffers the kind needs. Each failure returns before anything is written.
    const SelectorRule rule = RuleOf(selector);
    if (rule.kind == kNone) return Fail(media, component, kMeBadSelector);
    if (rule.refusedOnDescriptorOnly && m->descriptorOnly) return Fail(media, component, kMeDescriptorOnly);
    const bool wantsText = rule.kind == kText || rule.kind == kKeyedText || rule.kind == kLineText;
    const bool wantsNumber = rule.kind == kNumber || rule.kind == kSelect || rule.kind == kSize || rule.kind == kData;
    // Only the buffer the kind needs is checked. kReserved and kExtra need neither, and kExtra
    // checks its list below.
    if ((wantsText && (!text || textSize == 0)) || (wantsNumber && !number)) return Fail(media, component, kMeArgument);
    switch (rule.kind) {
    // Keyed texts are string-table keys, so the value found for the key is returned, or else the
    // key itself.
    case kKeyedText: KeyedText(ComponentText(c, selector), text, textSize); break;
    case kText: SafeCopy(text, textSize, ComponentText(c, selector)); break;
    case kLineText: LineText(ComponentText(c, selector), text, textSize); break;
    // Plain numbers and the selection state are read straight from props at the selector's own
    // index.
    case kNumber: case kSelect: *number = static_cast<int32_t>(c->props[selector]); break;
    case kReserved:
        if (number) *number = 0;
        if (text && textSize) text[0] = '\0';
        break;
    case kSize:
        // A size is stored only for descriptor-only media, where ComponentAdd sets it.
        if (!m->descriptorOnly) return Fail(media, component, kMeOnlyDescriptorOnly);
        *number = static_cast<int32_t>(c->props[kSelSize]);
        break;
    case kExtra: {
        // The list must hold 32-bit numbers. Each extra value not already in the list is appended,
        // so the caller's existing entries stay and repeats are dropped.
        if (!list || ListElementSize(list) != static_cast<int>(sizeof(int32_t))) return Fail(media, component, kMeNoList);
        const MdDescriptor* d = m->descriptor;
        for (unsigned i = 0; i < d->extraCount && d->extra; ++i) {
            const int32_t value = static_cast<int32_t>(d->extra.get()[i]);
            if (!ListHasNumber(list, value) && !ListAppend(list, &value)) return Fail(media, component, kMeMemory);
        }
        break;
    }
    case kData:
        *number = static_cast<int32_t>(reinterpret_cast<uintptr_t>(m->descriptor->selectorData));
        break;
    case kNone: break;
    }
    return 0;
}

int ComponentSetProperty(const char* media, const char* component, int selector, int32_t number, const char* text)
{
    Media* m = comptree::OpenMedia(media, component);
    if (!m) return kMeNoMedia;
    MdComponent* c = comptree::ExistingComponent(m, media, component);
    if (!c) return kMeNoComponent;
    const SelectorRule rule = RuleOf(selector);
    // Read-only kinds and unknown selectors are refused before the descriptor-only check.
    if (rule.kind == kNone || rule.kind == kReserved || rule.kind == kExtra || rule.kind == kData)
        return Fail(media, component, kMeBadSelector);
    if (rule.refusedOnDescriptorOnly && m->descriptorOnly) return Fail(media, component, kMeDescriptorOnly);
    switch (rule.kind) {
    case kText: case kKeyedText: case kLineText: {
        if (!text) return Fail(media, component, kMeArgument);
        // The text is copied into the media pool, so the caller's buffer may be released. Its
        // address is stored in the 32-bit property slot, which relies on pool addresses lying
        // below 4 GiB.
        const char* copy = MediaPoolString(text);
        if (!copy) return Fail(media, component, kMeMemory);
        c->props[selector] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(copy));
        break;
    }
    case kNumber: c->props[selector] = static_cast<uint32_t>(number); break;
    // Selection changes go through ComponentSelect, and its result is returned instead of props
    // being written here.
    case kSelect: return ComponentSelect(media, component, number);
    case kSize:
        // A size can be written only on descriptor-only media, matching the read side.
        if (!m->descriptorOnly) return Fail(media, component, kMeOnlyDescriptorOnly);
        c->props[kSelSize] = static_cast<uint32_t>(number);
        break;
    default: break;
    }
    return 0;
}
