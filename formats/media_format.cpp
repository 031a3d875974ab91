// Readers for cabinet media structures: the volume header, the descriptor
// and its sections, the file table, layout.bin and os.dat.  Every check is
// made against the bytes present; nothing is allocated.
#include "formats/media_format.h"

#include <cstring>

namespace kvfmt {

// Adds each byte as a signed 8-bit value into a 16-bit sum that wraps, then reduces it by the
// bucket count. Byte 0xE9 therefore adds -23. A lookup must hash names the same way to find their
// chain.
unsigned MediaNameBucket(const char* name)
{
    uint16_t sum = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
        sum = static_cast<uint16_t>(sum + static_cast<int8_t>(*p));
    return sum % kMediaHashBuckets;
}

// ---- Volume header ----

int ReadVolumeHeader(const uint8_t* data, size_t size, VolumeHeader* out)
{
    // A null or short buffer gives kMeRead, kept apart from kMeBadHeader for wrong contents.
    if (!data || size < kVolumeHeaderSize)
        return kMeRead;
    if (std::memcmp(data + kVhSignature, kVolumeSignature, sizeof kVolumeSignature) != 0)
        return kMeBadHeader;
    const uint32_t version = MediaLoad32(data + kVhVersion);
    // At least one of kVolumeVersionBits must be set.
    if ((version & kVolumeVersionBits) == 0)
        return kMeBadHeader;
    // *out is written only after every check passes, so a refused header leaves it unchanged.
    out->version = version;
    out->flags = MediaLoad32(data + kVhFlags);
    out->descriptorOffset = MediaLoad32(data + kVhDescriptorOffset);
    out->descriptorSize = MediaLoad32(data + kVhDescriptorSize);
    out->firstFile = MediaLoad32(data + kVhFirstFile);
    out->lastFile = MediaLoad32(data + kVhLastFile);
    out->firstContOffset = MediaLoad32(data + kVhFirstContOffset);
    out->firstContExpanded = MediaLoad32(data + kVhFirstContExpanded);
    out->firstContStored = MediaLoad32(data + kVhFirstContStored);
    out->lastPartOffset = MediaLoad32(data + kVhLastPartOffset);
    out->lastPartExpanded = MediaLoad32(data + kVhLastPartExpanded);
    out->lastPartStored = MediaLoad32(data + kVhLastPartStored);
    return kMediaOk;
}

void WriteVolumeHeader(const VolumeHeader& h, uint8_t* out)
{
    // Zeroes every byte not stored below; `out` must hold kVolumeHeaderSize bytes. The offsets are
    // the same ones ReadVolumeHeader reads.
    std::memset(out, 0, kVolumeHeaderSize);
    std::memcpy(out + kVhSignature, kVolumeSignature, sizeof kVolumeSignature);
    MediaStore32(out + kVhVersion, h.version);
    MediaStore32(out + kVhFlags, h.flags);
    MediaStore32(out + kVhDescriptorOffset, h.descriptorOffset);
    MediaStore32(out + kVhDescriptorSize, h.descriptorSize);
    MediaStore32(out + kVhFirstFile, h.firstFile);
    MediaStore32(out + kVhLastFile, h.lastFile);
    MediaStore32(out + kVhFirstContOffset, h.firstContOffset);
    MediaStore32(out + kVhFirstContExpanded, h.firstContExpanded);
    MediaStore32(out + kVhFirstContStored, h.firstContStored);
    MediaStore32(out + kVhLastPartOffset, h.lastPartOffset);
    MediaStore32(out + kVhLastPartExpanded, h.lastPartExpanded);
    MediaStore32(out + kVhLastPartStored, h.lastPartStored);
}

namespace {

// A relocatable block and the checks every reference in it must pass.
struct Block {
    const uint8_t* p;
    size_t n;

