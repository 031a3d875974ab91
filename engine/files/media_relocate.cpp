// Relocation of descriptors and file tables (see media_relocate.h).
//
// Every record, every element of an array and every string is claimed in a
// map with one byte per byte of the block before its fields are written.  A
// record's first byte holds its kind and its other bytes are marked taken; a
// second claim of the same kind at the same start is the same record reached
// again and is left as it is.  Strings may share bytes with other strings
// (one may be the tail of another) but never with a record, so relocating a
// field can never change a text that was checked, and a record's numbers
// (counts, states written at run time) can never overlap an address.  Any
// other overlap is a collision.  The kind also fixes how a field is
// relocated, so a shared element always gets the same treatment.
#include "files/media_relocate.h"

#include <cstring>

#include "core/heap.h"

using namespace kvfmt;

namespace {

enum Claim : uint8_t {
    kFree = 0,
    kHeader,
    kComponent,
    kGroup,
    kGroupNode,
    kComponentNode,
    kNameElement,           // an array element holding a string offset
    kOptionalNameElement,   // as kNameElement, 0 staying none (setup-type names)
    kRecordElement,         // an array element holding a record offset
    kOptionalRecordElement, // as kRecordElement, 0 staying none (setup-type slots)
    kNumberElement,         // the extra list: numbers, not relocated
    kSetupSection,
    kSetupType,
    kTextSection,
    kTextNode,
    kTextEntry,
    kShortcutSection,
    kFolder,
    kShortcut,
    kRegistrySection,
    kRegistryComponent,
    kRegistryKey,
    kRegistryValue,
    kFileEntry,
    kString = 0xFE,         // bytes of a string
    kTaken = 0xFF,          // bytes of a record after its first
};

enum ClaimResult { kCollides = -1, kSeen = 0, kNew = 1 };

class Relocator {
public:
    Relocator(const uint8_t* image, uint8_t* block, size_t size)
        : src_(image), dst_(block), size_(size),
          base_(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block))),
          map_(static_cast<uint8_t*>(EngHeapAlloc(kHeapGlobalMemory, size ? size : 1)))
    {
    }
    ~Relocator()
    {
        if (map_) EngHeapFree(kHeapGlobalMemory, map_);
    }
    Relocator(const Relocator&) = delete;
    Relocator& operator=(const Relocator&) = delete;

    bool ready() const { return map_ != nullptr; }

    ClaimResult Take(uint64_t at, size_t length, Claim kind)
    {
        if (at >= size_ || length > size_ - at) return kCollides;
        const size_t a = static_cast<size_t>(at);
        if (map_[a] == kind) return kSeen;
        for (size_t i = 0; i < length; ++i)
            if (map_[a + i] != kFree) return kCollides;
        map_[a] = kind;
        std::memset(map_ + a + 1, kTaken, length - 1);
        return kNew;
    }

    uint16_t U16(size_t at) const { return MediaLoad16(src_ + at); }
    uint32_t U32(size_t at) const { return MediaLoad32(src_ + at); }
    uint32_t AddressOf(uint32_t offset) const { return base_ + offset; }

    // The field at `at` becomes the address of the record offset it holds.
    void Address(size_t at) { MediaStore32(dst_ + at, base_ + U32(at)); }
    // As Address, with 0 staying none.
    void AddressOrNone(size_t at)
    {
        const uint32_t v = U32(at);
        MediaStore32(dst_ + at, v ? base_ + v : 0);
    }
    // The text field at `at` becomes the address of its string, which is
    // claimed; 0 stays none where `zeroAllowed`.
    bool Text(size_t at, bool zeroAllowed = false)
    {
        const uint32_t v = U32(at);
        if (v == 0 && zeroAllowed) {
            Put32(at, 0);
            return true;
        }
        if (!String(v)) return false;
        Put32(at, base_ + v);
        return true;
    }
    void Put32(size_t at, uint32_t value) { MediaStore32(dst_ + at, value); }

    // An array of `count` elements at the offset held by the field at
    // `field`; each element is claimed and relocated by its kind, and the
    // field becomes the array's address (none when the array is empty).
    bool Array(uint32_t count, size_t field, Claim kind)
    {
        if (count == 0) {
            Put32(field, 0);
            return true;
        }
        const uint32_t array = U32(field);
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t at = uint64_t{array} + 4ull * i;
            const ClaimResult r = Take(at, 4, kind);
            if (r == kCollides) return false;
            if (r == kSeen) continue;
            const size_t e = static_cast<size_t>(at);
            switch (kind) {
            case kNameElement:
                if (!Text(e)) return false;
                break;
            case kOptionalNameElement:
                if (!Text(e, true)) return false;
                break;
            case kRecordElement:
                Address(e);
                break;
            case kOptionalRecordElement:
                AddressOrNone(e);
                break;
            default:
                break;
            }
        }
        Address(field);
        return true;
    }
    // The offset of element `i` of the array named by the field at `field`.
    uint32_t Element(size_t field, uint32_t i) const { return U32(U32(field) + 4 * size_t{i}); }

