// Reading a media back: volume 1 with its descriptor and file table (both
// checked by the validating readers before any field is used), the later
// volumes' headers, and the stored data of each file entry found through
// the volume chain, unscrambled and inflated with every size checked.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "tools/kvmedia_lib.h"

namespace kvmedia {

using namespace kvfmt;

namespace {

// A block that passed validation: texts and numbers at checked offsets.
struct View {
    const uint8_t* p;
    size_t n;
    // Both readers return 0 when the field would cross the end of the block. Callers treat a zero
    // offset or count as absent, so a record cut short reads as empty fields instead of touching
    // memory past n.
    uint16_t U16(size_t at) const { return at + 2 <= n ? MediaLoad16(p + at) : 0; }
    uint32_t U32(size_t at) const { return at + 4 <= n ? MediaLoad32(p + at) : 0; }
    // A NUL-terminated text at `offset` ("" when it would leave the block).
    std::string Str(uint32_t offset) const
    {
        if (offset >= n)
            return "";
        // The terminator must lie inside the block. A text that runs to the end without one reads
        // as "" and never takes bytes beyond n.
        const void* end = std::memchr(p + offset, 0, n - offset);
        if (!end)
            return "";
        return std::string(reinterpret_cast<const char*>(p + offset), static_cast<const uint8_t*>(end) - (p + offset));
    }
    std::string Text(size_t at) const { return Str(U32(at)); }
    // `count` text offsets at `array`; a zero element reads as "".
    std::vector<std::string> Names(uint32_t count, uint32_t array) const
    {
        std::vector<std::string> out;
        // The loop also stops when the next four-byte element would leave the block, so the result
        // can hold fewer than count names. The 64-bit arithmetic keeps array + 4*i from wrapping.
        for (uint32_t i = 0; i < count && array + 4ull * i + 4 <= n; ++i) {
            const uint32_t at = U32(array + 4 * size_t{i});
            out.push_back(at == 0 ? "" : Str(at));
        }
        return out;
    }
    // A counted list is a 16-bit count, followed at at + 2 by the 32-bit offset of its element
    // array.
    std::vector<std::string> Counted(size_t at) const { return Names(U16(at), U32(at + 2)); }
};

void ReadComponents(const View& d, MediaImage* m)
{
    // The walk is capped at the number of component records the descriptor could hold. A next link
    // that loops back therefore ends the walk instead of spinning forever.
    size_t budget = d.n / kComponentSize;
    for (uint32_t c = d.U32(kMdComponentList); c != 0 && budget-- != 0; c = d.U32(c + kCoNext)) {
        ComponentRecord r;
        r.name = d.Text(c + kCoName);
        r.fallback = d.U32(c + kCoFallback);
        r.flags = d.U16(c + kCoFlags);
        for (unsigned k = 0; k < kCoSelectorCount; ++k)
            r.numbers[k] = d.U32(c + kCoSelectors + 4 * k);
        // The slots listed in kCoTextSelectors hold text offsets, not numbers. Their text is read,
        // and the number in the same slot is cleared to zero so that only the text carries a
        // value.
        for (unsigned k : kCoTextSelectors) {
            r.texts[k] = d.Text(c + kCoSelectors + 4 * k);
            r.numbers[k] = 0;
        }
        r.groups = d.Counted(c + kCoGroupCount);
        r.required = d.Counted(c + kCoRequiredCount);
        r.subs = d.Counted(c + kCoSubCount);
        r.dependents = d.Counted(c + kCoDependentCount);
        m->components.push_back(std::move(r));
    }
}

void ReadGroups(const View& d, MediaImage* m)
{
    // One budget covers all buckets together. The total number of nodes read across the table
    // cannot exceed what fits in the descriptor, even when chains share or loop through nodes.
    size_t budget = d.n / kHashNodeSize;
    for (unsigned b = 0; b < kMediaHashBuckets; ++b) {
        for (uint32_t node = d.U32(kMdGroupHash + 4 * b); node != 0 && budget-- != 0; node = d.U32(node + kHnNext)) {
            const uint32_t g = d.U32(node + kHnRecord);
            GroupRecord r;
            r.name = d.Text(g + kFgName);
            r.expandedSize = d.U32(g + kFgExpandedSize);
            r.storedSize = d.U32(g + kFgStoredSize);
            r.flags = d.U32(g + kFgFlags);
            r.selfRegister = d.U32(g + kFgSelfRegister);
            r.mayBeInUse = d.U32(g + kFgMayBeInUse);
            r.useLibrary = d.U32(g + kFgUseLibrary);
            r.platform = d.Text(g + kFgPlatform);
            r.languages = d.Text(g + kFgLanguages);
            r.library = d.Text(g + kFgLibrary);
            r.text1 = d.Text(g + kFgText1);
            r.text2 = d.Text(g + kFgText2);
            r.text3 = d.Text(g + kFgText3);
            r.sourceFolder = d.Text(g + kFgSourceFolder);
            r.firstFile = d.U32(g + kFgFirstFile);
            // A group for which HasFiles is false gets 0xFFFFFFFF as its last index, whatever the
            // record stores.
            r.lastFile = r.HasFiles() ? d.U32(g + kFgLastFile) : 0xFFFFFFFFu;
            r.volume = d.U32(g + kFgVolume);
            m->groups.push_back(std::move(r));
        }
    }
    // Groups are sorted by first file index, then by name. ReadFileTable depends on this order: a
    // group that starts lower claims an entry before any later group that overlaps it.
    std::sort(m->groups.begin(), m->groups.end(), [](const GroupRecord& a, const GroupRecord& b) {
        return a.firstFile != b.firstFile ? a.firstFile < b.firstFile : a.name < b.name;
    });
}

void ReadSetupTypes(const View& d, uint32_t at, MediaImage* m)
{
    const uint32_t count = d.U32(at + kStCount);
    const uint32_t slots = d.U32(at + kStSlots);
    for (uint32_t i = 0; i < count; ++i) {
        // A slot offset outside the block reads as zero, so it becomes an empty slot just like a
        // stored zero.
        const uint32_t rec = d.U32(slots + 4 * size_t{i});
        MediaSpecSetupType st;
        if (rec == 0) {
            st.emptySlot = true;
        } else {
            st.name = d.Text(rec + kSrName);
            st.displayKey = d.Text(rec + kSrDisplay);
            st.descriptionKey = d.Text(rec + kSrDescription);
            st.components = d.Names(d.U32(rec + kSrComponentCount), d.U32(rec + kSrComponentArray));
        }
        m->setupTypes.push_back(std::move(st));
    }
}

void ReadTextSubst(const View& d, uint32_t at, MediaImage* m)
{
    // As in ReadGroups, one shared budget bounds all chains of the substitution table together.
    size_t budget = d.n / kHashNodeSize;
    for (unsigned b = 0; b < kMediaHashBuckets; ++b) {
        for (uint32_t node = d.U32(at + kTsBuckets + 4 * b); node != 0 && budget-- != 0;
             node = d.U32(node + kHnNext)) {
            const uint32_t e = d.U32(node + kHnRecord);
            m->textSubst.push_back(MediaSpecTextSubst{d.Text(e + kTeName), d.U32(e + kTeType), d.Text(e + kTeValue)});
        }
    }
    // Hash buckets give no useful order, so the entries are sorted by name.
    std::sort(m->textSubst.begin(), m->textSubst.end(),
              [](const MediaSpecTextSubst& a, const MediaSpecTextSubst& b) { return a.name < b.name; });
}

void ReadFolder(const View& d, uint32_t at, unsigned depth, MediaSpecFolder* f)
{
    const uint32_t name = d.U32(at + kFoName);
    const uint32_t groupFile = d.U32(at + kFoGroupFile);
    // The root (depth 0) never takes a name or group file, even when its record holds offsets for
    // them; only nested folders do.
    f->hasName = depth > 0 && name != 0;
    f->name = f->hasName ? d.Str(name) : "";
    f->displayKey = d.Text(at + kFoDisplay);
    f->allUsers = static_cast<int32_t>(d.U32(at + kFoAllUsers));
    f->hasGroupFile = depth > 0 && groupFile != 0;
    f->groupFile = f->hasGroupFile ? d.Str(groupFile) : "";
    // At the depth limit a folder keeps its own fields but none of its subfolders or shortcuts.
    // This bounds the recursion on deeply nested or self-referring folder arrays.
    if (depth >= kMaxFolderDepth)
        return;
    const uint16_t folders = d.U16(at + kFoFolderCount);
    const uint32_t folderArray = d.U32(at + kFoFolderArray);
    for (uint16_t i = 0; i < folders; ++i) {
        MediaSpecFolder sub;
        // Each subfolder offset is followed with depth + 1. A zero or out-of-block offset yields a
        // folder whose fields all read as empty.
        ReadFolder(d, d.U32(folderArray + 4 * size_t{i}), depth + 1, &sub);
        f->folders.push_back(std::move(sub));
    }
    const uint16_t shortcuts = d.U16(at + kFoShortcutCount);
    const uint32_t shortcutArray = d.U32(at + kFoShortcutArray);
    for (uint16_t i = 0; i < shortcuts; ++i) {
        const uint32_t s = d.U32(shortcutArray + 4 * size_t{i});
        MediaSpecShortcut sc;
        sc.name = d.Text(s + kSeName);
        sc.displayKey = d.Text(s + kSeDisplay);
        sc.flags = d.U16(s + kSeFlags);
        sc.target = d.Text(s + kSeTarget);
        sc.separateMemory = d.p[s + kSeSeparateMemory];
        sc.arguments = d.Text(s + kSeArguments);
        sc.workingDir = d.Text(s + kSeWorkingDir);
        sc.hotKey = d.Text(s + kSeHotKey);
        sc.show = d.U32(s + kSeShow);
        sc.iconFile = d.Text(s + kSeIconFile);
        sc.iconIndex = d.U32(s + kSeIconIndex);
        sc.replace = d.p[s + kSeReplace];
        sc.groups = d.Counted(s + kSeGroupCount);
        f->shortcuts.push_back(std::move(sc));
    }
}

void ReadRegistry(const View& d, uint32_t at, MediaImage* m)
{
    const uint16_t count = d.U16(at + kRsCount);
    const uint32_t array = d.U32(at + kRsArray);
    for (uint16_t i = 0; i < count; ++i) {
        const uint32_t rc = d.U32(array + 4 * size_t{i});
        MediaSpecRegistryComponent r;
        r.component = d.Text(rc + kRcName);
        r.groups = d.Counted(rc + kRcGroupCount);
        // Each of the four roots has its own key list at kRcKeyLists[root]: a 16-bit key count,
        // then at +2 the offset of the key array.
        for (size_t root = 0; root < 4; ++root) {
            const uint16_t keys = d.U16(rc + kRcKeyLists[root]);
            const uint32_t keyArray = d.U32(rc + kRcKeyLists[root] + 2);
            for (uint16_t k = 0; k < keys; ++k) {
                const uint32_t key = d.U32(keyArray + 4 * size_t{k});
                MediaSpecRegistryKey rk;
                rk.path = d.Text(key + kRkPath);
                rk.defaultValue = d.Text(key + kRkDefault);
                const uint16_t values = d.U16(key + kRkValueCount);
                const uint32_t valueArray = d.U32(key + kRkValueArray);
                for (uint16_t v = 0; v < values; ++v) {
                    const uint32_t value = d.U32(valueArray + 4 * size_t{v});
                    rk.values.push_back(MediaSpecRegistryValue{d.Text(value + kRvName), d.U16(value + kRvType),
                                                               d.Text(value + kRvData)});
                }
                r.keys[root].push_back(std::move(rk));
            }
        }
        m->registry.push_back(std::move(r));
    }
}

void ReadFileTable(const View& d, const View& t, MediaImage* m)
{
    // The directory and source counts and array offsets come from the descriptor. The arrays and
    // their texts are read inside the file table block, so those offsets are relative to the
    // table.
    m->dirs = t.Names(d.U16(kMdDirCount), d.U32(kMdDirArray));
    m->sources = t.Names(d.U16(kMdSourceCount), d.U32(kMdSourceArray));
    const uint32_t count = d.U32(kMdFileCount);
    const uint32_t array = d.U32(kMdFileArray);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t e = t.U32(array + 4 * size_t{i});
        FileRecord f;
        f.name = t.Text(e + kFeFileName);
        f.dirIndex = t.U16(e + kFeDirIndex);
        // A directory index past the end of the directory list leaves the entry with an empty
        // directory instead of failing.
        f.dir = f.dirIndex < m->dirs.size() ? m->dirs[f.dirIndex] : "";
        f.sourceIndex = t.U16(e + kFeSourceIndex);
        f.flags = t.U16(e + kFeEntryFlags);
        f.expandedSize = t.U32(e + kFeExpandedSize);
        f.storedSize = t.U32(e + kFeStoredSize);
        f.attributes = t.U32(e + kFeAttributes);
        f.dosDate = t.U32(e + kFeDosDate);
        f.dosTime = t.U32(e + kFeDosTime);
        f.versionHigh = t.U32(e + kFeVersionHigh);
        f.versionLow = t.U32(e + kFeVersionLow);
        f.dataOffset = t.U32(e + kFeDataOffset);
        m->files.push_back(std::move(f));
    }
    // Groups are visited in the sorted order from ReadGroups, and an entry keeps the first group
    // that claims it. For example, groups A covering 0..4 and B covering 3..6 give entries 3 and 4
    // to A.
    for (const auto& g : m->groups) {
        if (!g.HasFiles())
            continue;
        // The 64-bit counter cannot wrap when lastFile is 0xFFFFFFFF. The size test keeps a range
        // that runs past the table from indexing beyond it.
        for (uint64_t i = g.firstFile; i <= g.lastFile && i < m->files.size(); ++i)
            if (m->files[i].group.empty())
                m->files[i].group = g.name;
    }
}

// A stored part of a file: where it lies and what it expands to.
struct Part {
    unsigned volume;   // index into volumes
    uint32_t offset;
    uint32_t stored;
    uint32_t expanded;
};

// A volume that holds no entry has a first index above its last; the indexes
// compare as signed numbers, so a last index of -1 before entry 0 is empty too.
bool Empty(const VolumeHeader& h) { return static_cast<int32_t>(h.firstFile) > static_cast<int32_t>(h.lastFile); }

// The parts of file entry `index` as the volume headers place them.
bool LocateParts(const MediaImage& m, uint32_t index, std::vector<Part>* parts, std::string* error)
{
    // Volumes are scanned in order, and the scan stops at the first one whose header range covers
    // the entry. A split entry is therefore found through the volume that holds its first part.
    parts->clear();
    const FileRecord& f = m.files[index];
    for (unsigned v = 0; v < m.volumes.size(); ++v) {
        const VolumeRecord& vol = m.volumes[v];
        if (!vol.headerOk || Empty(vol.header) || index < vol.header.firstFile || index > vol.header.lastFile)
            continue;
        const VolumeHeader& h = vol.header;
        // If the first volume that covers the entry says the entry continues from before, then no
        // earlier volume claimed it as a continuing last entry. Its first part is missing.
        if (index == h.firstFile && (h.flags & kVolumeFirstContinues)) {
            *error = "entry " + std::to_string(index) + " continues in " + vol.name +
                     " but the volume before it does not hold its first part";
            return false;
        }
        // A split entry yields two parts: the end of this volume, from the header's last-part
        // fields, and the start of the next volume, from that header's first-continuation fields.
        // For example, volume 1 holds 0..5 with its last entry continuing, and volume 2 holds 5..9
        // with its first continuing; entry 5 gets one part in each.
        if (index == h.lastFile && (h.flags & kVolumeLastContinues)) {
            parts->push_back(Part{v, h.lastPartOffset, h.lastPartStored, h.lastPartExpanded});
            const unsigned next = v + 1;
            if (next >= m.volumes.size() || !m.volumes[next].headerOk) {
                *error = "entry " + std::to_string(index) + " continues after " + vol.name +
                         " but the next volume is missing or unreadable";
                return false;
            }
            const VolumeHeader& n = m.volumes[next].header;
            // The next volume must flag a continuing first entry, begin at this same index and
            // hold at least one entry. Otherwise the second part cannot be placed.
            if (!(n.flags & kVolumeFirstContinues) || n.firstFile != index || Empty(n)) {
                *error = "entry " + std::to_string(index) + " continues after " + vol.name + " but " +
                         m.volumes[next].name + " does not begin with its continuation";
                return false;
            }
            parts->push_back(Part{next, n.firstContOffset, n.firstContStored, n.firstContExpanded});
        } else {
            // An entry held whole uses the offset and sizes from its own file table record.
            parts->push_back(Part{v, f.dataOffset, f.storedSize, f.expandedSize});
        }
        return true;
    }
    *error = "entry " + std::to_string(index) + " (" + f.name + ") lies in no volume that was found";
    return false;
}

// Inflates one zlib stream that must expand to exactly `expected` bytes and
// end with the input.
bool Inflate(const uint8_t* data, size_t size, uint32_t expected, Bytes* out, std::string* error)
{
    // Zero-initialising the stream leaves zalloc, zfree and opaque null, so zlib uses its default
    // allocator.
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        *error = "zlib cannot start";
        return false;
    }
    // Output is appended, so the sizes below count only from start. ExtractFile relies on this to
    // join several parts in one buffer.
    const size_t start = out->size();
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    uint8_t chunk[16384];
    int rc = Z_OK;
    bool tooLong = false;
    // Each pass inflates into a fresh 16 KiB chunk, and the loop runs while zlib reports Z_OK.
    while (rc == Z_OK) {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        rc = inflate(&z, Z_NO_FLUSH);
        const size_t produced = sizeof chunk - z.avail_out;
        // The limit is checked before copying, so no more than expected bytes ever reach out. For
        // example, with expected 100, a first pass that produces 120 stops here because 0 + 120 >
        // 100.
        if (out->size() - start + produced > expected) {
            tooLong = true;
            break;
        }
        out->insert(out->end(), chunk, chunk + produced);
        // Z_BUF_ERROR with no input left means the stream stopped short of its end. The loop
        // leaves with rc still Z_BUF_ERROR, which is reported below as truncated.
        if (rc == Z_BUF_ERROR && z.avail_in == 0)
            break;
        // A Z_BUF_ERROR that still produced output is treated as progress, and inflating goes on.
        // With no output and input remaining, the loop ends and the error stands.
        if (rc == Z_BUF_ERROR && produced != 0)
            rc = Z_OK;
    }
    // Unconsumed input is counted before the stream state is freed; after Z_STREAM_END any
    // remainder is trailing data.
    const size_t leftover = z.avail_in;
    inflateEnd(&z);
    if (tooLong) {
        *error = "expands to more than the expected " + std::to_string(expected) + " bytes";
        return false;
    }
    if (rc != Z_STREAM_END) {
        *error = rc == Z_BUF_ERROR ? "the compressed stream is truncated" : "the compressed stream is damaged";
        return false;
    }
    if (leftover != 0) {
        *error = std::to_string(leftover) + " bytes follow the end of the compressed stream";
        return false;
    }
    // A stream that ends cleanly but short of expected is refused as well. Success therefore means
    // exactly expected bytes were appended.
    if (out->size() - start != expected) {
        *error = "expands to " + std::to_string(out->size() - start) + " bytes, expected " + std::to_string(expected);
        return false;
    }
    return true;
}

}  // namespace