    // Checks the offset first, so n - offset cannot wrap. With n 100, offset 96 and length 4 fit;
    // offset 97 does not.
    bool Fits(uint64_t offset, uint64_t length) const { return offset <= n && length <= n - offset; }
    // U16 and U32 do no bounds check; every caller proves the range with Fits or a checked record
    // first.
    uint16_t U16(size_t at) const { return MediaLoad16(p + at); }
    uint32_t U32(size_t at) const { return MediaLoad32(p + at); }
    // A string at `offset` that ends inside the block.
    bool Str(uint32_t offset) const { return offset < n && std::memchr(p + offset, 0, n - offset) != nullptr; }
    // The text field at `at` of a record known to fit; zero allowed only when `zeroOk`.
    bool Text(size_t at, bool zeroOk = false) const
    {
        const uint32_t offset = U32(at);
        return (zeroOk && offset == 0) || Str(offset);
    }
    bool SafeStr(uint32_t offset) const
    {
        return Str(offset) && IsSafeRelativeName(reinterpret_cast<const char*>(p + offset));
    }
    // An array of `count` text offsets at `offset` (not read when empty).
    bool NameArray(uint64_t count, uint32_t offset) const
    {
        if (count == 0)
            return true;
        // count*4 is computed in 64 bits, so a huge count cannot wrap into a small length.
        if (!Fits(offset, count * 4))
            return false;
        for (uint64_t i = 0; i < count; ++i)
            if (!Str(U32(offset + static_cast<size_t>(i) * 4)))
                return false;
        return true;
    }
    // A u16 count at `at` followed by its array offset.
    bool CountedNames(size_t at) const { return NameArray(U16(at), U32(at + 2)); }
    // An array of `count` nonzero record offsets, each of `recordSize` bytes.
    bool RecordArray(uint64_t count, uint32_t offset, size_t recordSize) const
    {
        // Each record must be nonzero and fit recordSize bytes. The record's contents are left to
        // the caller.
        if (count == 0)
            return true;
        if (!Fits(offset, count * 4))
            return false;
        for (uint64_t i = 0; i < count; ++i) {
            const uint32_t record = U32(offset + static_cast<size_t>(i) * 4);
            if (record == 0 || !Fits(record, recordSize))
                return false;
        }
        return true;
    }
};

// Checks the fixed record, its name, the text selectors listed in kCoTextSelectors and each
// counted name list at the kCoNameLists offsets.
bool ValidComponent(const Block& b, uint32_t at)
{
    if (!b.Fits(at, kComponentSize) || !b.Text(at + kCoName))
        return false;
    for (unsigned k : kCoTextSelectors)
        if (!b.Text(at + kCoSelectors + 4 * k))
            return false;
    for (size_t list : kCoNameLists)
        if (!b.CountedNames(at + list))
            return false;
    return true;
}

bool ValidFileGroup(const Block& b, uint32_t at)
{
    if (!b.Fits(at, kFileGroupSize))
        return false;
    for (size_t field : kFgTextFields)
        if (!b.Text(at + field))
            return false;
    return true;
}

// Walks the 71 chains whose buckets start at `buckets`; each node's name must
// be a string and its record must pass `record`.  All chains together may
// visit no more nodes than the block could hold without overlap, so a loop
// (or chains sharing nodes) ends the walk with a refusal.
bool ValidHash(const Block& b, size_t buckets, bool (*record)(const Block&, uint32_t), size_t recordSize)
{
    // The bucket table must fit before any bucket is read.
    if (!b.Fits(buckets, 4 * kMediaHashBuckets))
        return false;
    // The budget is the most nodes the block could hold without overlap. For instance, a
    // 1,000-byte block with 20-byte nodes would allow 50 visits.
    size_t budget = b.n / kHashNodeSize;
    for (unsigned i = 0; i < kMediaHashBuckets; ++i) {
        // The next link is read only after the node's Fits check in the body has passed.
        for (uint32_t node = b.U32(buckets + 4 * i); node != 0; node = b.U32(node + kHnNext)) {
            if (budget-- == 0)
                return false;
            if (!b.Fits(node, kHashNodeSize) || !b.Text(node + kHnName))
                return false;
            const uint32_t rec = b.U32(node + kHnRecord);
            // The record's fixed size is checked before the callback, so the callback can read its
            // fields unchecked.
            if (!b.Fits(rec, recordSize) || !record(b, rec))
                return false;
        }
    }
    return true;
}

// Has no Fits check of its own; ValidHash has already checked kTextSubstEntrySize bytes.
bool ValidTextSubstEntry(const Block& b, uint32_t at) { return b.Text(at + kTeName) && b.Text(at + kTeValue); }

bool ValidSetupTypes(const Block& b, uint32_t at)
{
    // Offset zero means the section is absent, which is reported as false.
    if (at == 0 || !b.Fits(at, kSetupTypeSectionSize))
        return false;
    const uint32_t count = b.U32(at + kStCount);
    if (count == 0)
        return true;
    const uint32_t slots = b.U32(at + kStSlots);
    if (!b.Fits(slots, uint64_t{count} * 4))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t rec = b.U32(slots + 4 * size_t{i});
        // Zero slots are allowed and skipped.
        if (rec == 0)
            continue;   // an empty slot
        // The name offset is tested for zero on its own, because Text would accept offset 0
        // whenever the block holds a zero byte somewhere.
        if (!b.Fits(rec, kSetupTypeRecordSize) || b.U32(rec + kSrName) == 0 || !b.Text(rec + kSrName) ||
            !b.Text(rec + kSrDisplay) || !b.Text(rec + kSrDescription))
            return false;
        const uint32_t names = b.U32(rec + kSrComponentCount);
        const uint32_t array = b.U32(rec + kSrComponentArray);
        // The component array is read only when the count is nonzero.
        if (names != 0 && !b.Fits(array, uint64_t{names} * 4))
            return false;
        for (uint32_t j = 0; j < names; ++j) {
            const uint32_t name = b.U32(array + 4 * size_t{j});
            if (name != 0 && !b.Str(name))   // a zero element is skipped
                return false;
        }
    }
    return true;
}

bool ValidTextSubst(const Block& b, uint32_t at)
{
    if (at == 0 || !b.Fits(at, kTextSubstSectionSize))
        return false;
    // The section's bucket table starts kTsBuckets into it and is walked like the descriptor's
    // hashes.
    return ValidHash(b, at + kTsBuckets, ValidTextSubstEntry, kTextSubstEntrySize);
}

// Has no size check of its own; ValidFolder's RecordArray has already checked kShortcutEntrySize.
bool ValidShortcut(const Block& b, uint32_t at)
{
    for (size_t field : kSeTextFields)
        if (!b.Text(at + field))
            return false;
    return b.CountedNames(at + kSeGroupCount);
}

// A folder tree; `budget` bounds the folders visited over the whole section
// so that a folder nested in itself is refused, and `depth` bounds nesting.
// A root's name and group file are set to none at open, so they are not read.
bool ValidFolder(const Block& b, uint32_t at, unsigned depth, size_t* budget)
{
    // Depth and the shared budget are both checked before anything is read. The budget is
    // decremented even on the final refusal.
    if (depth > kMaxFolderDepth || (*budget)-- == 0)
        return false;
    if (!b.Fits(at, kFolderEntrySize) || !b.Text(at + kFoDisplay))
        return false;
    // Only nested folders have their name and group file checked, and zero is allowed for both.
    if (depth > 0 && (!b.Text(at + kFoName, true) || !b.Text(at + kFoGroupFile, true)))
        return false;
    const uint16_t folders = b.U16(at + kFoFolderCount);
    const uint32_t folderArray = b.U32(at + kFoFolderArray);
    const uint16_t shortcuts = b.U16(at + kFoShortcutCount);
    const uint32_t shortcutArray = b.U32(at + kFoShortcutArray);
    // Both record arrays must fit before any shortcut or subfolder is examined.
    if (!b.RecordArray(folders, folderArray, kFolderEntrySize) ||
        !b.RecordArray(shortcuts, shortcutArray, kShortcutEntrySize))
        return false;
    for (uint16_t i = 0; i < shortcuts; ++i)
        if (!ValidShortcut(b, b.U32(shortcutArray + 4 * size_t{i})))
            return false;
    for (uint16_t i = 0; i < folders; ++i)
        if (!ValidFolder(b, b.U32(folderArray + 4 * size_t{i}), depth + 1, budget))
            return false;
    return true;
}

bool ValidShortcuts(const Block& b, uint32_t at)
{
    if (at == 0 || !b.Fits(at, kShortcutSectionSize))
        return false;
    // One budget covers every root's tree, so nodes shared between roots also use it up.
    size_t budget = b.n / kFolderEntrySize;
    for (unsigned i = 0; i < kShortcutRoots; ++i) {
        const uint32_t root = b.U32(at + 4 * i);
        // Every root must be present; a zero root refuses the section.
        if (root == 0)
            return false;
        if (!ValidFolder(b, root, 0, &budget))
            return false;
    }
    return true;
}

bool ValidRegistry(const Block& b, uint32_t at)
{
    if (at == 0 || !b.Fits(at, kRegistrySectionSize))
        return false;
    const uint16_t count = b.U16(at + kRsCount);
    const uint32_t array = b.U32(at + kRsArray);
    // RecordArray proves each component record fits, so its fields can be read below.
    if (!b.RecordArray(count, array, kRegistryComponentSize))
        return false;
    for (uint16_t i = 0; i < count; ++i) {
        const uint32_t rc = b.U32(array + 4 * size_t{i});
        if (!b.Text(rc + kRcName) || !b.CountedNames(rc + kRcGroupCount))
            return false;
        // Each key list is a u16 count followed by its array offset two bytes later.
        for (size_t list : kRcKeyLists) {
            const uint16_t keys = b.U16(rc + list);
            const uint32_t keyArray = b.U32(rc + list + 2);
            if (!b.RecordArray(keys, keyArray, kRegistryKeySize))
                return false;
            for (uint16_t k = 0; k < keys; ++k) {
                const uint32_t key = b.U32(keyArray + 4 * size_t{k});
                const uint16_t values = b.U16(key + kRkValueCount);
                const uint32_t valueArray = b.U32(key + kRkValueArray);
                if (!b.Text(key + kRkPath) || !b.Text(key + kRkDefault) ||
                    !b.RecordArray(values, valueArray, kRegistryValueSize))
                    return false;
                for (uint16_t v = 0; v < values; ++v) {
                    const uint32_t value = b.U32(valueArray + 4 * size_t{v});
                    if (!b.Text(value + kRvName) || !b.Text(value + kRvData))
                        return false;
                }
            }
        }
    }
    return true;
}

}  // namespace

