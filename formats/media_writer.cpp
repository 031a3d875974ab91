// The media builder: descriptor, file table and volumes from an in-memory
// model.  The descriptor and the file table are built first with every
// record in place (their sizes do not depend on where the data lands), then
// the file data is laid out volume by volume, and the positions, sizes and
// volume numbers are filled into the records before the volumes are put
// together.  The result is checked with the same validating readers the
// engine uses.
#include "formats/media_writer.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

namespace kvfmt {

namespace {

// Marks a file group's first and last entry while it holds no files. BuildFileTable refuses a file
// count of 0xFFFFFFFF or more, so no real entry index can equal it.
constexpr uint32_t kNoFile = 0xFFFFFFFFu;
// Every volume after the first gets a zero prefix up to byte 512, with the 357-byte header written
// over its start at the end. Its data therefore begins at offset 512, and a fresh volume has the
// size limit minus 512 bytes of room.
constexpr size_t kLaterVolumeDataStart = kFileTableBase;   // later volumes: header, zeros, data from 512

// Stores the message only when the caller passed a string. Each caller still returns false itself.
void Fail(std::string* error, const std::string& message)
{
    if (error)
        *error = message;
}

// A relocatable block grown at its end; every reference is an offset from its start.
struct Block {
    // The block's bytes. Every offset handed out is counted from b[0], so the fixed part at the
    // front is addressed by the format's offset constants.
    MediaBytes b;