private:
    // Claims the string at `at` (up to its terminator, which the validator
    // found inside the block).
    bool String(uint32_t at)
    {
        if (at >= size_) return false;
        const void* end = std::memchr(src_ + at, 0, size_ - at);
        if (!end) return false;
        const size_t n = static_cast<size_t>(static_cast<const uint8_t*>(end) - (src_ + at)) + 1;
        for (size_t i = 0; i < n; ++i)
            if (map_[at + i] != kFree && map_[at + i] != kString) return false;
        std::memset(map_ + at, kString, n);
        return true;
    }

    const uint8_t* src_;
    uint8_t* dst_;
    size_t size_;
    uint32_t base_;
    uint8_t* map_;
};

// ---- Main records ----

// A component: kNew when relocated now, kSeen when it was before, kCollides.
ClaimResult ComponentAt(Relocator& r, uint32_t at)
{
    const ClaimResult c = r.Take(at, kComponentSize, kComponent);
    if (c != kNew) return c;
    if (!r.Text(at + kCoName)) return kCollides;
    for (unsigned k : kCoTextSelectors)
        if (!r.Text(at + kCoSelectors + 4 * k)) return kCollides;
    for (size_t list : kCoNameLists)
        if (!r.Array(r.U16(at + list), at + list + 2, kNameElement)) return kCollides;
    r.AddressOrNone(at + kCoNext);
    return kNew;
}

bool Component(Relocator& r, uint32_t at) { return ComponentAt(r, at) != kCollides; }

bool Group(Relocator& r, uint32_t at)
{
    const ClaimResult c = r.Take(at, kFileGroupSize, kGroup);
    if (c != kNew) return c == kSeen;
    for (size_t field : kFgTextFields)
        if (!r.Text(at + field)) return false;
    return true;
}

// The 71 chains whose bucket fields start at `buckets`; each node's record
// goes through `record`.  A node reached again ends its chain: everything
// after it was relocated the first time.
bool Hash(Relocator& r, size_t buckets, Claim nodeKind, bool (*record)(Relocator&, uint32_t))
{
    for (unsigned i = 0; i < kMediaHashBuckets; ++i) {
        const size_t bucket = buckets + 4 * i;
        r.AddressOrNone(bucket);
        for (uint32_t node = r.U32(bucket); node != 0; node = r.U32(node + kHnNext)) {
            const ClaimResult c = r.Take(node, kHashNodeSize, nodeKind);
            if (c == kCollides) return false;
            if (c == kSeen) break;
            if (!r.Text(node + kHnName)) return false;
            r.Address(node + kHnRecord);
            r.AddressOrNone(node + kHnNext);
            if (!record(r, r.U32(node + kHnRecord))) return false;
        }
    }
    return true;
}

// ---- Sections ----

bool SetupTypes(Relocator& r, uint32_t at)
{
    if (r.Take(at, kSetupTypeSectionSize, kSetupSection) != kNew) return false;
    const uint32_t count = r.U32(at + kStCount);
    if (!r.Array(count, at + kStSlots, kOptionalRecordElement)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t rec = r.Element(at + kStSlots, i);
        if (rec == 0) continue;   // an empty slot
        const ClaimResult c = r.Take(rec, kSetupTypeRecordSize, kSetupType);
        if (c == kCollides) return false;
        if (c == kSeen) continue;
        if (!r.Text(rec + kSrName) || !r.Text(rec + kSrDisplay) || !r.Text(rec + kSrDescription) ||
            !r.Array(r.U32(rec + kSrComponentCount), rec + kSrComponentArray, kOptionalNameElement))
            return false;
    }
    return true;
}

bool TextEntry(Relocator& r, uint32_t at)
{
    const ClaimResult c = r.Take(at, kTextSubstEntrySize, kTextEntry);
    if (c != kNew) return c == kSeen;
    return r.Text(at + kTeName) && r.Text(at + kTeValue);
}

bool TextSubst(Relocator& r, uint32_t at)
{
    if (r.Take(at, kTextSubstSectionSize, kTextSection) != kNew) return false;
    return Hash(r, at + kTsBuckets, kTextNode, TextEntry);
}