int ValidateDescriptor(const uint8_t* block, size_t size, DescriptorCheck* sections)
{
    // Cleared first, so every section reads false after an early refusal.
    if (sections)
        *sections = DescriptorCheck{false, false, false, false};
    if (!block || size < kMediaDescriptorSize)
        return kMediaErrBadDescriptor;
    const Block b{block, size};
    if (!b.Text(kMdName))
        return kMediaErrBadDescriptor;

    const uint16_t extraCount = b.U16(kMdExtraCount);
    const uint32_t extra = b.U32(kMdExtraList);
    // A zero list offset requires a zero count; otherwise the offset array must fit. The entries
    // themselves are not read.
    if (extra == 0 ? extraCount != 0 : !b.Fits(extra, uint64_t{extraCount} * 4))
        return kMediaErrBadDescriptor;

    // The component list: no longer than the block could hold without overlap.
    size_t budget = size / kComponentSize;
    // The component list is linked through kCoNext. The budget bounds it, as in ValidHash, so a
    // cycle is refused.
    for (uint32_t c = b.U32(kMdComponentList); c != 0; c = b.U32(c + kCoNext)) {
        if (budget-- == 0 || !ValidComponent(b, c))
            return kMediaErrBadDescriptor;
    }
    if (!ValidHash(b, kMdGroupHash, ValidFileGroup, kFileGroupSize) ||
        !ValidHash(b, kMdComponentHash, ValidComponent, kComponentSize))
        return kMediaErrBadDescriptor;

    // The optional sections are only reported; a bad one does not change the result.
    if (sections) {
        sections->setupTypes = ValidSetupTypes(b, b.U32(kMdSetupTypes));
        sections->textSubst = ValidTextSubst(b, b.U32(kMdTextSubst));
        sections->shortcuts = ValidShortcuts(b, b.U32(kMdShortcuts));
        sections->registry = ValidRegistry(b, b.U32(kMdRegistry));
    }
    return kMediaOk;
}