    // The fixed part is zero-filled and everything else is appended after it. No appended record
    // or text can then lie at offset 0, which is what lets 0 mean "none" in offset fields.
    explicit Block(size_t fixed) : b(fixed, 0) {}
    // Appends `n` zero bytes and returns their offset. The resize may move the buffer, so callers
    // keep offsets, never pointers, across calls.
    uint32_t Reserve(size_t n)
    {
        const auto at = static_cast<uint32_t>(b.size());
        b.resize(b.size() + n, 0);
        return at;
    }
    // Appends the text with its terminating NUL, so "ab" takes 3 bytes. An empty string still
    // takes one byte and gets a nonzero offset; Names with `emptyIsZero` is the only way to write
    // 0 for it.
    uint32_t Text(const std::string& s)
    {
        const uint32_t at = Reserve(s.size() + 1);
        std::memcpy(b.data() + at, s.c_str(), s.size() + 1);
        return at;
    }
    // Writes one little-endian u32 per item. An empty list reserves nothing and returns the
    // current end of the block, which is a valid offset with no bytes behind it.
    uint32_t Offsets(const std::vector<uint32_t>& items)
    {
        const uint32_t at = Reserve(4 * items.size());
        for (size_t i = 0; i < items.size(); ++i)
            Put32(at + 4 * i, items[i]);
        return at;
    }
    // An array of text offsets; an empty name writes 0 when `emptyIsZero`.
    uint32_t Names(const std::vector<std::string>& names, bool emptyIsZero = false)
    {
        // All the texts are appended first and the offset array after them, so the array follows
        // its strings in the block.
        std::vector<uint32_t> offsets;
        offsets.reserve(names.size());
        for (const auto& n : names)
            offsets.push_back(emptyIsZero && n.empty() ? 0 : Text(n));
        return Offsets(offsets);
    }
    // No bounds check: `at` must already lie inside a reserved range.
    void Put16(size_t at, uint16_t v) { MediaStore16(b.data() + at, v); }
    void Put32(size_t at, uint32_t v) { MediaStore32(b.data() + at, v); }
    uint32_t Get32(size_t at) const { return MediaLoad32(b.data() + at); }
    // Links a record into the hash whose 71 bucket offsets start at `buckets`.
    void Hash(size_t buckets, const std::string& name, uint32_t record)
    {
        // Prepends to the chain. The new node's next takes the bucket's old head (0 when the
        // bucket was empty), then the bucket points at the node. Within a bucket the most recently
        // linked name therefore comes first.
        const uint32_t node = Reserve(kHashNodeSize);
        // The bucket slot is computed as an offset before Text grows the block, which is fine
        // because only offsets are kept.
        const size_t bucket = buckets + 4 * MediaNameBucket(name.c_str());
        Put32(node + kHnName, Text(name));
        Put32(node + kHnRecord, record);
        Put32(node + kHnNext, Get32(bucket));
        Put32(bucket, node);
    }
};

// Counts in the descriptor and file table that are stored as u16 must pass this check before being
// cast.
bool FitsU16(size_t n) { return n <= 0xFFFF; }

// ---- Descriptor ----

struct DescriptorLayout {
    // The offset of each group's record in the descriptor, indexed like spec.groups. BuildMedia
    // fills in sizes, entry range and volume once the data is placed.
    std::vector<uint32_t> groupRecords;   // per spec group
};

// Checks every component name first: it must be non-empty, must not start or end with "\" and must
// not contain "\\". A name listed twice is refused. The map from name to list position serves both
// the parent and the dependent lookups.
bool BuildComponents(const MediaSpec& spec, Block& d, std::string* error)
{
    std::map<std::string, size_t> index;
    for (size_t i = 0; i < spec.components.size(); ++i) {
        const std::string& name = spec.components[i].name;
        if (name.empty() || name.front() == '\\' || name.back() == '\\' || name.find("\\\\") != std::string::npos) {
            Fail(error, "component name \"" + name + "\" is not a valid component name");
            return false;
        }
        if (!index.emplace(name, i).second) {
            Fail(error, "component \"" + name + "\" is listed twice");
            return false;
        }
    }
    // Subcomponents and dependents, in list order.
    std::vector<std::vector<std::string>> subs(spec.components.size()), dependents(spec.components.size());
    // A name with a "\" is a subcomponent of everything before its last "\": "A\B\C" belongs to
    // "A\B". The parent may stand anywhere in the list, but it must exist. Subcomponents are
    // listed in the order they appear in the spec.
    for (const auto& c : spec.components) {
        const size_t cut = c.name.rfind('\\');
        if (cut != std::string::npos) {
            const auto parent = index.find(c.name.substr(0, cut));
            if (parent == index.end()) {
                Fail(error, "subcomponent \"" + c.name + "\" has no parent component \"" + c.name.substr(0, cut) +
                                "\"");
                return false;
            }
            subs[parent->second].push_back(c.name);
        }
        // Each required name that names a listed component makes the requiring component one of
        // its dependents. A required name that is not listed stays in the required array but
        // yields no dependent.
        for (const auto& r : c.required) {
            const auto target = index.find(r);
            if (target != index.end())
                dependents[target->second].push_back(c.name);
        }
    }
    // All component records are reserved before any text. That way each record's next link can
    // name the following record's offset while its own fields are written.
    std::vector<uint32_t> records;
    for (size_t i = 0; i < spec.components.size(); ++i)
        records.push_back(d.Reserve(kComponentSize));
    for (size_t i = 0; i < spec.components.size(); ++i) {
        const MediaSpecComponent& c = spec.components[i];
        const uint32_t at = records[i];
        if (!FitsU16(c.groups.size()) || !FitsU16(c.required.size()) || !FitsU16(subs[i].size()) ||
            !FitsU16(dependents[i].size())) {
            Fail(error, "component \"" + c.name + "\" has more than 65535 names in a list");
            return false;
        }
        d.Put32(at + kCoName, d.Text(c.name));
        d.Put32(at + kCoFallback, c.fallback);
        d.Put16(at + kCoFlags, c.flags);
        // All 19 numbers are written first. The text selectors are then overwritten with text
        // offsets, so numbers[k] for a selector in kCoTextSelectors never reaches the block.
        for (unsigned k = 0; k < kCoSelectorCount; ++k)
            d.Put32(at + kCoSelectors + 4 * k, c.numbers[k]);
        for (unsigned k : kCoTextSelectors)
            d.Put32(at + kCoSelectors + 4 * k, d.Text(c.texts[k]));
        const std::vector<std::string>* lists[] = {&c.groups, &c.required, &subs[i], &dependents[i]};
        for (size_t l = 0; l < 4; ++l) {
            // Each of the four lists is a u16 count followed, at +2, by the offset of its name
            // array.
            d.Put16(at + kCoNameLists[l], static_cast<uint16_t>(lists[l]->size()));
            d.Put32(at + kCoNameLists[l] + 2, d.Names(*lists[l]));
        }
        // The last record's next link is 0, which ends the list walk.
        d.Put32(at + kCoNext, i + 1 < records.size() ? records[i + 1] : 0);
        d.Hash(kMdComponentHash, c.name, at);
    }
    // With no components the list head stays 0.
    d.Put32(kMdComponentList, records.empty() ? 0 : records[0]);
    return true;
}

// Group names must be non-empty and unique. Records are appended in spec order and linked into the
// group hash.
bool BuildGroups(const MediaSpec& spec, Block& d, DescriptorLayout* layout, std::string* error)
{
    std::set<std::string> seen;
    for (const auto& g : spec.groups) {
        if (g.name.empty()) {
            Fail(error, "a file group has no name");
            return false;
        }
        if (!seen.insert(g.name).second) {
            Fail(error, "file group \"" + g.name + "\" is listed twice");
            return false;
        }
        const uint32_t at = d.Reserve(kFileGroupSize);
        layout->groupRecords.push_back(at);
        d.Put32(at + kFgName, d.Text(g.name));
        d.Put32(at + kFgFlags, g.flags);
        d.Put32(at + kFgSelfRegister, g.selfRegister);
        d.Put32(at + kFgMayBeInUse, g.mayBeInUse);
        // A negative useLibrary follows the group's compression: 1 when compressed, 0 otherwise.
        const uint32_t useLibrary = g.useLibrary < 0 ? (g.compressed ? 1u : 0u) : static_cast<uint32_t>(g.useLibrary);
        d.Put32(at + kFgUseLibrary, useLibrary);
        d.Put32(at + kFgPlatform, d.Text(g.platform));
        d.Put32(at + kFgLanguages, d.Text(g.languages));
        d.Put32(at + kFgLibrary, d.Text(g.library));
        d.Put32(at + kFgText1, d.Text(g.text1));
        d.Put32(at + kFgText2, d.Text(g.text2));
        d.Put32(at + kFgText3, d.Text(g.text3));
        d.Put32(at + kFgSourceFolder, d.Text(g.sourceFolder));
        // "No files" until BuildMedia places the group's entries. Volume 1 likewise stands until
        // the group's real volume is known.
        d.Put32(at + kFgFirstFile, kNoFile);
        d.Put32(at + kFgLastFile, kNoFile);
        d.Put32(at + kFgVolume, 1);
        d.Hash(kMdGroupHash, g.name, at);
    }
    return true;
}

// Reserves the 8-byte section, then one record per non-empty slot. An empty slot keeps a 0 offset
// in the slot array, and the array is appended after all records.
uint32_t BuildSetupTypes(const MediaSpec& spec, Block& d)
{
    const uint32_t section = d.Reserve(kSetupTypeSectionSize);
    std::vector<uint32_t> slots;
    for (const auto& st : spec.setupTypes) {
        if (st.emptySlot) {
            slots.push_back(0);
            continue;
        }
        const uint32_t rec = d.Reserve(kSetupTypeRecordSize);
        d.Put32(rec + kSrName, d.Text(st.name));
        d.Put32(rec + kSrDisplay, d.Text(st.displayKey));
        d.Put32(rec + kSrDescription, d.Text(st.descriptionKey));
        d.Put32(rec + kSrComponentCount, static_cast<uint32_t>(st.components.size()));
        // An empty component name in a setup type is written as offset 0, not as an empty text.
        d.Put32(rec + kSrComponentArray, d.Names(st.components, true));
        slots.push_back(rec);
    }
    d.Put32(section + kStCount, static_cast<uint32_t>(slots.size()));
    d.Put32(section + kStSlots, d.Offsets(slots));
    return section;
}

// The section's 71 buckets start zero after a reserved u32, so chains are linked relative to
// section + 4. Names are not checked for duplicates; a repeated name simply adds another node to
// its bucket.
uint32_t BuildTextSubst(const MediaSpec& spec, Block& d)
{
    const uint32_t section = d.Reserve(kTextSubstSectionSize);
    for (const auto& e : spec.textSubst) {
        const uint32_t rec = d.Reserve(kTextSubstEntrySize);
        d.Put32(rec + kTeName, d.Text(e.name));
        d.Put32(rec + kTeType, e.type);
        d.Put32(rec + kTeValue, d.Text(e.value));
        d.Hash(section + kTsBuckets, e.name, rec);
    }
    return section;
}

// Fails only when the group list would overflow its u16 count; BuildFolder passes that on to the
// caller that reports it.
bool BuildShortcut(const MediaSpecShortcut& s, Block& d, uint32_t* out)
{
    if (!FitsU16(s.groups.size()))
        return false;
    const uint32_t at = d.Reserve(kShortcutEntrySize);
    d.Put32(at + kSeName, d.Text(s.name));
    d.Put32(at + kSeDisplay, d.Text(s.displayKey));
    d.Put16(at + kSeFlags, s.flags);
    d.Put32(at + kSeTarget, d.Text(s.target));
    d.b[at + kSeSeparateMemory] = s.separateMemory;
    d.Put32(at + kSeArguments, d.Text(s.arguments));
    d.Put32(at + kSeWorkingDir, d.Text(s.workingDir));
    d.Put32(at + kSeHotKey, d.Text(s.hotKey));
    d.Put32(at + kSeShow, s.show);
    d.Put32(at + kSeIconFile, d.Text(s.iconFile));
    d.Put32(at + kSeIconIndex, s.iconIndex);
    d.b[at + kSeReplace] = s.replace;
    d.Put16(at + kSeGroupCount, static_cast<uint16_t>(s.groups.size()));
    d.Put32(at + kSeGroupArray, d.Names(s.groups));
    *out = at;
    return true;
}

bool BuildFolder(const MediaSpecFolder& f, Block& d, unsigned depth, uint32_t* out)
{
    // The root is depth 0, so roots and their subfolders up to depth 32 are accepted and a folder
    // at depth 33 is refused. A failure leaves the bytes already reserved in the block, but the
    // whole build then fails.
    if (depth > kMaxFolderDepth || !FitsU16(f.folders.size()) || !FitsU16(f.shortcuts.size()))
        return false;
    const uint32_t at = d.Reserve(kFolderEntrySize);
    // Name and group file are optional (offset 0); the display key is always written as a text.
    d.Put32(at + kFoName, f.hasName ? d.Text(f.name) : 0);
    d.Put32(at + kFoDisplay, d.Text(f.displayKey));
    d.Put32(at + kFoAllUsers, static_cast<uint32_t>(f.allUsers));
    d.Put32(at + kFoGroupFile, f.hasGroupFile ? d.Text(f.groupFile) : 0);
    std::vector<uint32_t> folders, shortcuts;
    // Subfolders and shortcuts are built before the two offset arrays. Their records therefore
    // precede the arrays that point at them.
    for (const auto& sub : f.folders) {
        uint32_t rec = 0;
        if (!BuildFolder(sub, d, depth + 1, &rec))
            return false;
        folders.push_back(rec);
    }
    for (const auto& s : f.shortcuts) {
        uint32_t rec = 0;
        if (!BuildShortcut(s, d, &rec))
            return false;
        shortcuts.push_back(rec);
    }
    d.Put16(at + kFoFolderCount, static_cast<uint16_t>(folders.size()));
    d.Put32(at + kFoFolderArray, d.Offsets(folders));
    d.Put16(at + kFoShortcutCount, static_cast<uint16_t>(shortcuts.size()));
    d.Put32(at + kFoShortcutArray, d.Offsets(shortcuts));
    *out = at;
    return true;
}

// All five roots are always written, each with a nonzero FolderEntry offset, even when a root has
// no subfolders or shortcuts.
bool BuildShortcuts(const MediaSpec& spec, Block& d, uint32_t* out, std::string* error)
{
    const uint32_t section = d.Reserve(kShortcutSectionSize);
    for (unsigned i = 0; i < kShortcutRoots; ++i) {
        uint32_t root = 0;
        if (!BuildFolder(spec.shortcutRoots[i], d, 0, &root)) {
            Fail(error, "shortcut folders nest deeper than 32 levels or list more than 65535 entries");
            return false;
        }
        d.Put32(section + 4 * i, root);
    }
    *out = section;
    return true;
}

// The component count is checked after the section is reserved. On failure the build stops, so the
// extra bytes do not matter.
bool BuildRegistry(const MediaSpec& spec, Block& d, uint32_t* out, std::string* error)
{
    const uint32_t section = d.Reserve(kRegistrySectionSize);
    if (!FitsU16(spec.registry.size())) {
        Fail(error, "more than 65535 registry component entries");
        return false;
    }
    std::vector<uint32_t> entries;
    for (const auto& rc : spec.registry) {
        const uint32_t at = d.Reserve(kRegistryComponentSize);
        if (!FitsU16(rc.groups.size())) {
            Fail(error, "registry entry \"" + rc.component + "\" lists more than 65535 groups");
            return false;
        }
        d.Put32(at + kRcName, d.Text(rc.component));
        d.Put16(at + kRcGroupCount, static_cast<uint16_t>(rc.groups.size()));
        d.Put32(at + kRcGroupArray, d.Names(rc.groups));
        // The four key lists, in the order HKCR, HKCU, HKLM, HKU, sit at offsets 10, 16, 22 and 28
        // of the entry. Each is a u16 count with its array offset at +2.
        for (size_t root = 0; root < 4; ++root) {
            if (!FitsU16(rc.keys[root].size())) {
                Fail(error, "registry entry \"" + rc.component + "\" lists more than 65535 keys");
                return false;
            }
            std::vector<uint32_t> keys;
            for (const auto& k : rc.keys[root]) {
                if (!FitsU16(k.values.size())) {
                    Fail(error, "registry key \"" + k.path + "\" lists more than 65535 values");
                    return false;
                }
                // A key record is reserved before its values, so the value records and their array
                // follow the key in the block.
                const uint32_t key = d.Reserve(kRegistryKeySize);
                d.Put32(key + kRkPath, d.Text(k.path));
                d.Put32(key + kRkDefault, d.Text(k.defaultValue));
                std::vector<uint32_t> values;
                for (const auto& v : k.values) {
                    const uint32_t value = d.Reserve(kRegistryValueSize);
                    d.Put32(value + kRvName, d.Text(v.name));
                    d.Put16(value + kRvType, v.type);
                    d.Put32(value + kRvData, d.Text(v.data));
                    values.push_back(value);
                }
                d.Put16(key + kRkValueCount, static_cast<uint16_t>(values.size()));
                d.Put32(key + kRkValueArray, d.Offsets(values));
                keys.push_back(key);
            }
            d.Put16(at + kRcKeyLists[root], static_cast<uint16_t>(keys.size()));
            d.Put32(at + kRcKeyLists[root] + 2, d.Offsets(keys));
        }
        entries.push_back(at);
    }
    d.Put16(section + kRsCount, static_cast<uint16_t>(entries.size()));
    d.Put32(section + kRsArray, d.Offsets(entries));
    *out = section;
    return true;
}

// ---- File table ----

struct TableLayout {
    // Indexed by the global file index: spec groups in order and each group's files in order. This
    // matches the file-entry array.
    std::vector<uint32_t> entries;   // per file index, the entry's offset in the table
};

bool BuildFileTable(const MediaSpec& spec, Block& t, Block& d, TableLayout* layout, std::string* error)
{
    // Directory 0 is the empty name (the destination root). Other directories are numbered in
    // order of first use: dirs "", "bin", "lib", "bin" give indices 0, 1, 2, 1.
    std::vector<std::string> dirs{""};
    std::map<std::string, uint16_t> dirIndex{{"", 0}};
    size_t fileCount = 0;
    for (const auto& g : spec.groups) {
        for (const auto& f : g.files) {
            // The safe-name check runs only when spec.checkNames is set; the same flag gates the
            // self-check at the end of BuildMedia.
            if (spec.checkNames && (!IsSafeRelativeName(f.dir.c_str()) || !IsSafeRelativeName(f.name.c_str()))) {
                Fail(error, "group \"" + g.name + "\": \"" + f.dir + (f.dir.empty() ? "" : "\\") + f.name +
                                "\" is not a safe relative name");
                return false;
            }
            // The u16 cast happens before the count check below. Any set with more than 65535
            // directories is still refused there.
            if (dirIndex.emplace(f.dir, static_cast<uint16_t>(dirs.size())).second)
                dirs.push_back(f.dir);
            ++fileCount;
        }
    }
    if (!FitsU16(dirs.size())) {
        Fail(error, "more than 65535 directories");
        return false;
    }
    // Keeps every real index below kNoFile, so a group's first and last fields stay unambiguous.
    if (fileCount >= kNoFile) {
        Fail(error, "too many files");
        return false;
    }
    // Flat media: one source name per distinct source folder, in order of use.
    const bool flat = (spec.headerFlags & kVolumeFlat) != 0;
    std::vector<std::string> sources;
    std::map<std::string, uint16_t> sourceIndex;
    // Source folders are numbered in order of first use. On media that are not flat, no source
    // names are written, the count is 0 and each entry's source index stays 0.
    if (flat) {
        for (const auto& g : spec.groups)
            for (const auto& f : g.files)
                if (sourceIndex.emplace(f.sourceFolder, static_cast<uint16_t>(sources.size())).second)
                    sources.push_back(f.sourceFolder);
        if (!FitsU16(sources.size())) {
            Fail(error, "more than 65535 source folders");
            return false;
        }
    }
    // Table order after the 4 reserved bytes: directory names and their array, source names and
    // their array, the file-entry offset array, then each entry followed by its file name.
    const uint32_t dirArray = t.Names(dirs);
    const uint32_t sourceArray = flat ? t.Names(sources) : t.Reserve(0);
    const uint32_t fileArray = t.Reserve(4 * fileCount);
    size_t i = 0;
    for (const auto& g : spec.groups) {
        for (const auto& f : g.files) {
            // Sizes, flags and data offset stay zero here; BuildMedia fills them in place. The
            // table size recorded below is therefore already final, since later writes only
            // overwrite fixed fields.
            const uint32_t at = t.Reserve(kFileEntrySize);
            t.Put32(fileArray + 4 * i, at);
            t.Put32(at + kFeFileName, t.Text(f.name));
            t.Put16(at + kFeDirIndex, dirIndex[f.dir]);
            if (flat)
                t.Put16(at + kFeSourceIndex, sourceIndex[f.sourceFolder]);
            t.Put32(at + kFeAttributes, f.attributes);
            t.Put32(at + kFeDosDate, f.dosDate);
            t.Put32(at + kFeDosTime, f.dosTime);
            t.Put32(at + kFeVersionHigh, f.versionHigh);
            t.Put32(at + kFeVersionLow, f.versionLow);
            layout->entries.push_back(at);
            ++i;
        }
    }
    // The descriptor's fixed fields are set here, so the descriptor's size is unaffected by the
    // file table.
    d.Put32(kMdFileTableSize, static_cast<uint32_t>(t.b.size()));
    d.Put16(kMdDirCount, static_cast<uint16_t>(dirs.size()));
    d.Put32(kMdDirArray, dirArray);
    d.Put16(kMdSourceCount, static_cast<uint16_t>(sources.size()));
    d.Put32(kMdSourceArray, sourceArray);
    d.Put32(kMdFileCount, static_cast<uint32_t>(fileCount));
    d.Put32(kMdFileArray, fileArray);
    return true;
}

// ---- Volumes ----

struct Volume {
    // The whole volume including its header area. The header struct is filled in during placement
    // and written over the first 357 bytes at the end.
    MediaBytes bytes;
    VolumeHeader header{};
    // Whether Hold has set firstFile yet; until then the empty-range values set by Open stand.
    bool holdsFile = false;
};

struct Placer {
    const MediaSpec& spec;
    // Volume n is volumes[n - 1], so the current number is the count of opened volumes.
    std::vector<Volume> volumes;
    uint32_t nextIndex = 0;   // the next file-entry index to place