const ComponentRecord* MediaImage::FindComponent(const std::string& name) const
{
    // This is a linear search, and the first record with the name wins when names repeat. The
    // pointer stays valid only while components is not changed.
    for (const auto& c : components)
        if (c.name == name)
            return &c;
    return nullptr;
}

const GroupRecord* MediaImage::FindGroup(const std::string& name) const
{
    // This works like FindComponent: a linear search, the first match wins on duplicate names, and
    // the result points into groups.
    for (const auto& g : groups)
        if (g.name == name)
            return &g;
    return nullptr;
}

MediaImage ReadMedia(const std::string& firstVolume, const VolumeLoader& load)
{
    MediaImage m;
    m.baseName = MediaBaseName(firstVolume);
    // Every failure path records the reason and returns a copy of the image with ok false. Volumes
    // already read stay in it.
    auto fail = [&](const std::string& why) {
        m.ok = false;
        m.error = why;
        return m;
    };
    // The base name is needed to build the later volume names, so a name from which MediaBaseName
    // yields nothing is refused at once.
    if (m.baseName.empty())
        return fail("\"" + firstVolume + "\" is not a first volume name (expected e.g. data1.cab)");
    VolumeRecord v1;
    v1.name = firstVolume;
    if (!load(1, firstVolume, &v1.bytes, &v1.where))
        return fail("cannot read " + firstVolume);
    // The record is kept even when its header fails. kMeRead, a buffer too short for a header, is
    // reported apart from other header errors.
    const int hr = ReadVolumeHeader(v1.bytes.data(), v1.bytes.size(), &v1.header);
    v1.headerOk = hr == kMediaOk;
    m.volumes.push_back(std::move(v1));
    // first and h refer into m.volumes. All reads through them, including desc and table, finish
    // before more volumes are pushed, because pushing may move the records.
    VolumeRecord& first = m.volumes.front();
    if (hr == kMeRead)
        return fail(first.where + ": shorter than a volume header (" + std::to_string(first.bytes.size()) + " bytes)");
    if (hr != kMediaOk)
        return fail(first.where + ": not a volume (wrong signature or version word)");

    const VolumeHeader& h = first.header;
    if (h.descriptorSize == 0)
        return fail(first.where + ": holds no descriptor (not the first volume of a media)");
    // The sum is formed in 64 bits, so a large offset plus size cannot wrap below the volume
    // length.
    if (uint64_t{h.descriptorOffset} + h.descriptorSize > first.bytes.size())
        return fail(first.where + ": the descriptor (at " + std::to_string(h.descriptorOffset) + ", " +
                    std::to_string(h.descriptorSize) + " bytes) lies outside the volume");
    const uint8_t* desc = first.bytes.data() + h.descriptorOffset;
    // Every later read of the descriptor depends on this validation. It also fills m.sections with
    // the optional sections that are usable.
    if (ValidateDescriptor(desc, h.descriptorSize, &m.sections) != kMediaOk)
        return fail(first.where + ": the descriptor is malformed (an offset, count or text outside its block, or a loop)");
    const View d{desc, h.descriptorSize};
    // The stored table position is relative to kFileTableBase. The 64-bit sum keeps the bounds
    // test below from wrapping.
    const uint64_t tablePos = uint64_t{d.U32(kMdFileTablePosition)} + kFileTableBase;
    const uint32_t tableSize = d.U32(kMdFileTableSize);
    if (tablePos + tableSize > first.bytes.size())
        return fail(first.where + ": the file table (at " + std::to_string(tablePos) + ", " +
                    std::to_string(tableSize) + " bytes) lies outside the volume");
    const uint8_t* table = first.bytes.data() + tablePos;
    // The table is checked against the descriptor and the header flags before ReadFileTable takes
    // any name from it.
    if (ValidateFileTable(desc, h.descriptorSize, table, tableSize, h.flags) != kMediaOk)
        return fail(first.where + ": the file table is malformed or holds an unsafe name");

    m.descriptorName = d.Text(kMdName);
    const uint16_t extraCount = d.U16(kMdExtraCount);
    const uint32_t extra = d.U32(kMdExtraList);
    // A zero list offset means no extras, even when the count is nonzero.
    for (uint16_t i = 0; i < extraCount && extra != 0; ++i)
        m.extraList.push_back(d.U32(extra + 4 * size_t{i}));
    std::memcpy(m.selectorData, desc + kMdSelectorData, sizeof m.selectorData);
    ReadComponents(d, &m);
    ReadGroups(d, &m);
    // Each optional section is read only when validation marked it usable. VerifyMedia reports the
    // ones that are not.
    if (m.sections.setupTypes)
        ReadSetupTypes(d, d.U32(kMdSetupTypes), &m);
    if (m.sections.textSubst)
        ReadTextSubst(d, d.U32(kMdTextSubst), &m);
    if (m.sections.shortcuts)
        for (unsigned i = 0; i < kShortcutRoots; ++i)
            ReadFolder(d, d.U32(d.U32(kMdShortcuts) + 4 * i), 0, &m.shortcutRoots[i]);
    if (m.sections.registry)
        ReadRegistry(d, d.U32(kMdRegistry), &m);
    ReadFileTable(d, View{table, tableSize}, &m);

    // Later volumes are named base + number + ".cab" and tried in order. The first one that cannot
    // be loaded ends the chain, so a gap hides every volume after it.
    for (unsigned n = 2; n <= kMaxVolumes; ++n) {
        VolumeRecord v;
        v.name = m.baseName + std::to_string(n) + ".cab";
        if (!load(n, v.name, &v.bytes, &v.where))
            break;
        // A volume that loads but has a bad header is kept with headerOk false. LocateParts skips
        // it, and VerifyMedia reports it.
        v.headerOk = ReadVolumeHeader(v.bytes.data(), v.bytes.size(), &v.header) == kMediaOk;
        m.volumes.push_back(std::move(v));
    }
    // ok is set only here, after volume 1 and both of its blocks passed. Later volumes may still
    // be unusable.
    m.ok = true;
    return m;
}