// ---- File table ----

bool IsSafeRelativeName(const char* name)
{
    if (!name)
        return false;
    // A leading '\' or '/' would root the path.
    if (name[0] == '\\' || name[0] == '/')
        return false;
    // Any colon is refused, which rules out drive prefixes.
    if (std::strchr(name, ':'))
        return false;
    // Each component: refuse one made only of dots and spaces holding two or
    // more dots, which the file system reads as the parent folder.
    const char* p = name;
    while (true) {
        size_t dots = 0;
        bool other = false;
        for (; *p && *p != '\\' && *p != '/'; ++p) {
            if (*p == '.')
                ++dots;
            else if (*p != ' ')
                other = true;
        }
        // "..", "..." and ". ." are refused, while "." and names such as "a..b" pass. Empty
        // components, and an empty name, are accepted.
        if (!other && dots >= 2)
            return false;
        if (!*p)
            return true;
        ++p;
    }
}

namespace {

// Every group of the file-group hash names an entry range inside the table.
bool GroupRangesFit(const Block& d, uint32_t fileCount)
{
    // Reads the hash without checks. This relies on ValidateFileTable having validated the
    // descriptor, which proves each node and group fits.
    for (unsigned i = 0; i < kMediaHashBuckets; ++i) {
        for (uint32_t node = d.U32(kMdGroupHash + 4 * i); node != 0; node = d.U32(node + kHnNext)) {
            const uint32_t group = d.U32(node + kHnRecord);
            const uint32_t first = d.U32(group + kFgFirstFile);
            const uint32_t last = d.U32(group + kFgLastFile);
            if (first == 0xFFFFFFFFu)
                continue;   // a group without files
            // A range must be ordered and end inside the table: first 3 and last 5 need a
            // fileCount of at least 6.
            if (first > last || last >= fileCount)
                return false;
        }
    }
    return true;
}

}  // namespace