    explicit Placer(const MediaSpec& s) : spec(s) {}

    Volume& Current() { return volumes.back(); }
    uint32_t CurrentNumber() const { return static_cast<uint32_t>(volumes.size()); }

    // Reserves `prefix` zero bytes: 512 for a later volume, or the header, table and descriptor
    // area for volume 1. The first/last pair marks an empty range: with nextIndex 5 it is first 5,
    // last 4, and with nextIndex 0 it is first 1, last 0.
    void Open(size_t prefix)
    {
        Volume v;
        v.bytes.assign(prefix, 0);
        v.header.version = spec.version;
        v.header.flags = spec.headerFlags;
        // An empty volume: first index above the last, compared signed or
        // unsigned alike (see docs/media-format.md).
        v.header.firstFile = nextIndex == 0 ? 1 : nextIndex;
        v.header.lastFile = nextIndex == 0 ? 0 : nextIndex - 1;
        volumes.push_back(std::move(v));
    }
    // A size limit of 0 means unlimited. Otherwise it gives the bytes left in the current volume,
    // or 0 once the volume is at or past the limit.
    uint64_t Room()
    {
        if (spec.volumeSizeLimit == 0)
            return UINT64_MAX;
        const uint64_t used = Current().bytes.size();
        return used >= spec.volumeSizeLimit ? 0 : spec.volumeSizeLimit - used;
    }
    // The data room of a not-yet-opened later volume. BuildMedia refuses limits of 512 or less, so
    // with a limit set this is positive.
    uint64_t FreshRoom() const
    {
        if (spec.volumeSizeLimit == 0)
            return UINT64_MAX;
        return spec.volumeSizeLimit > kLaterVolumeDataStart ? spec.volumeSizeLimit - kLaterVolumeDataStart : 0;
    }
    // The entry `index` is held by the current volume.
    void Hold(uint32_t index)
    {
        Volume& v = Current();
        if (!v.holdsFile) {
            v.header.firstFile = index;
            v.holdsFile = true;
        }
        v.header.lastFile = index;
    }
    // Appends a stored part (scrambled from position 0 when asked); its offset.
    uint32_t Append(const MediaBytes& part, bool scramble)
    {
        Volume& v = Current();
        const auto at = static_cast<uint32_t>(v.bytes.size());
        v.bytes.insert(v.bytes.end(), part.begin(), part.end());
        if (scramble)
            MediaScramble(v.bytes.data() + at, part.size(), 0);
        return at;
    }
};

// Uses the caller's compressor when one is given. Otherwise it uses a zlib stream of stored
// blocks, which is the input plus 11 bytes, and 5 more per further 65535-byte block.
bool Compress(const MediaSpec& spec, const uint8_t* data, size_t size, MediaBytes* out)
{
    out->clear();
    if (spec.compress)
        return spec.compress(data, size, out);
    *out = MediaStoredZlib(data, size);
    return true;
}

// The stored form of the first `k` expanded bytes.
bool StoredPrefix(const MediaSpec& spec, const MediaBytes& bytes, bool compressed, size_t k, MediaBytes* out)
{
    // A compressed prefix is compressed on its own. The first part of a split file is therefore a
    // complete stream of its own, separate from the rest.
    if (compressed)
        return Compress(spec, bytes.data(), k, out);
    out->assign(bytes.begin(), bytes.begin() + static_cast<long>(k));
    return true;
}

// Finds an expanded prefix length 1..size-1 whose stored form fits `room`
// bytes (0 when none does).  For stored data that is `room` itself; for
// compressed data the prefix is estimated from the compression ratio and
// shrunk until it fits.
bool SplitPoint(const MediaSpec& spec, const MediaBytes& bytes, bool compressed, size_t wholeStored, uint64_t room,
                size_t* k, MediaBytes* part, std::string* error)
{
    *k = 0;
    // k stays 0 ("do not split") when there is nothing to split into two non-empty parts or no
    // room at all.
    const size_t n = bytes.size();
    if (n < 2 || room == 0)
        return true;
    // Stored data splits at exactly `room` bytes. When room covers the whole file, no split is
    // needed and k stays 0.
    if (!compressed) {
        if (room >= n)
            return true;
        *k = static_cast<size_t>(room);
        return StoredPrefix(spec, bytes, false, *k, part);
    }
    // Estimates the expanded prefix from the whole file's ratio of expanded to stored bytes.
    // Example with stored-block zlib: n 10000, wholeStored 10011, room 5000 gives a guess of
    // 4994.5, so the candidate is 4994.
    double guess = static_cast<double>(n) * static_cast<double>(room) / static_cast<double>(wholeStored ? wholeStored : 1);
    size_t candidate = guess >= static_cast<double>(n - 1) ? n - 1 : static_cast<size_t>(guess);
    // Continuing that example: 4994 compresses to 5005 bytes, which is too big. The next candidate
    // is 4994 × 5000/5005 × 0.97 ≈ 4839, which stores in 4850 bytes and fits. After 64 tries, or
    // on reaching 0, k stays 0.
    for (int attempt = 0; attempt < 64 && candidate >= 1; ++attempt) {
        if (!StoredPrefix(spec, bytes, true, candidate, part)) {
            Fail(error, "the compressor failed");
            return false;
        }
        if (part->size() <= room) {
            *k = candidate;
            return true;
        }
        // Shrink in proportion to the overshoot, and by at least one byte.
        const double ratio = static_cast<double>(room) / static_cast<double>(part->size()) * 0.97;
        // Because the stored prefix exceeded `room`, the ratio is below 0.97. The fallback to
        // candidate - 1 keeps the loop moving even when the cast would not lower the candidate.
        const auto next = static_cast<size_t>(static_cast<double>(candidate) * ratio);
        candidate = next < candidate ? next : candidate - 1;
    }
    return true;
}

bool FitsU32(uint64_t n) { return n <= 0xFFFFFFFFu; }

// Joins with "\" for error messages only.
std::string FilePath(const MediaSpecFile& f)
{
    return f.dir.empty() ? f.name : f.dir + "\\" + f.name;
}

}  // namespace

// ---- zlib stream with stored blocks ----

MediaBytes MediaStoredZlib(const uint8_t* data, size_t size)
{
    MediaBytes out;
    // Sized for the data, 5 header bytes per 65535-byte block, and the zlib header and trailer.
    out.reserve(size + size / 65535 * 5 + 16);
    out.push_back(0x78);   // deflate, 32 KiB window
    out.push_back(0x01);   // no preset dictionary, fastest; (0x78 << 8 | 0x01) % 31 == 0
    size_t pos = 0;
    // A do-while loop, so empty input still gets one final block of length 0. Each block header
    // byte holds BFINAL and BTYPE 00 in its low three bits, with zero padding to the byte
    // boundary. LEN and its complement NLEN follow, low byte first.
    do {
        const size_t n = size - pos > 65535 ? 65535 : size - pos;
        const bool last = pos + n == size;
        out.push_back(last ? 1 : 0);   // BFINAL, BTYPE 00 (stored)
        out.push_back(static_cast<uint8_t>(n));
        out.push_back(static_cast<uint8_t>(n >> 8));
        out.push_back(static_cast<uint8_t>(~n));
        out.push_back(static_cast<uint8_t>(~n >> 8));
        if (n)
            out.insert(out.end(), data + pos, data + pos + n);
        pos += n;
    } while (pos < size);
    // Adler-32 of the expanded bytes, most significant byte first.
    uint32_t a = 1, b = 0;
    for (size_t i = 0; i < size; ++i) {
        a = (a + data[i]) % 65521;
        b = (b + a) % 65521;
    }
    const uint32_t adler = b << 16 | a;
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(adler >> shift));
    return out;
}