bool ExtractFile(const MediaImage& m, uint32_t index, Bytes* out, std::string* error)
{
    out->clear();
    if (!m.ok || index >= m.files.size()) {
        *error = "no such file entry";
        return false;
    }
    const FileRecord& f = m.files[index];
    // Directory entries have no data and succeed with an empty output.
    if (f.flags & kFileDirectory)
        return true;
    // Media that the first volume's header flags as flat or plain are refused before any part is
    // located.
    if (m.volumes[0].header.flags & (kVolumeFlat | kVolumePlain)) {
        *error = "the media keeps its files outside the volumes (flat or plain media)";
        return false;
    }
    std::vector<Part> parts;
    if (!LocateParts(m, index, &parts, error))
        return false;
    uint64_t expanded = 0;
    // The part sizes are summed in 64 bits and must equal the entry's expanded size before any
    // data is read. A mismatch between the headers and the file table therefore fails early.
    for (const Part& p : parts)
        expanded += p.expanded;
    if (expanded != f.expandedSize) {
        *error = "its parts expand to " + std::to_string(expanded) + " bytes, the entry says " +
                 std::to_string(f.expandedSize);
        return false;
    }
    for (const Part& p : parts) {
        const Bytes& vol = m.volumes[p.volume].bytes;
        // Each part must lie inside its volume and clear of the volume header; a part with nothing
        // stored is exempt from the header test.
        if (uint64_t{p.offset} + p.stored > vol.size()) {
            *error = "its data (at " + std::to_string(p.offset) + ", " + std::to_string(p.stored) + " bytes) lies outside " +
                     m.volumes[p.volume].name;
            return false;
        }
        if (p.offset < kVolumeHeaderSize && p.stored != 0) {
            *error = "its data (at " + std::to_string(p.offset) + ") overlaps the header of " + m.volumes[p.volume].name;
            return false;
        }
        // Each part is copied, unscrambled if needed and decoded on its own. A split entry is two
        // separate streams whose outputs are appended in order.
        Bytes stored(vol.begin() + p.offset, vol.begin() + p.offset + p.stored);
        if (f.flags & kFileScrambled)
            MediaUnscramble(stored.data(), stored.size(), 0);
        if (f.flags & kFileCompressed) {
            std::string why;
            // Inflate must produce exactly this part's expanded size. Together with the sum check
            // above, this bounds the total output to the entry's expanded size.
            if (!Inflate(stored.data(), stored.size(), p.expanded, out, &why)) {
                *error = "in " + m.volumes[p.volume].name + ": " + why;
                return false;
            }
        } else {
            if (p.stored != p.expanded) {
                *error = "stored uncompressed but its stored size " + std::to_string(p.stored) +
                         " differs from its expanded size " + std::to_string(p.expanded);
                return false;
            }
            out->insert(out->end(), stored.begin(), stored.end());
        }
    }
    return true;
}