int ValidateFileTable(const uint8_t* descriptor, size_t descriptorSize, const uint8_t* table, size_t size,
                      uint32_t volumeFlags)
{
    // The descriptor is checked again, because GroupRangesFit and the counts below read it
    // unchecked.
    if (!table || ValidateDescriptor(descriptor, descriptorSize) != kMediaOk)
        return kMediaErrBadFileTable;
    const Block d{descriptor, descriptorSize};
    const Block t{table, size};
    // The table size must equal the size the descriptor records.
    if (d.U32(kMdFileTableSize) != size)
        return kMediaErrBadFileTable;

    const uint16_t dirCount = d.U16(kMdDirCount);
    const uint32_t dirArray = d.U32(kMdDirArray);
    const uint16_t sourceCount = d.U16(kMdSourceCount);
    const uint32_t sourceArray = d.U32(kMdSourceArray);
    const uint32_t fileCount = d.U32(kMdFileCount);
    const uint32_t fileArray = d.U32(kMdFileArray);

    if (!t.Fits(dirArray, uint64_t{dirCount} * 4))
        return kMediaErrBadFileTable;
    // Directory names must be relative names that never reach a parent folder.
    for (uint16_t i = 0; i < dirCount; ++i)
        if (!t.SafeStr(t.U32(dirArray + 4 * size_t{i})))
            return kMediaErrBadFileTable;
    if (sourceCount != 0) {
        if (!t.Fits(sourceArray, uint64_t{sourceCount} * 4))
            return kMediaErrBadFileTable;
        // Source names are folders files are read from on flat media, not
        // places anything is written to: a full path is allowed.
        for (uint16_t i = 0; i < sourceCount; ++i)
            if (!t.Str(t.U32(sourceArray + 4 * size_t{i})))
                return kMediaErrBadFileTable;
    }
    if (!t.Fits(fileArray, uint64_t{fileCount} * 4))
        return kMediaErrBadFileTable;
    for (uint32_t i = 0; i < fileCount; ++i) {
        const uint32_t entry = t.U32(fileArray + 4 * size_t{i});
        if (!t.Fits(entry, kFileEntrySize) || !t.SafeStr(t.U32(entry + kFeFileName)))
            return kMediaErrBadFileTable;
        // The directory index must name one of the dirCount entries.
        if (t.U16(entry + kFeDirIndex) >= dirCount)
            return kMediaErrBadFileTable;
        // Source indexes are checked only on flat volumes.
        if ((volumeFlags & kVolumeFlat) && t.U16(entry + kFeSourceIndex) >= sourceCount)
            return kMediaErrBadFileTable;
    }
    if (!GroupRangesFit(d, fileCount))
        return kMediaErrBadFileTable;
    return kMediaOk;
}