// Takes the part after the last "\", "/" or ":". It then needs a dot at index 2 or later and drops
// exactly one character before that dot: "D:\out\data1.cab" gives "data", while "a.cab" gives ""
// and is refused.
std::string MediaBaseName(const std::string& firstVolume)
{
    std::string name = firstVolume;
    const size_t slash = name.find_last_of("\\/:");
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot < 2)
        return "";
    return name.substr(0, dot - 1);
}

bool BuildMedia(const MediaSpec& spec, MediaBuildResult* out, std::string* error)
{
    *out = MediaBuildResult{};
    out->baseName = MediaBaseName(spec.firstVolume);
    if (out->baseName.empty()) {
        Fail(error, "first volume name \"" + spec.firstVolume + "\" gives no base name (expected e.g. data1.cab)");
        return false;
    }
    // A limit of 512 or less would leave a later volume no room for data after its zero prefix.
    if (spec.volumeSizeLimit != 0 && spec.volumeSizeLimit <= kLaterVolumeDataStart) {
        Fail(error, "volume size limit " + std::to_string(spec.volumeSizeLimit) + " leaves no room for data");
        return false;
    }

    // Descriptor and file table with every record in place.
    Block d(kMediaDescriptorSize);
    // Four zero bytes up front mean that no array of the table starts at offset 0.
    Block t(4);   // 4 reserved bytes: no array of the table lies at offset 0
    // Without a spec name, the descriptor is named after the volumes' base name.
    d.Put32(kMdName, d.Text(spec.name.empty() ? out->baseName : spec.name));
    DescriptorLayout dl;
    TableLayout tl;
    // Components, then groups, then the file table, which writes the table's counts and array
    // offsets into the descriptor. Each step sets the error itself when it fails.
    if (!BuildComponents(spec, d, error) || !BuildGroups(spec, d, &dl, error) ||
        !BuildFileTable(spec, t, d, &tl, error))
        return false;
    if (!FitsU16(spec.extraList.size())) {
        Fail(error, "more than 65535 numbers in the extra list");
        return false;
    }
    d.Put16(kMdExtraCount, static_cast<uint16_t>(spec.extraList.size()));
    // An empty extra list is offset 0 and takes no bytes.
    d.Put32(kMdExtraList, spec.extraList.empty() ? 0 : d.Offsets(spec.extraList));
    std::memcpy(d.b.data() + kMdSelectorData, spec.selectorData, sizeof spec.selectorData);
    // The four sections are appended after everything else. Their section offsets go into the
    // fixed fields, so all four are always present.
    d.Put32(kMdSetupTypes, BuildSetupTypes(spec, d));
    d.Put32(kMdTextSubst, BuildTextSubst(spec, d));
    uint32_t shortcuts = 0, registry = 0;
    if (!BuildShortcuts(spec, d, &shortcuts, error) || !BuildRegistry(spec, d, &registry, error))
        return false;
    d.Put32(kMdShortcuts, shortcuts);
    d.Put32(kMdRegistry, registry);

    // Volume 1: header, zeros up to 512, the file table (position 0), the
    // descriptor, then data.
    const uint64_t prefix = uint64_t{kFileTableBase} + t.b.size() + d.b.size();
    if (spec.volumeSizeLimit != 0 && prefix > spec.volumeSizeLimit) {
        Fail(error, "volume size limit " + std::to_string(spec.volumeSizeLimit) +
                        " is smaller than the descriptor and file table (" + std::to_string(prefix) + " bytes)");
        return false;
    }
    out->fileTableOffset = kFileTableBase;
    out->fileTableSize = static_cast<uint32_t>(t.b.size());
    out->descriptorOffset = static_cast<uint32_t>(kFileTableBase + t.b.size());
    out->descriptorSize = static_cast<uint32_t>(d.b.size());
    // The table lies at 512 itself, and positions are counted from that base.
    d.Put32(kMdFileTablePosition, 0);

    Placer p(spec);
    p.Open(static_cast<size_t>(prefix));
    uint32_t index = 0;
    MediaBytes whole, part1, part2;
    for (size_t gi = 0; gi < spec.groups.size(); ++gi) {
        const MediaSpecGroup& g = spec.groups[gi];
        // startVolume 0 means anywhere. A later number opens empty volumes until it is current; a
        // number the data has already passed is refused.
        if (g.startVolume != 0) {
            if (g.startVolume < p.CurrentNumber()) {
                Fail(error, "group \"" + g.name + "\" cannot start in volume " + std::to_string(g.startVolume) +
                                ": the data before it reaches volume " + std::to_string(p.CurrentNumber()));
                return false;
            }
            while (p.CurrentNumber() < g.startVolume)
                p.Open(kLaterVolumeDataStart);
        }
        uint64_t groupExpanded = 0, groupStored = 0;
        // The group's volume is the one holding its first entry. The default holds for a group
        // whose first file lands in the current volume.
        uint32_t groupVolume = p.CurrentNumber();
        const uint32_t groupFirst = index;
        for (size_t fi = 0; fi < g.files.size(); ++fi, ++index) {
            const MediaSpecFile& f = g.files[fi];
            MediaBuiltFile built;
            built.group = g.name;
            built.dir = f.dir;
            built.name = f.name;
            const uint32_t entry = tl.entries[index];
            // A directory entry has no data: it is held by the current volume with zero sizes and
            // offset.
            if (f.isDirectory) {
                built.flags = kFileDirectory;
                built.volume = p.CurrentNumber();
                p.Hold(index);
                if (fi == 0)
                    groupVolume = p.CurrentNumber();
                t.Put16(entry + kFeEntryFlags, kFileDirectory);
                out->files.push_back(built);
                // Keeps the empty range of any volume opened next starting after this entry.
                p.nextIndex = index + 1;
                continue;
            }
            if (!FitsU32(f.bytes.size())) {
                Fail(error, "file \"" + FilePath(f) + "\" is larger than 4 GiB");
                return false;
            }
            // On flat media the file stays in its source folder. Only its entry counts for this
            // volume, no bytes are appended and its data offset stays 0.
            if (spec.headerFlags & kVolumeFlat) {
                // The file lies as it is in its source folder; its entry
                // alone is in the volume.
                const auto size = static_cast<uint32_t>(f.bytes.size());
                p.Hold(index);
                built.volume = p.CurrentNumber();
                if (fi == 0)
                    groupVolume = built.volume;
                built.expandedSize = built.storedSize = size;
                t.Put32(entry + kFeExpandedSize, size);
                t.Put32(entry + kFeStoredSize, size);
                groupExpanded += size;
                groupStored += size;
                out->files.push_back(built);
                p.nextIndex = index + 1;
                continue;
            }
            uint16_t flags = 0;
            if (g.compressed)
                flags |= kFileCompressed;
            if (g.scrambled)
                flags |= kFileScrambled;
            if (g.compressed) {
                if (!Compress(spec, f.bytes.data(), f.bytes.size(), &whole)) {
                    Fail(error, "the compressor failed on \"" + FilePath(f) + "\"");
                    return false;
                }
            } else {
                whole = f.bytes;
            }
            uint32_t dataOffset = 0;
            uint64_t stored = whole.size();
            const uint64_t room = p.Room();
            // The whole stored form fits in what is left of the current volume.
            if (whole.size() <= room) {
                p.Hold(index);
                dataOffset = p.Append(whole, g.scrambled);
            } else {
                size_t k = 0;
                // SplitPoint is given the expanded bytes and compresses the candidate prefixes
                // itself. part1 comes back as the stored form that fits `room`.
                if (!SplitPoint(spec, f.bytes, g.compressed, whole.size(), room, &k, &part1, error))
                    return false;
                if (k != 0) {
                    // The rest is the expanded bytes after k, stored as they are or compressed as
                    // a separate stream.
                    if (!g.compressed) {
                        part2.assign(f.bytes.begin() + static_cast<long>(k), f.bytes.end());
                    } else if (!Compress(spec, f.bytes.data() + k, f.bytes.size() - k, &part2)) {
                        Fail(error, "the compressor failed on \"" + FilePath(f) + "\"");
                        return false;
                    }
                }
                // The file is split only when its rest fits a fresh volume. Otherwise the whole
                // file moves to a new volume, and if it fits in neither arrangement the build
                // fails, so a file never spans more than two volumes.
                if (k != 0 && part2.size() <= p.FreshRoom()) {
                    // First part at the end of this volume, the rest at the start of the next.
                    p.Hold(index);
                    dataOffset = p.Append(part1, g.scrambled);
                    VolumeHeader& h = p.Current().header;
                    h.flags |= kVolumeLastContinues;
                    h.lastPartOffset = dataOffset;
                    h.lastPartExpanded = static_cast<uint32_t>(k);
                    h.lastPartStored = static_cast<uint32_t>(part1.size());
                    // The entry is held by both volumes, so the next volume's empty range starts
                    // at this index before Hold marks it.
                    p.nextIndex = index;
                    p.Open(kLaterVolumeDataStart);
                    p.Hold(index);
                    const uint32_t contOffset = p.Append(part2, g.scrambled);
                    VolumeHeader& next = p.Current().header;
                    next.flags |= kVolumeFirstContinues;
                    next.firstContOffset = contOffset;
                    // The header records the expanded sizes n - k of the continuation and k of the
                    // first part, alongside their stored sizes.
                    next.firstContExpanded = static_cast<uint32_t>(f.bytes.size() - k);
                    next.firstContStored = static_cast<uint32_t>(part2.size());
                    flags |= kFileSplit;
                    // The entry's stored size is the sum of both parts. Its data offset is that of
                    // the first part, which lies in the earlier volume.
                    stored = part1.size() + part2.size();
                    if (fi == 0)
                        groupVolume = p.CurrentNumber() - 1;
                    built.volume = p.CurrentNumber() - 1;
                } else if (whole.size() <= p.FreshRoom()) {
                    // The remaining room of the current volume stays unused and the file starts at
                    // offset 512 of the new volume.
                    p.nextIndex = index;
                    p.Open(kLaterVolumeDataStart);
                    p.Hold(index);
                    dataOffset = p.Append(whole, g.scrambled);
                } else {
                    Fail(error, "file \"" + FilePath(f) + "\" of group \"" + g.name + "\" (" +
                                    std::to_string(whole.size()) + " stored bytes) does not fit in two volumes of " +
                                    std::to_string(spec.volumeSizeLimit) + " bytes");
                    return false;
                }
            }
            // Only the split branch sets the volume above, to the volume of the first part. Every
            // other case uses the current volume.
            if (built.volume == 0) {
                built.volume = p.CurrentNumber();
                if (fi == 0)
                    groupVolume = p.CurrentNumber();
            }
            // Checked after every file, because data offsets are stored as u32.
            if (!FitsU32(p.Current().bytes.size())) {
                Fail(error, "volume " + std::to_string(p.CurrentNumber()) + " grows beyond 4 GiB; set a volume size limit");
                return false;
            }
            built.flags = flags;
            built.dataOffset = dataOffset;
            built.expandedSize = static_cast<uint32_t>(f.bytes.size());
            built.storedSize = static_cast<uint32_t>(stored);
            // Overwrites the entry's fixed fields, so the table size set earlier still holds.
            t.Put16(entry + kFeEntryFlags, flags);
            t.Put32(entry + kFeExpandedSize, built.expandedSize);
            t.Put32(entry + kFeStoredSize, built.storedSize);
            t.Put32(entry + kFeDataOffset, dataOffset);
            groupExpanded += f.bytes.size();
            groupStored += stored;
            out->files.push_back(built);
            p.nextIndex = index + 1;
        }
        // Group totals are summed in 64 bits and refused when they overflow their u32 fields.
        if (!FitsU32(groupExpanded) || !FitsU32(groupStored)) {
            Fail(error, "group \"" + g.name + "\" holds more than 4 GiB");
            return false;
        }
        const uint32_t rec = dl.groupRecords[gi];
        d.Put32(rec + kFgExpandedSize, static_cast<uint32_t>(groupExpanded));
        d.Put32(rec + kFgStoredSize, static_cast<uint32_t>(groupStored));
        // A group without files keeps kNoFile for both ends and gets the current volume. The last
        // entry is inclusive, hence index - 1.
        if (!g.files.empty()) {
            d.Put32(rec + kFgFirstFile, groupFirst);
            d.Put32(rec + kFgLastFile, index - 1);
        }
        d.Put32(rec + kFgVolume, g.files.empty() ? p.CurrentNumber() : groupVolume);
    }

    // The self-check: what the engine's readers would refuse is not handed out.
    if (spec.checkNames) {
        // Runs after every size, range and volume has been filled in, so it checks exactly the
        // bytes that are handed out.
        if (ValidateDescriptor(d.b.data(), d.b.size()) != kMediaOk ||
            ValidateFileTable(d.b.data(), d.b.size(), t.b.data(), t.b.size(), spec.headerFlags) != kMediaOk) {
            Fail(error, "internal error: the built descriptor or file table does not validate");
            return false;
        }
    }

    Volume& first = p.volumes.front();
    first.header.descriptorOffset = out->descriptorOffset;
    first.header.descriptorSize = out->descriptorSize;
    // The table and descriptor go into the zero area reserved when volume 1 was opened. The
    // descriptor is copied only after the group records have been completed.
    std::memcpy(first.bytes.data() + out->fileTableOffset, t.b.data(), t.b.size());
    std::memcpy(first.bytes.data() + out->descriptorOffset, d.b.data(), d.b.size());
    for (size_t v = 0; v < p.volumes.size(); ++v) {
        // The headers are written last, once every continuation field is final. Volumes are named
        // base + number + ".cab", giving "data1.cab", "data2.cab", and so on, and their bytes are
        // moved out.
        WriteVolumeHeader(p.volumes[v].header, p.volumes[v].bytes.data());
        out->volumes.push_back(MediaVolume{out->baseName + std::to_string(v + 1) + ".cab",
                                           std::move(p.volumes[v].bytes)});
    }
    return true;
}