bool Shortcut(Relocator& r, uint32_t at)
{
    const ClaimResult c = r.Take(at, kShortcutEntrySize, kShortcut);
    if (c != kNew) return c == kSeen;
    for (size_t field : kSeTextFields)
        if (!r.Text(at + field)) return false;
    return r.Array(r.U16(at + kSeGroupCount), at + kSeGroupArray, kNameElement);
}

bool Folder(Relocator& r, uint32_t at, bool root)
{
    const ClaimResult c = r.Take(at, kFolderEntrySize, kFolder);
    if (c == kCollides) return false;
    if (root) {
        // A root stands for a system folder: whatever is stored, it has no
        // name, key or group file, and its all-users choice follows the user.
        r.Put32(at + kFoName, 0);
        r.Put32(at + kFoDisplay, 0);
        r.Put32(at + kFoGroupFile, 0);
        r.Put32(at + kFoAllUsers, 0xFFFFFFFFu);
    }
    if (c == kSeen) return true;
    if (!root && (!r.Text(at + kFoName, true) || !r.Text(at + kFoDisplay) || !r.Text(at + kFoGroupFile, true)))
        return false;
    const uint16_t folders = r.U16(at + kFoFolderCount);
    const uint16_t shortcuts = r.U16(at + kFoShortcutCount);
    if (!r.Array(folders, at + kFoFolderArray, kRecordElement) ||
        !r.Array(shortcuts, at + kFoShortcutArray, kRecordElement))
        return false;
    for (uint16_t i = 0; i < shortcuts; ++i)
        if (!Shortcut(r, r.Element(at + kFoShortcutArray, i))) return false;
    for (uint16_t i = 0; i < folders; ++i)
        if (!Folder(r, r.Element(at + kFoFolderArray, i), false)) return false;
    return true;
}

bool Shortcuts(Relocator& r, uint32_t at)
{
    if (r.Take(at, kShortcutSectionSize, kShortcutSection) != kNew) return false;
    for (unsigned i = 0; i < kShortcutRoots; ++i) {
        r.Address(at + 4 * i);
        if (!Folder(r, r.U32(at + 4 * i), true)) return false;
    }
    return true;
}

bool RegistryValue(Relocator& r, uint32_t at)
{
    const ClaimResult c = r.Take(at, kRegistryValueSize, kRegistryValue);
    if (c != kNew) return c == kSeen;
    return r.Text(at + kRvName) && r.Text(at + kRvData);
}

bool RegistryKey(Relocator& r, uint32_t at)
{
    const ClaimResult c = r.Take(at, kRegistryKeySize, kRegistryKey);
    if (c != kNew) return c == kSeen;
    if (!r.Text(at + kRkPath) || !r.Text(at + kRkDefault)) return false;
    const uint16_t values = r.U16(at + kRkValueCount);
    if (!r.Array(values, at + kRkValueArray, kRecordElement)) return false;
    for (uint16_t i = 0; i < values; ++i)
        if (!RegistryValue(r, r.Element(at + kRkValueArray, i))) return false;
    return true;
}

bool RegistryComponent(Relocator& r, uint32_t at)
{
    const ClaimResult c = r.Take(at, kRegistryComponentSize, kRegistryComponent);
    if (c != kNew) return c == kSeen;
    if (!r.Text(at + kRcName) || !r.Array(r.U16(at + kRcGroupCount), at + kRcGroupArray, kNameElement))
        return false;
    for (size_t list : kRcKeyLists) {
        const uint16_t keys = r.U16(at + list);
        if (!r.Array(keys, at + list + 2, kRecordElement)) return false;
        for (uint16_t i = 0; i < keys; ++i)
            if (!RegistryKey(r, r.Element(at + list + 2, i))) return false;
    }
    return true;
}

bool Registry(Relocator& r, uint32_t at)
{
    if (r.Take(at, kRegistrySectionSize, kRegistrySection) != kNew) return false;
    const uint16_t count = r.U16(at + kRsCount);
    if (!r.Array(count, at + kRsArray, kRecordElement)) return false;
    for (uint16_t i = 0; i < count; ++i)
        if (!RegistryComponent(r, r.Element(at + kRsArray, i))) return false;
    return true;
}

// Relocates one section when it is usable; otherwise, or when it collides,
// the descriptor's field becomes 0 and the flag is cleared.
void Section(Relocator& r, size_t field, bool* usable, bool (*relocate)(Relocator&, uint32_t))
{
    if (*usable && relocate(r, r.U32(field))) {
        r.Address(field);
        return;
    }
    *usable = false;
    r.Put32(field, 0);
}

}  // namespace

