// Descriptor-only media: component trees a script builds in memory with
// ComponentAdd.  Records, names, hash nodes and grown name arrays come from
// the media pool, so every address lies below 4 GiB and lives as long as the
// media system.
#include <cstring>

#include "core/text_dbcs.h"
#include "files/component_select.h"
#include "files/component_tree.h"

namespace {

using comptree::Fail;

// True when the name is well formed: no empty part (two backslashes in a
// row, or one at either end).
bool ValidName(const char* name)
{
    bool partEmpty = true;
    for (const char* p = name; *p; p = TextNext(p)) {
        const bool separator = *p == '\\' && TextNext(p) == p + 1;
        if (separator && partEmpty) return false;
        partEmpty = separator;
    }
    return !partEmpty;
}

char* PoolCopy(const char* text, size_t length)
{
    char* copy = static_cast<char*>(MediaPoolAlloc(length + 1));
    if (!copy) return nullptr;
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

template <class T>
T* PoolRecord()
{
    T* record = static_cast<T*>(MediaPoolAlloc(sizeof(T)));
    if (record) std::memset(record, 0, sizeof(T));
    return record;
}

uint32_t Address(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

Media* NewDescriptorOnlyMedia(const char* name)
{
    Media* m = PoolRecord<Media>();
    MdDescriptor* d = PoolRecord<MdDescriptor>();
    char* descriptorName = MediaPoolString(name);
    if (!m || !d || !descriptorName) return nullptr;
    SafeCopy(m->name, sizeof m->name, name);
    d->name.set(descriptorName);
    d->flags = kvfmt::kMdFlagDescriptorOnly;
    m->descriptor = d;
    m->descriptorSize = sizeof(MdDescriptor);
    m->descriptorOnly = true;
    m->volumeNumber = 1;
    return MediaAppend(m) ? m : nullptr;
}

// Appends `name` to a name list, in a new array one longer than the old.
bool AppendName(MdNameList& list, const char* name)
{
    auto* names = static_cast<TextAddr*>(MediaPoolAlloc(sizeof(TextAddr) * (list.count + 1u)));
    if (!names) return false;
    if (list.count) std::memcpy(names, list.names.get(), sizeof(TextAddr) * list.count);
    names[list.count].set(name);
    list.names.set(names);
    ++list.count;
    return true;
}

// Adds one component record named by the first `length` bytes of `name`;
// its parent (when it has one) exists already.
int AddRecord(Media* m, const char* name, size_t length, uint32_t size, int selected)
{
    const char* media = m->name;
    char* own = PoolCopy(name, length);
    if (!own) return Fail(media, nullptr, kMeMemory);
    MdComponent* parent = nullptr;
    if (const char* sep = comptree::LastSeparator(own)) {
        parent = comptree::FindComponentN(m, own, static_cast<size_t>(sep - own));
        if (!parent) return Fail(media, own, kMeNoComponent);
        // A component built in memory holds at most 255 subcomponents.
        if (parent->subs.count >= kvfmt::kCoMaxSubcomponents) return Fail(media, own, kMeMemory);
    }
    char* empty = MediaPoolString("");
    MdComponent* c = PoolRecord<MdComponent>();
    MdHashNode* node = PoolRecord<MdHashNode>();
    if (!empty || !c || !node) return Fail(media, own, kMeMemory);

    c->name.set(own);
    c->props[kSelSize] = size;
    c->props[kSelSelected] = selected ? 1 : 0;
    c->props[kSelVisible] = 1;
    c->props[kSelUpdateRules] = 1;
    c->props[5] = 4;
    c->props[7] = 1;
    for (unsigned k : kvfmt::kCoTextSelectors) c->props[k] = Address(empty);

    if (parent && !AppendName(parent->subs, own)) return Fail(media, own, kMeMemory);

    MdDescriptor* d = m->descriptor;
    node->name.set(own);
    node->record.set(c);
    const unsigned bucket = kvfmt::MediaNameBucket(own);
    MdHashNode* lastNode = d->componentHash[bucket].get();
    while (lastNode && lastNode->next) lastNode = lastNode->next.get();
    if (lastNode) lastNode->next.set(node);
    else d->componentHash[bucket].set(node);

    MdComponent* lastComponent = d->components.get();
    while (lastComponent && lastComponent->next) lastComponent = lastComponent->next.get();
    if (lastComponent) lastComponent->next.set(c);
    else d->components.set(c);
    return 0;
}

}  // namespace

int ComponentAdd(const char* media, const char* component, uint32_t size, int selected)
{
    if (!component || !component[0] || !media || !media[0] || std::strlen(media) >= MAX_PATH)
        return Fail(media, component, kMeArgument);
    if (!ValidName(component)) return Fail(media, component, kMeLayout);
    Media* m = MediaFind(media);
    if (m && !m->descriptorOnly) return Fail(media, component, kMeOnlyDescriptorOnly);
    if (m && MediaFindComponent(m, component)) return Fail(media, component, kMeExists);
    if (!m && !(m = NewDescriptorOnlyMedia(media))) return Fail(media, component, kMeMemory);

    // Parents first, each with size 0 and the same selection.
    for (const char* p = component; *p; p = TextNext(p)) {
        if (*p != '\\' || TextNext(p) != p + 1) continue;
        const size_t length = static_cast<size_t>(p - component);
        if (comptree::FindComponentN(m, component, length)) continue;
        const int rc = AddRecord(m, component, length, 0, selected);
        if (rc < 0) return rc;
    }
    return AddRecord(m, component, std::strlen(component), size, selected);
}