// ---- layout.bin ----

MediaBytes BuildLayout(const std::vector<MediaLayoutDisk>& disks)
{
    // The block starts with a u16 disk count and the offset of the disk array. Each disk record
    // has a u16 volume count and two parallel name arrays: volume names and subfolders.
    Block b(kLayoutBlockFixed);
    std::vector<uint32_t> records;
    for (const auto& disk : disks) {
        const uint32_t rec = b.Reserve(kLayoutDiskSize);
        std::vector<std::string> names, subfolders;
        for (const auto& e : disk) {
            names.push_back(e.volume);
            subfolders.push_back(e.subfolder);
        }
        b.Put16(rec + kLdFileCount, static_cast<uint16_t>(disk.size()));
        b.Put32(rec + kLdNames, b.Names(names));
        b.Put32(rec + kLdSubfolders, b.Names(subfolders));
        records.push_back(rec);
    }
    b.Put16(kLbDiskCount, static_cast<uint16_t>(disks.size()));
    b.Put32(kLbDiskArray, b.Offsets(records));
    // Sized once and filled in place (appending to the 16-byte header trips a
    // false bounds warning of some optimising compilers).
    MediaBytes out(kLayoutHeaderSize + b.b.size(), 0);
    MediaStore32(out.data() + kLhBlockSize, static_cast<uint32_t>(b.b.size()));
    MediaStore32(out.data() + kLhBlockOffset, static_cast<uint32_t>(kLayoutHeaderSize));
    std::copy(b.b.begin(), b.b.end(), out.begin() + kLayoutHeaderSize);
    return out;
}