std::vector<std::string> VerifyMedia(const MediaImage& m)
{
    // Every fault found is collected instead of stopping at the first. An empty result means no
    // check failed.
    std::vector<std::string> faults;
    const std::string label = "media " + m.baseName + ": ";
    auto fault = [&](const std::string& s) { faults.push_back(label + s); };
    // An image that failed to read has only its read error to report.
    if (!m.ok) {
        fault(m.error);
        return faults;
    }
    // Sections the engine would drop.
    if (!m.sections.setupTypes)
        fault("the setup-type section is missing or malformed");
    if (!m.sections.textSubst)
        fault("the text-substitution section is missing or malformed");
    if (!m.sections.shortcuts)
        fault("the shortcut section is missing or malformed");
    if (!m.sections.registry)
        fault("the registry section is missing or malformed");

    // The volume chain.
    uint64_t lastHeld = 0;
    // lastHeld is the last entry index of the latest non-empty volume. anyHeld says whether such a
    // volume has been seen yet.
    bool anyHeld = false;
    for (size_t v = 0; v < m.volumes.size(); ++v) {
        const VolumeRecord& vol = m.volumes[v];
        // A volume with a bad header is reported and then left out of the chain check.
        if (!vol.headerOk) {
            fault(vol.name + ": not a volume (short, wrong signature or version word)");
            continue;
        }
        const VolumeHeader& h = vol.header;
        if (v == 0 && (h.flags & kVolumeFirstContinues))
            fault(vol.name + ": the first volume says its first file continues from a previous one");
        // A continuing last entry in the final volume found can never be completed.
        if ((h.flags & kVolumeLastContinues) && v + 1 == m.volumes.size())
            fault(vol.name + ": its last file continues in a volume that was not found");
        // Empty volumes are skipped, so they neither advance nor reset the expected next index.
        if (Empty(h))
            continue;
        if (h.lastFile >= m.files.size())
            fault(vol.name + ": holds entries " + std::to_string(h.firstFile) + " to " + std::to_string(h.lastFile) +
                  " but the media has " + std::to_string(m.files.size()));
        // A volume whose first entry continues must start at the previous volume's last index; any
        // other volume must start one after it. For example, if the previous volume ends at 5, a
        // continuing volume must start at 5 and any other at 6.
        if (anyHeld) {
            const bool continues = (h.flags & kVolumeFirstContinues) != 0;
            const uint64_t expectFirst = continues ? lastHeld : lastHeld + 1;
            if (h.firstFile != expectFirst)
                fault(vol.name + ": begins with entry " + std::to_string(h.firstFile) + ", expected " +
                      std::to_string(expectFirst));
        } else if (h.firstFile != 0) {
            // Entries before the first non-empty volume must be directories.
            for (uint32_t i = 0; i < h.firstFile && i < m.files.size(); ++i)
                if (!(m.files[i].flags & kFileDirectory)) {
                    fault("entry " + std::to_string(i) + " lies in no volume");
                    break;
                }
        }
        lastHeld = h.lastFile;
        anyHeld = true;
    }

    // Every entry: its data, and the split flag against the headers.
    std::vector<unsigned> volumeOf(m.files.size(), 0);
    // volumeOf holds the 1-based volume of each entry's first part. It stays 0 for directories and
    // for entries that could not be located.
    for (uint32_t i = 0; i < m.files.size(); ++i) {
        const FileRecord& f = m.files[i];
        const std::string what = "entry " + std::to_string(i) + " (" + (f.dir.empty() ? "" : f.dir + "\\") + f.name + ")";
        if (f.flags & kFileDirectory)
            continue;
        std::vector<Part> parts;
        std::string why;
        if (!LocateParts(m, i, &parts, &why)) {
            fault(why);
            continue;
        }
        volumeOf[i] = parts.front().volume + 1;
        // LocateParts returns two parts only for an entry split across volumes, so the part count
        // is compared with the entry's split flag.
        const bool split = parts.size() == 2;
        if (split != ((f.flags & kFileSplit) != 0))
            fault(what + ": split flag " + (split ? "missing" : "set") + " but the volumes " +
                  (split ? "split it" : "hold it whole"));
        if (split && uint64_t{parts[0].stored} + parts[1].stored != f.storedSize)
            fault(what + ": stored size " + std::to_string(f.storedSize) + " is not the sum of its parts");
        Bytes bytes;
        // Every data entry is fully extracted to prove its bytes decode, and the output is
        // discarded.
        if (!ExtractFile(m, i, &bytes, &why))
            fault(what + ": " + why);
    }

    // Groups.
    std::set<std::string> groupNames;
    for (const auto& g : m.groups) {
        groupNames.insert(g.name);
        const std::string what = "group " + g.name + ": ";
        // A group without files must also report zero sizes.
        if (!g.HasFiles()) {
            if (g.expandedSize != 0 || g.storedSize != 0)
                fault(what + "has no files but nonzero sizes");
            continue;
        }
        uint64_t expanded = 0, stored = 0;
        bool compressed = false;
        // The sizes are summed in 64 bits over the group's range, clipped to the table, and
        // compared with the group's own totals.
        for (uint64_t i = g.firstFile; i <= g.lastFile && i < m.files.size(); ++i) {
            expanded += m.files[i].expandedSize;
            stored += m.files[i].storedSize;
            compressed = compressed || (m.files[i].flags & kFileCompressed);
        }
        if (expanded != g.expandedSize || stored != g.storedSize)
            fault(what + "sizes " + std::to_string(g.expandedSize) + "/" + std::to_string(g.storedSize) +
                  " differ from its files' " + std::to_string(expanded) + "/" + std::to_string(stored));
        if (compressed && g.useLibrary == 0)
            fault(what + "holds compressed files but is not marked for the compression library");
        // firstData is the 1-based volume of the first entry in the range that has data. Entries
        // whose volumeOf is 0 are skipped.
        uint32_t firstData = 0;
        for (uint64_t i = g.firstFile; i <= g.lastFile && i < m.files.size() && firstData == 0; ++i)
            firstData = volumeOf[i];
        // A nonzero firstData implies firstFile lies within the table. The volume is checked only
        // when the group's first entry is not a directory.
        if (firstData != 0 && !(m.files[g.firstFile].flags & kFileDirectory) && g.volume != firstData)
            fault(what + "says its first file is in volume " + std::to_string(g.volume) + ", it is in volume " +
                  std::to_string(firstData));
    }
    // Names that lead nowhere.
    std::set<std::string> componentNames;
    for (const auto& c : m.components)
        componentNames.insert(c.name);
    for (const auto& c : m.components) {
        const std::string what = "component " + c.name + ": ";
        for (const auto& g : c.groups)
            if (!groupNames.count(g))
                fault(what + "names file group \"" + g + "\" which does not exist");
        for (const auto& r : c.required)
            if (!componentNames.count(r))
                fault(what + "requires component \"" + r + "\" which does not exist");
        for (const auto& s : c.subs)
            if (!componentNames.count(s))
                fault(what + "lists subcomponent \"" + s + "\" which does not exist");
        for (const auto& s : c.dependents)
            if (!componentNames.count(s))
                fault(what + "lists dependent \"" + s + "\" which does not exist");
        // A name containing a backslash names its parent as everything before the last backslash.
        // For example, "Main\Tools" requires a component "Main".
        const size_t cut = c.name.rfind('\\');
        if (cut != std::string::npos && !componentNames.count(c.name.substr(0, cut)))
            fault(what + "its parent component does not exist");
    }
    for (const auto& st : m.setupTypes)
        for (const auto& c : st.components)
            if (!c.empty() && !componentNames.count(c))
                fault("setup type " + st.name + ": names component \"" + c + "\" which does not exist");
    return faults;
}