// ---- layout.bin ----

int ParseLayout(const uint8_t* data, size_t size, LayoutMap* out)
{
    if (!data || size < kLayoutHeaderSize)
        return kMediaErrBadLayout;
    const uint32_t blockSize = MediaLoad32(data + kLhBlockSize);
    const uint32_t blockOffset = MediaLoad32(data + kLhBlockOffset);
    // The offset is tested first, so size - blockOffset cannot wrap. With size 100, offset 90 and
    // block size 20 are refused.
    if (blockOffset > size || blockSize > size - blockOffset || blockSize < kLayoutBlockFixed)
        return kMediaErrBadLayout;
    // Every offset inside the block is relative to its start, not to the file.
    const Block b{data + blockOffset, blockSize};
    const uint16_t disks = b.U16(kLbDiskCount);
    const uint32_t diskArray = b.U32(kLbDiskArray);
    if (!b.RecordArray(disks, diskArray, kLayoutDiskSize))
        return kMediaErrBadLayout;
    for (uint16_t i = 0; i < disks; ++i) {
        const uint32_t disk = b.U32(diskArray + 4 * size_t{i});
        const uint16_t files = b.U16(disk + kLdFileCount);
        const uint32_t names = b.U32(disk + kLdNames);
        const uint32_t subfolders = b.U32(disk + kLdSubfolders);
        // The subfolder array is checked only when there are files; names need only be strings.
        if (!b.NameArray(files, names) || (files != 0 && !b.Fits(subfolders, uint64_t{files} * 4)))
            return kMediaErrBadLayout;
        for (uint16_t j = 0; j < files; ++j)
            if (!b.SafeStr(b.U32(subfolders + 4 * size_t{j})))
                return kMediaErrBadLayout;
    }
    // The map points into `data`, which must outlive it. `out` is written only on success.
    out->block = b.p;
    out->size = b.n;
    out->diskCount = disks;
    return kMediaOk;
}

namespace {

// Folds only A to Z, and stops at the first difference or at a shared terminator.
bool SameNameIgnoringCase(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y + 32);
        if (x != y)
            return false;
        if (x == 0)
            return true;
    }
}

}  // namespace

int LayoutFindVolume(const LayoutMap& layout, const char* path, unsigned* disk, const char** subfolder)
{
    if (!layout.block || !path)
        return kMeLayout;
    // Keeps only the text after the last '\', '/' or ':'. "D:\cab\data1.cab" gives "data1.cab".
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':')
            name = p + 1;
    const Block b{layout.block, layout.size};
    // Reads without bounds checks, relying on ParseLayout having validated this block.
    const uint32_t diskArray = b.U32(kLbDiskArray);
    for (unsigned i = 0; i < layout.diskCount; ++i) {
        const uint32_t record = b.U32(diskArray + 4 * size_t{i});
        const uint16_t files = b.U16(record + kLdFileCount);
        for (uint16_t j = 0; j < files; ++j) {
            const char* listed = reinterpret_cast<const char*>(b.p + b.U32(b.U32(record + kLdNames) + 4 * size_t{j}));
            // The first match in disk order, then name order, wins.
            if (SameNameIgnoringCase(listed, name)) {
                *disk = i + 1;
                *subfolder = reinterpret_cast<const char*>(b.p + b.U32(b.U32(record + kLdSubfolders) + 4 * size_t{j}));
                return kMediaOk;
            }
        }
    }
    return kMeLayout;
}

