// Shared walking helpers of the component modules (selection, queries and
// descriptor-only media): names, parents, subcomponents, visibility, sizes
// and the error record.  Internal to engine/files/component_*.cpp.
#pragma once
#include <cstddef>
#include <cstdint>

#include "files/media_db.h"

namespace comptree {

// Subcomponent trees deeper than this are not walked: a descriptor that
// passed validation can still nest components far enough to exhaust the
// stack, and no real product comes near it.
constexpr unsigned kMaxDepth = 64;

// The text behind a 32-bit address ("" for none).
inline const char* Text(TextAddr text) { return text ? text.get() : ""; }

inline bool IsSelected(const MdComponent* c) { return c->props[kSelSelected] != 0; }
inline bool IsLocked(const MdComponent* c) { return (c->flags & kComponentLocked) != 0; }

// The name at `index` of a name list ("" when the element is 0).
inline const char* ListName(const MdNameList& list, unsigned index)
{
    if (index >= list.count || !list.names) return "";
    return Text(list.names.get()[index]);
}

// The last single-byte "\" of `name` (double-byte aware), or null.
const char* LastSeparator(const char* name);

// The component named by the first `length` bytes of `name` (case-sensitive).
MdComponent* FindComponentN(const Media* media, const char* name, size_t length);

// Subcomponent `index` of `component`, or null when it is missing or does
// not lie below it (its name must be longer than its parent's, so a
// descriptor whose lists name a component as its own descendant cannot
// make a walk loop).
MdComponent* SubAt(const Media* media, const MdComponent* component, unsigned index);

// The component that list `list` names at `index` (null when missing).
MdComponent* Named(const Media* media, const MdNameList& list, unsigned index);

// True when `component` lies in the subtree of `root` (is it or below it), by name.
bool InSubtree(const MdComponent* root, const MdComponent* component);

// True when the component and all its ancestors have a nonzero selector 2.
bool IsVisible(const Media* media, const MdComponent* component);

// True for a component without a parent record (the top level of the tree).
bool IsTopLevel(const Media* media, const MdComponent* component);

// Sum over the component's own file groups that exist and pass both
// filters (selector 10 on descriptor-only media).
uint64_t OwnSize(const Media* media, const MdComponent* component, bool expanded);

// Platform codes: the single bits of the code's low word in the filter's
// fixed order (0x1000000 first); the code 0 gives the one value 0, bits
// outside the order and the whole high word are ignored.  The count of
// values written to `out` (room for kPlatformBitCount).
constexpr unsigned kPlatformBitCount = 24;
unsigned ExpandPlatform(uint64_t code, uint32_t* out);
// A file group's platform code; false when its text is not a valid code.
bool GroupPlatform(const MdFileGroup* group, uint64_t* code);
// Steps through ";"-separated hexadecimal language codes: the next code at
// `*cursor` (empty pieces and pieces that are not hex numbers are passed
// over); false at the end.
bool NextLanguageCode(const char** cursor, uint32_t* code);

// The value of string-table key `key` into `text`, or the key itself when
// the table lacks it (as much as fits).
void KeyedText(const char* key, char* text, size_t size);

// The open media of that name, or null after recording -132.
Media* OpenMedia(const char* media, const char* component);
// The component of that name, or null after recording -105.
MdComponent* ExistingComponent(Media* media, const char* mediaName, const char* component);
// Records a failure with the media and component names; returns `code`.
int Fail(const char* media, const char* component, int code);

}  // namespace comptree