bool SelectFiles(const MediaImage& m, const std::vector<std::string>& components, const std::vector<std::string>& groups,
                 std::vector<uint32_t>* indexes, std::string* error)
{
    indexes->clear();
    // With no components and no groups, every entry index is selected, directories included.
    if (components.empty() && groups.empty()) {
        for (uint32_t i = 0; i < m.files.size(); ++i)
            indexes->push_back(i);
        return true;
    }
    std::vector<std::string> groupNames;
    std::set<std::string> visited;
    // pending is used as a stack. Reversing the list puts the first requested component on top, so
    // components are expanded in the order given.
    std::vector<std::string> pending(components.rbegin(), components.rend());
    // Only the names asked for are checked to exist. Names reached through subcomponent lists that
    // match no component are skipped below.
    for (const auto& name : components)
        if (!m.FindComponent(name)) {
            *error = "no component \"" + name + "\" in media " + m.baseName;
            return false;
        }
    while (!pending.empty()) {
        const std::string name = pending.back();
        pending.pop_back();
        const ComponentRecord* c = m.FindComponent(name);
        // visited stops repeats, so a component listed twice, or a cycle of subcomponents, is
        // expanded only once.
        if (!c || !visited.insert(name).second)
            continue;
        groupNames.insert(groupNames.end(), c->groups.begin(), c->groups.end());
        pending.insert(pending.end(), c->subs.rbegin(), c->subs.rend());
    }
    // Explicit group names must exist. Group names reached through components are skipped if
    // missing.
    for (const auto& g : groups) {
        if (!m.FindGroup(g)) {
            *error = "no file group \"" + g + "\" in media " + m.baseName;
            return false;
        }
        groupNames.push_back(g);
    }
    // A set gives each index once, in ascending order, however many groups cover it. For example,
    // groups over 0..3 and 2..5 yield 0..5 once each.
    std::set<uint32_t> chosen;
    for (const auto& name : groupNames) {
        const GroupRecord* g = m.FindGroup(name);
        if (!g || !g->HasFiles())
            continue;
        for (uint64_t i = g->firstFile; i <= g->lastFile && i < m.files.size(); ++i)
            chosen.insert(static_cast<uint32_t>(i));
    }
    indexes->assign(chosen.begin(), chosen.end());
    return true;
}