// ---- os.dat ----

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// CR counts as blank, so lines ending CR LF trim cleanly.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

void Trim(const char** s, size_t* n)
{
    while (*n && IsBlank(**s))
        ++*s, --*n;
    while (*n && IsBlank((*s)[*n - 1]))
        --*n;
}

// "[hex]" with up to eight digits.
bool SectionNumber(const char* line, size_t n, uint32_t* number)
{
    // Needs brackets and one to eight digits, so the value fits 32 bits. "[1F]" gives 31, while
    // "[]" and "[ 1F ]" are refused.
    if (n < 3 || line[0] != '[' || line[n - 1] != ']' || n - 2 > 8)
        return false;
    uint32_t v = 0;
    for (size_t i = 1; i + 1 < n; ++i) {
        const int d = HexDigit(line[i]);
        if (d < 0)
            return false;
        v = v << 4 | static_cast<uint32_t>(d);
    }
    *number = v;
    return true;
}

}  // namespace

int ParsePlatformTable(const char* text, size_t size, const PlatformSink& sink)
{
    unsigned bracketLines = 0;
    bool inSection = false;   // inside a data section with a valid number
    bool anySection = false;
    uint32_t section = 0;
    size_t pos = 0;
    // A null text skips the loop and ends in kPlatformErrNoSection.
    while (text && pos < size) {
        const char* line = text + pos;
        const char* nl = static_cast<const char*>(std::memchr(line, '\n', size - pos));
        size_t n = nl ? static_cast<size_t>(nl - line) : size - pos;
        pos += n + (nl ? 1 : 0);
        // Only a '[' in the first column marks a header line.
        if (n && line[0] == '[') {
            // The first bracket line is skipped and never starts a data section.
            if (++bracketLines < 2)
                continue;
            const char* s = line;
            Trim(&s, &n);
            // A malformed header clears inSection, so entries below it are dropped until a valid
            // header.
            inSection = SectionNumber(s, n, &section);
            if (inSection) {
                anySection = true;
                // A null callback is skipped. A false return stops the parse with
                // kPlatformErrMemory.
                if (sink.section && !sink.section(sink.context, section))
                    return kPlatformErrMemory;
            }
            continue;
        }
        if (!inSection)
            continue;   // before the data sections, or below a malformed header
        // The first '=' splits name from code; lines without one are ignored.
        const char* eq = static_cast<const char*>(std::memchr(line, '=', n));
        if (!eq)
            continue;
        PlatformEntry e{};
        e.section = section;
        e.name = line;
        e.nameLength = static_cast<size_t>(eq - line);
        e.code = eq + 1;
        e.codeLength = n - e.nameLength - 1;
        Trim(&e.name, &e.nameLength);
        Trim(&e.code, &e.codeLength);
        // The key is the code without a leading 0x or 0X.
        e.key = e.code;
        e.keyLength = e.codeLength;
        if (e.keyLength >= 2 && e.key[0] == '0' && (e.key[1] == 'x' || e.key[1] == 'X'))
            e.key += 2, e.keyLength -= 2;
        if (sink.entry && !sink.entry(sink.context, e))
            return kPlatformErrMemory;
    }
    return anySection ? kMediaOk : kPlatformErrNoSection;
}

bool ParsePlatformCode(const char* text, size_t length, uint64_t* code)
{
    // An empty code is accepted as zero.
    if (length == 0) {
        *code = 0;
        return true;
    }
    if (length >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text += 2, length -= 2;
    // After the prefix, 8 to 16 hex digits are required. "0x0000000A" gives 10, while "A" is
    // refused.
    if (length < 8 || length > 16)
        return false;
    uint64_t v = 0;
    for (size_t i = 0; i < length; ++i) {
        const int d = HexDigit(text[i]);
        if (d < 0)
            return false;
        v = v << 4 | static_cast<uint64_t>(d);
    }
    *code = v;
    return true;
}

}  // namespace kvfmt
