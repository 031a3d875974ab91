// Walking the component tree of a media: parents by name, subcomponents,
// visibility, own sizes, destinations and the shared error record.
#include "files/component_tree.h"

#include <cstring>

#include "core/text_dbcs.h"
#include "files/component_select.h"

namespace comptree {

// Steps by TextNext so that a trail byte equal to '\' inside a double-byte character is passed
// over. A '\' counts only when the next character starts one byte later. The last such byte wins.
const char* LastSeparator(const char* name)
{
    const char* last = nullptr;
    for (const char* p = name; *p; p = TextNext(p))
        if (*p == '\\' && TextNext(p) == p + 1) last = p;
    return last;
}

MdComponent* FindComponentN(const Media* media, const char* name, size_t length)
{
    if (!media || !media->descriptor || !name) return nullptr;
    // The bucket as the media hashes names: signed bytes summed in 16 bits.
    uint16_t sum = 0;
    // The sum wraps at 16 bits and bytes above 0x7F add negatively. For example, "ab" gives 97 +
    // 98 = 195, and the bucket is 195 modulo the bucket count.
    for (size_t i = 0; i < length; ++i) sum = static_cast<uint16_t>(sum + static_cast<signed char>(name[i]));
    const MdHashNode* node = media->descriptor->componentHash[sum % kvfmt::kMediaHashBuckets].get();
    for (; node; node = node->next.get()) {
        const char* key = Text(node->name);
        // The key must also end exactly at `length`, so a prefix lookup of "App" (length 3) does
        // not match a component named "Apple".
        if (std::strncmp(key, name, length) == 0 && key[length] == '\0')
            return static_cast<MdComponent*>(node->record.get());
    }
    return nullptr;
}

MdComponent* SubAt(const Media* media, const MdComponent* component, unsigned index)
{
    const char* name = ListName(component->subs, index);
    // Only the lengths are compared. For parent "A\B" (3 bytes), a listed name "A" (1 byte) is
    // refused, while any longer name is looked up as given.
    if (std::strlen(name) <= std::strlen(Text(component->name))) return nullptr;
    return MediaFindComponent(media, name);
}

MdComponent* Named(const Media* media, const MdNameList& list, unsigned index)
{
    const char* name = ListName(list, index);
    // An index past the list or a zero element yields "" here, and that gives null without a
    // lookup.
    return name[0] ? MediaFindComponent(media, name) : nullptr;
}

bool InSubtree(const MdComponent* root, const MdComponent* component)
{
    if (root == component) return true;
    const char* r = Text(root->name);
    const char* c = Text(component->name);
    size_t n = std::strlen(r);
    // The root must be followed by a '\' in the other name. So root "A\B" contains "A\B\C" but not
    // "A\BC".
    return std::strncmp(r, c, n) == 0 && c[n] == '\\';
}

bool IsVisible(const Media* media, const MdComponent* component)
{
    // One hidden ancestor hides its whole subtree, whatever the component's own selector says.
    for (const MdComponent* c = component; c; c = ComponentParent(media, c))
        if (c->props[kSelVisible] == 0) return false;
    return true;
}

bool IsTopLevel(const Media* media, const MdComponent* component)
{
    return ComponentParent(media, component) == nullptr;
}

uint64_t OwnSize(const Media* media, const MdComponent* component, bool expanded)
{
    if (media->descriptorOnly) return component->props[kSelSize];
    uint64_t total = 0;
    for (unsigned i = 0; i < component->groups.count; ++i) {
        const char* name = ListName(component->groups, i);
        const MdFileGroup* group = name[0] ? MediaFindGroup(media, name) : nullptr;
        // Groups that are missing or fail the platform or language filter add nothing. `expanded`
        // picks the expanded size over the stored size.
        if (group && FileGroupPassesFilters(media, group)) total += expanded ? group->expandedSize : group->storedSize;
    }
    return total;
}

Media* OpenMedia(const char* media, const char* component)
{
    Media* m = media ? MediaFind(media) : nullptr;
    if (!m || !m->descriptor) {
        MediaSetError(media, component, nullptr, nullptr, kMeNoMedia);
        return nullptr;
    }
    return m;
}

MdComponent* ExistingComponent(Media* media, const char* mediaName, const char* component)
{
    // A null or empty name counts as a missing component and records the same error.
    MdComponent* c = component && component[0] ? MediaFindComponent(media, component) : nullptr;
    if (!c) MediaSetError(mediaName, component, nullptr, nullptr, kMeNoComponent);
    return c;
}

int Fail(const char* media, const char* component, int code)
{
    return MediaSetError(media, component, nullptr, nullptr, code);
}

}  // namespace comptree

MdComponent* ComponentParent(const Media* media, const MdComponent* component)
{
    if (!media || !component) return nullptr;
    const char* name = comptree::Text(component->name);
    const char* sep = comptree::LastSeparator(name);
    // With no separator, or only a leading one, there is no parent. For "A\B\C" the separator at
    // offset 3 makes the lookup use "A\B". A parent name with no record also gives null, so such a
    // component counts as top level.
    if (!sep || sep == name) return nullptr;
    return comptree::FindComponentN(media, name, static_cast<size_t>(sep - name));
}

const char* ComponentStoredDestination(const Media* media, const MdComponent* component)
{
    // A component without its own destination takes the nearest ancestor's non-empty one.
    for (const MdComponent* c = component; c; c = ComponentParent(media, c)) {
        const char* destination = ComponentText(c, kSelDestination);
        if (destination && destination[0]) return destination;
    }
    return "";
}