bool ExtractFiles(const MediaImage& m, const std::vector<uint32_t>& indexes, const ExtractSink& sink,
                  std::string* error)
{
    // The run stops at the first failing entry. Entries before it have already gone to the sink.
    for (uint32_t i : indexes) {
        if (i >= m.files.size()) {
            *error = "no file entry " + std::to_string(i);
            return false;
        }
        const FileRecord& f = m.files[i];
        const bool isDir = (f.flags & kFileDirectory) != 0;
        // A directory entry's path is its directory alone. A file's path is its directory and name
        // joined by a backslash, or just the name when there is no directory.
        std::string path = f.dir;
        if (!isDir && !f.name.empty())
            path = path.empty() ? f.name : path + "\\" + f.name;
        // The reader refused unsafe names already; checked again here, where
        // the name becomes a path.
        if (!IsSafeRelativeName(path.c_str()) || (!isDir && f.name.empty())) {
            *error = "entry " + std::to_string(i) + ": unsafe name \"" + path + "\"";
            return false;
        }
        // Directories reach the sink with empty bytes.
        Bytes bytes;
        std::string why;
        if (!isDir && !ExtractFile(m, i, &bytes, &why)) {
            *error = "entry " + std::to_string(i) + " (" + path + "): " + why;
            return false;
        }
        // When the sink returns false the run ends, and the sink's own message is left in error.
        if (!sink(path, bytes, isDir, error))
            return false;
    }
    return true;
}

}  // namespace kvmedia