int RelocateDescriptor(const uint8_t* image, uint8_t* block, size_t size, DescriptorCheck* sections)
{
    Relocator r(image, block, size);
    if (!r.ready()) return kRelocateNoMemory;
    if (r.Take(0, kMediaDescriptorSize, kHeader) != kNew || !r.Text(kMdName)) return kRelocateCollision;

    const uint32_t flags = r.U32(kMdFlags) & ~(kMdFlagFileTableLoaded | kMdFlagDescriptorOnly);
    r.Put32(kMdFlags, flags);
    r.Put32(kMdFileTableAddress, 0);
    r.Put32(kMdDirArray, 0);      // pointed into the file table once it is loaded
    r.Put32(kMdSourceArray, 0);
    r.Put32(kMdFileArray, 0);

    const uint16_t extraCount = r.U16(kMdExtraCount);
    r.AddressOrNone(kMdExtraList);
    for (uint16_t i = 0; i < extraCount; ++i)
        if (r.Take(uint64_t{r.U32(kMdExtraList)} + 4ull * i, 4, kNumberElement) == kCollides)
            return kRelocateCollision;

    r.AddressOrNone(kMdComponentList);
    for (uint32_t c = r.U32(kMdComponentList); c != 0; c = r.U32(c + kCoNext)) {
        const ClaimResult result = ComponentAt(r, c);
        if (result == kCollides) return kRelocateCollision;
        if (result == kSeen) break;   // the validator refuses loops; nothing after it is new
    }
    if (!Hash(r, kMdGroupHash, kGroupNode, Group) || !Hash(r, kMdComponentHash, kComponentNode, Component))
        return kRelocateCollision;

    DescriptorCheck none{false, false, false, false};
    DescriptorCheck* s = sections ? sections : &none;
    Section(r, kMdSetupTypes, &s->setupTypes, SetupTypes);
    Section(r, kMdTextSubst, &s->textSubst, TextSubst);
    Section(r, kMdShortcuts, &s->shortcuts, Shortcuts);
    Section(r, kMdRegistry, &s->registry, Registry);
    return kRelocateOk;
}

int RelocateFileTable(const uint8_t* descriptorImage, uint8_t* descriptor, const uint8_t* image, uint8_t* table,
                      size_t size)
{
    Relocator r(image, table, size);
    if (!r.ready()) return kRelocateNoMemory;
    const uint16_t dirCount = MediaLoad16(descriptorImage + kMdDirCount);
    const uint32_t dirArray = MediaLoad32(descriptorImage + kMdDirArray);
    const uint16_t sourceCount = MediaLoad16(descriptorImage + kMdSourceCount);
    const uint32_t sourceArray = MediaLoad32(descriptorImage + kMdSourceArray);
    const uint32_t fileCount = MediaLoad32(descriptorImage + kMdFileCount);
    const uint32_t fileArray = MediaLoad32(descriptorImage + kMdFileArray);

    // The arrays are named from the descriptor, so they are claimed element
    // by element here rather than through a field of the table.
    auto elements = [&](uint32_t count, uint32_t array, Claim kind) {
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t at = uint64_t{array} + 4ull * i;
            const ClaimResult c = r.Take(at, 4, kind);
            if (c == kCollides) return false;
            if (c == kSeen) continue;
            if (kind == kNameElement && !r.Text(static_cast<size_t>(at))) return false;
            if (kind == kRecordElement) r.Address(static_cast<size_t>(at));
        }
        return true;
    };
    if (!elements(dirCount, dirArray, kNameElement) || !elements(sourceCount, sourceArray, kNameElement) ||
        !elements(fileCount, fileArray, kRecordElement))
        return kRelocateCollision;
    for (uint32_t i = 0; i < fileCount; ++i) {
        const uint32_t entry = r.U32(fileArray + 4 * size_t{i});
        const ClaimResult c = r.Take(entry, kFileEntrySize, kFileEntry);
        if (c == kCollides) return kRelocateCollision;
        if (c == kNew && !r.Text(entry + kFeFileName)) return kRelocateCollision;
    }
    MediaStore32(descriptor + kMdDirArray, dirCount ? r.AddressOf(dirArray) : 0);
    MediaStore32(descriptor + kMdSourceArray, sourceCount ? r.AddressOf(sourceArray) : 0);
    MediaStore32(descriptor + kMdFileArray, fileCount ? r.AddressOf(fileArray) : 0);
    return kRelocateOk;
}