// Every volume of every media on disk 1, with no subfolder, in media order and then volume order.
std::vector<MediaLayoutDisk> OneDiskLayout(const std::vector<const MediaBuildResult*>& media)
{
    std::vector<MediaLayoutDisk> disks(1);
    for (const auto* m : media)
        for (const auto& v : m->volumes)
            disks[0].push_back(MediaLayoutEntry{v.name, ""});
    return disks;
}

// Volume v of each media goes to disk v + 1. The disk count grows to the longest media, and there
// is at least one disk even with no media.
std::vector<MediaLayoutDisk> DiskPerVolumeLayout(const std::vector<const MediaBuildResult*>& media)
{
    std::vector<MediaLayoutDisk> disks(1);
    for (const auto* m : media) {
        if (disks.size() < m->volumes.size())
            disks.resize(m->volumes.size());
        for (size_t v = 0; v < m->volumes.size(); ++v)
            disks[v].push_back(MediaLayoutEntry{m->volumes[v].name, ""});
    }
    return disks;
}

// ---- os.dat ----

std::string DefaultPlatformTable()
{
    // The engine skips everything before the second "[" line; the names are
    // not read by any operation, the file is required all the same.
    static const uint32_t kBits[] = {0x1000000, 0x1, 0x2, 0x8, 0x10, 0x20, 0x40, 0x80, 0x10000000, 0x100,
                                     0x1000, 0x20000000, 0x200, 0x2000, 0x40000000, 0x400, 0x4000, 0x80000000,
                                     0x800, 0x8000, 0x10000, 0x20000, 0x40000, 0x80000};
    // The "[Platforms]" line and the comment are what the engine skips. "[1]" starts data section
    // 1, whose lines follow.
    std::string text = "[Platforms]\r\n; platform codes of file groups\r\n[1]\r\n";
    char line[64];
    // One line per bit, numbered from 01: the first is "Platform01=0x01000000". The eight hex
    // digits after "0x" satisfy ParsePlatformCode.
    for (size_t i = 0; i < sizeof kBits / sizeof kBits[0]; ++i) {
        std::snprintf(line, sizeof line, "Platform%02u=0x%08X\r\n", static_cast<unsigned>(i + 1),
                      static_cast<unsigned>(kBits[i]));
        text += line;
    }
    return text;
}

// ---- Writing files ----

bool WriteMediaFile(const std::string& path, const MediaBytes& bytes, std::string* error)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path p(path);
    // A bare file name has no parent path, so no folder is created.
    if (p.has_parent_path())
        fs::create_directories(p.parent_path(), ec);
    if (ec) {
        Fail(error, "cannot create the folder of " + path + ": " + ec.message());
        return false;
    }
    // "wb" truncates an existing file.
    std::FILE* file = std::fopen(p.string().c_str(), "wb");
    if (!file) {
        Fail(error, "cannot create " + path);
        return false;
    }
    // An empty file skips fwrite and is just created. A failed write or close removes the partial
    // file.
    const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        std::remove(p.string().c_str());
        Fail(error, "cannot write " + path);
        return false;
    }
    return true;
}

bool WriteMediaFolder(const std::string& dir, const std::vector<const MediaBuildResult*>& media, bool diskFolders,
                      std::string* setupDir, std::string* error)
{
    namespace fs = std::filesystem;
    const fs::path root(dir);
    // With disk folders, volume v goes to DISK<v+1> below `dir`; otherwise every volume goes to
    // `dir` itself.
    auto folderOf = [&](size_t volumeIndex) {
        return diskFolders ? root / ("DISK" + std::to_string(volumeIndex + 1)) : root;
    };
    // Stops at the first failure; files already written stay on disk.
    for (const auto* m : media)
        for (size_t v = 0; v < m->volumes.size(); ++v)
            if (!WriteMediaFile((folderOf(v) / m->volumes[v].name).string(), m->volumes[v].bytes, error))
                return false;
    const fs::path first = folderOf(0);
    // The layout matches the folders: one disk per volume position with disk folders, otherwise
    // one disk listing everything.
    const MediaBytes layout = BuildLayout(diskFolders ? DiskPerVolumeLayout(media) : OneDiskLayout(media));
    if (!WriteMediaFile((first / "layout.bin").string(), layout, error))
        return false;
    const std::string os = DefaultPlatformTable();
    if (!WriteMediaFile((first / "os.dat").string(), MediaBytes(os.begin(), os.end()), error))
        return false;
    // layout.bin and os.dat lie in the folder of volume 1, which is reported as the setup folder.
    if (setupDir)
        *setupDir = first.string();
    return true;
}

}  // namespace kvfmt
