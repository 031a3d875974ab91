// Queries over the components of a media: sizes, the free-space check of
// the destination drives, subcomponent lists, file lists by pattern, file
// information and display names.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "core/engine_list.h"
#include "core/heap.h"
#include "core/string_hash.h"
#include "core/text_dbcs.h"
#include "files/component_select.h"
#include "files/component_tree.h"
#include "files/directory_ops.h"
#include "files/files_hooks.h"
#include "files/media_db.h"
#include "files/path_string.h"
#include "files/wildcard.h"

namespace {

using comptree::Fail;
using comptree::IsSelected;
using comptree::kMaxDepth;

// A selected component's size plus, with `withSubs`, that of each selected
// subcomponent (an unselected one adds nothing, nor does anything below it).
uint64_t SelectedSize(const Media* m, const MdComponent* c, bool withSubs, bool expanded, unsigned level)
{
    // An unselected component adds 0, and so does everything below it, even selected
    // subcomponents.
    if (!IsSelected(c)) return 0;
    uint64_t total = comptree::OwnSize(m, c, expanded);
    // Past kMaxDepth, a component still adds its own size but its subcomponents are not visited,
    // which bounds the recursion.
    if (!withSubs || level > kMaxDepth) return total;
    for (unsigned i = 0; i < c->subs.count; ++i)
        if (const MdComponent* sub = comptree::SubAt(m, c, i)) total += SelectedSize(m, sub, true, expanded, level + 1);
    return total;
}

// Free bytes available on a destination root ("X:" or "\\server\share\").
uint64_t RootFreeBytes(const char* root)
{
    char query[kPathBufferSize];
    SafeCopy(query, sizeof query, root);
    // A bare drive such as "C:" gets a trailing backslash, because GetDiskFreeSpaceExA expects a
    // root directory.
    if (std::strlen(query) == 2) SafeAppend(query, sizeof query, "\\");
    // Keeps the system from showing an error box, for example for an empty removable drive. The
    // old mode is restored right after the call.
    const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    ULARGE_INTEGER available;
    // Asks for the bytes available to the calling user, which can be fewer than the disk's total
    // free bytes.
    const BOOL ok = GetDiskFreeSpaceExA(query, &available, nullptr, nullptr);
    SetErrorMode(oldMode);
    // If the API call fails, DriveFreeBytes supplies the figure.
    return ok ? available.QuadPart : DriveFreeBytes(root, nullptr);
}

// Adds a component's need to its destination root; false when memory runs out.
bool AddNeed(StringHash* needs, const Media* m, const MdComponent* c, const MdTextSubstSection* table)
{
    // A component with no stored destination needs no space and is not an error.
    const char* stored = ComponentStoredDestination(m, c);
    if (!stored[0]) return true;
    // One allocation holds both the expansion and the error text, each kTextExpandSize bytes.
    char* expanded = static_cast<char*>(EngHeapAlloc(kHeapGlobalMemory, 2 * kTextExpandSize));
    if (!expanded) return false;
    char* error = expanded + kTextExpandSize;
    char root[kPathBufferSize];
    int rootLength = 0;
    // Only a successful expansion yields a root. Otherwise rootLength stays 0 and the component is
    // skipped below.
    if (g_filesHooks.textExpand(table, stored, expanded, error) == 0) PathRootOf(expanded, root, &rootLength);
    EngHeapFree(kHeapGlobalMemory, expanded);
    if (rootLength == 0) return true;   // not resolvable to a drive or share: not counted
    // One entry per drive whatever the spelling ("c:" and "C:").
    CharUpperA(root);
    void* value = nullptr;
    if (!StringHashFind(needs, root, &value)) {
        // A new root's counter comes from the hash's own heap and is zeroed only after the insert
        // succeeds.
        value = EngHeapAlloc(needs->heap, sizeof(uint64_t));
        if (!value || StringHashInsert(needs, root, value, false) != kHashInserted) return false;
        *static_cast<uint64_t*>(value) = 0;
    }
    *static_cast<uint64_t*>(value) += comptree::OwnSize(m, c, true);
    return true;
}

constexpr size_t kPatternPartSize = 1024;

// The parts of a file pattern or a file's name: group, "\", optional directory and
// "\", name.  False when there is no group part.
struct PatternParts {
    char group[kPatternPartSize];
    char directory[kPatternPartSize];
    char name[kPatternPartSize];
    bool hasSeparator;
    bool hasName;
};

// Example: "grp\sub\dir\*.txt" gives group "grp", directory "sub\dir" and name "*.txt".
// "grp\*.txt" leaves the directory empty. "grp\" has a separator but no name. "grp" has no
// separator and still succeeds. "\x" fails because its group part is empty.
bool SplitPattern(const char* text, PatternParts* parts)
{
    parts->group[0] = parts->directory[0] = parts->name[0] = '\0';
    parts->hasName = parts->hasSeparator = false;
    const char* first = nullptr;
    const char* last = nullptr;
    for (const char* p = text; *p; p = TextNext(p)) {
        // Only one-byte backslashes count as separators, so double-byte trail bytes are never
        // split on.
        if (*p != '\\' || TextNext(p) != p + 1) continue;
        if (!first) first = p;
        last = p;
    }
    const size_t textLength = std::strlen(text);
    const size_t groupLength = first ? static_cast<size_t>(first - text) : textLength;
    // An empty group part, or one too long for its buffer, fails the split. An over-long directory
    // or name part fails it too.
    if (groupLength == 0 || groupLength >= sizeof parts->group) return false;
    std::memcpy(parts->group, text, groupLength);
    parts->group[groupLength] = '\0';
    if (!first) return true;
    parts->hasSeparator = true;
    // With a single separator, first equals last and the directory stays empty.
    if (last != first) {
        const size_t dirLength = static_cast<size_t>(last - first - 1);
        if (dirLength >= sizeof parts->directory) return false;
        std::memcpy(parts->directory, first + 1, dirLength);
        parts->directory[dirLength] = '\0';
    }
    if (std::strlen(last + 1) >= sizeof parts->name) return false;
    SafeCopy(parts->name, sizeof parts->name, last + 1);
    // A pattern ending in a backslash leaves hasName false. ComponentListFiles then falls back to
    // "*.*".
    parts->hasName = parts->name[0] != '\0';
    return true;
}

// The directory test of ComponentListFiles: with `prefix` only as many
// leading characters of the directory as the pattern has are compared.
bool DirectoryMatches(const char* directory, const char* pattern, bool prefix)
{
    // Without prefix, the whole directory must match the pattern.
    if (!prefix) return NameMatchesPattern(directory, pattern) != 0;
    const char* d = directory;
    // Counts characters, not bytes. Directory "bin\x86" with pattern "bin" is cut to "bin" and
    // matches, whereas a full match would fail.
    for (const char* p = pattern; *p && *d; p = TextNext(p)) d = TextNext(d);
    const size_t length = static_cast<size_t>(d - directory);
    char head[2 * kPatternPartSize + 2];
    if (length >= sizeof head) return false;
    std::memcpy(head, directory, length);
    head[length] = '\0';
    return NameMatchesPattern(head, pattern) != 0;
}

// Appends "group\dir\name" ("group\name" for an empty directory).
bool AppendFileName(EngineList* list, const char* group, const char* directory, const char* name)
{
    // The extra 3 bytes cover two backslashes and the terminator.
    const size_t length = std::strlen(group) + std::strlen(directory) + std::strlen(name) + 3;
    char* text = static_cast<char*>(EngHeapAlloc(kHeapGlobalMemory, length));
    if (!text) return false;
    SafeCopy(text, length, group);
    SafeAppend(text, length, "\\");
    if (directory[0]) {
        SafeAppend(text, length, directory);
        SafeAppend(text, length, "\\");
    }
    SafeAppend(text, length, name);
    const bool ok = ListAppend(list, text);
    EngHeapFree(kHeapGlobalMemory, text);
    return ok;
}

int EnsureFileTable(Media* m)
{
    // Loads the media's file table on first use and returns the loader's code. Callers treat a
    // negative code as failure.
    return m->fileTable ? 0 : MediaLoadFileTable(m);
}

}  // namespace

int MediaTotalSize(const char* media, const char* component, int withSubs, int expanded, uint64_t* size)
{
    Media* m = comptree::OpenMedia(media, component);
    if (!m) return kMeNoMedia;
    // The whole-media total walks the flat record list, adding each selected record once whatever
    // its parent's state. No recursion is needed.
    if (!component || !component[0]) {
        if (!size) return Fail(media, component, kMeArgument);
        uint64_t total = 0;
        for (const MdComponent* c = m->descriptor->components.get(); c; c = c->next.get())
            if (IsSelected(c)) total += comptree::OwnSize(m, c, expanded != 0);
        *size = total;
        return 0;
    }
    const MdComponent* c = comptree::ExistingComponent(m, media, component);
    if (!c) return kMeNoComponent;
    // The null-output check comes after the lookups, so media and component errors take
    // precedence.
    if (!size) return Fail(media, component, kMeArgument);
    *size = SelectedSize(m, c, withSubs != 0, expanded != 0, 0);
    return 0;
}

int MediaCheckSpace(const char* media, char* drive, size_t driveSize, uint64_t* need)
{
    // Outputs are cleared first, so on success or early failure the caller sees an empty drive and
    // a zero need.
    if (drive && driveSize) drive[0] = '\0';
    if (need) *need = 0;
    Media* m = comptree::OpenMedia(media, nullptr);
    if (!m) return kMeNoMedia;
    StringHash* needs = StringHashCreate(kvfmt::kMediaHashBuckets);
    if (!needs) return Fail(media, nullptr, kMeMemory);
    // Without a substitution table a destination still resolves when it
    // holds no token.
    static const MdTextSubstSection kEmptyTable = {};
    const MdTextSubstSection* table = MediaTextTable(m);
    // The static empty table stands in when the media has none.
    if (!table) table = &kEmptyTable;
    for (const MdComponent* c = m->descriptor->components.get(); c; c = c->next.get()) {
        if (IsSelected(c) && !AddNeed(needs, m, c, table)) {
            StringHashDestroy(needs);
            return Fail(media, comptree::Text(c->name), kMeMemory);
        }
    }
    int rc = 0;
    char root[kPathBufferSize];
    void* value = nullptr;
    // Stops at the first root that lacks space. The roots come in the hash's order, so with
    // several short roots, which one is reported follows that order.
    for (bool more = StringHashFirst(needs, root, sizeof root, &value); more;
         more = StringHashNext(needs, root, sizeof root, &value)) {
        const uint64_t wanted = *static_cast<const uint64_t*>(value);
        // Free space must be strictly greater than the need. For example, 300 bytes free against
        // 300 needed is reported as short.
        if (RootFreeBytes(root) > wanted) continue;
        if (drive && driveSize) SafeCopy(drive, driveSize, root);
        if (need) *need = wanted;
        rc = MediaSetError(media, nullptr, nullptr, root, kMeNoSpace);
        break;
    }
    // The hash is destroyed on every path after it is created, including the short-space break.
    StringHashDestroy(needs);
    return rc;
}

int ComponentSize(const char* media, const char* component, uint64_t* size)
{
    Media* m = comptree::OpenMedia(media, component);
    if (!m) return kMeNoMedia;
    const MdComponent* c = comptree::ExistingComponent(m, media, component);
    if (!c) return kMeNoComponent;
    if (!size) return Fail(media, component, kMeArgument);
    *size = comptree::OwnSize(m, c, true);
    return 0;
}

int ComponentListSubs(const char* media, const char* component, EngineList* list)
{
    // The list is checked before the media is opened. It must report element size 0.
    if (!list || ListElementSize(list) != 0) return Fail(media, component, kMeNoList);
    Media* m = comptree::OpenMedia(media, component);
    if (!m) return kMeNoMedia;
    if (!component || !component[0]) {
        // With no component given, the top-level components are listed in descriptor order.
        for (const MdComponent* c = m->descriptor->components.get(); c; c = c->next.get())
            if (comptree::IsTopLevel(m, c) && !ListAppend(list, comptree::Text(c->name)))
                return Fail(media, component, kMeMemory);
        return 0;
    }
    const MdComponent* c = comptree::ExistingComponent(m, media, component);
    if (!c) return kMeNoComponent;
    for (unsigned i = 0; i < c->subs.count; ++i) {
        const char* name = comptree::ListName(c->subs, i);
        // Empty name slots are skipped.
        if (name[0] && !ListAppend(list, name)) return Fail(media, component, kMeMemory);
    }
    return 0;
}

int ComponentListVisibleSubs(const char* media, const char* component, const char** names, unsigned capacity,
                             unsigned* count)
{
    // count is required, but names may be null.
    if (!count) return Fail(media, component, kMeArgument);
    *count = 0;
    Media* m = comptree::OpenMedia(media, component);
    if (!m) return kMeNoMedia;
    auto take = [&](const MdComponent* c) {
        if (!comptree::IsVisible(m, c)) return;
        // count keeps growing past capacity, so a call with capacity 0 returns how many entries to
        // allocate. The stored entries point at the media's own name texts.
        if (names && *count < capacity) names[*count] = comptree::Text(c->name);
        ++*count;
    };
    if (!component || !component[0]) {
        for (const MdComponent* c = m->descriptor->components.get(); c; c = c->next.get())
            if (comptree::IsTopLevel(m, c)) take(c);
        return 0;
    }
    const MdComponent* c = comptree::ExistingComponent(m, media, component);
    if (!c) return kMeNoComponent;
    for (unsigned i = 0; i < c->subs.count; ++i)
        if (const MdComponent* sub = comptree::SubAt(m, c, i)) take(sub);
    return 0;
}

int ComponentListFiles(const char* media, const char* component, const char* pattern, EngineList* list,
                       uint32_t flags)
{
    if (!pattern || !pattern[0]) return Fail(media, component, kMeEmptyPattern);
    PatternParts parts;
    // A file pattern needs a group part and at least one separator.
    if (!SplitPattern(pattern, &parts) || !parts.hasSeparator)
        return Fail(media, component, kMeBadPattern);
    if (!parts.hasName) SafeCopy(parts.name, sizeof parts.name, "*.*");
    if (!list || ListElementSize(list) != 0) return Fail(media, component, kMeNoList);
    Media* m = comptree::OpenMedia(media, component);
    if (!m) return kMeNoMedia;
    if (m->descriptorOnly) return Fail(media, component, kMeDescriptorOnly);
    const MdComponent* c = comptree::ExistingComponent(m, media, component);
    if (!c) return kMeNoComponent;
    // Flag bit 0x1000000 switches the directory test to prefix matching.
    const bool prefix = (flags & 0x1000000) != 0;
    for (unsigned g = 0; g < c->groups.count; ++g) {
        const char* groupName = comptree::ListName(c->groups, g);
        // Each group named by the component is matched against the group part with wildcards, and
        // empty names are skipped.
        if (!groupName[0] || !NameMatchesPattern(groupName, parts.group)) continue;
        const MdFileGroup* group = MediaFindGroup(m, groupName);
        // A group named by the component but missing from the media stops the listing with an
        // error.
        if (!group) return MediaSetError(media, component, groupName, nullptr, kMeNoGroup);
        // The file table is loaded only once some group matches.
        const int rc = EnsureFileTable(m);
        if (rc < 0) return MediaSetError(media, component, groupName, nullptr, rc);
        // A negative firstFile means the group holds no files.
        if (group->firstFile < 0) continue;
        for (int32_t i = group->firstFile; i <= group->lastFile; ++i) {
            const MdFileEntry* e = MediaFileEntry(m, static_cast<uint32_t>(i));
            if (!e) break;
            if (e->flags & kvfmt::kFileDirectory) continue;
            const char* directory = MediaDirectoryName(m, e->dirIndex);
            const char* name = comptree::Text(e->name);
            if (!DirectoryMatches(directory, parts.directory, prefix) || !NameMatchesPattern(name, parts.name))
                continue;
            // On a memory failure, the names appended so far stay in the list.
            if (!AppendFileName(list, groupName, directory, name))
                return MediaSetError(media, component, groupName, name, kMeMemory);
        }
    }
    return 0;
}

namespace {

constexpr int kInfoLanguages = 0x10000;
constexpr int kInfoPlatforms = 0x20000;

bool AppendNumber(EngineList* list, uint32_t value)
{
    const int32_t number = static_cast<int32_t>(value);
    return ListAppend(list, &number);
}

// For languages, appends each valid code from the group's text. For platforms, appends each bit of
// the group's code. A zero or unparseable platform code appends nothing and still succeeds.
int GroupInfoList(const MdFileGroup* group, int kind, EngineList* list)
{
    if (kind == kInfoLanguages) {
        const char* cursor = comptree::Text(group->languages);
        uint32_t code;
        while (comptree::NextLanguageCode(&cursor, &code))
            if (!AppendNumber(list, code)) return kMeMemory;
        return 0;
    }
    uint64_t code;
    if (!comptree::GroupPlatform(group, &code) || code == 0) return 0;
    uint32_t bits[comptree::kPlatformBitCount];
    const unsigned n = comptree::ExpandPlatform(code, bits);
    for (unsigned i = 0; i < n; ++i)
        if (!AppendNumber(list, bits[i])) return kMeMemory;
    return 0;
}

// True when directory `name` is in the file table (ignoring case).
bool DirectoryListed(const Media* m, const char* name)
{
    // A case-insensitive linear search over all directory names in the table.
    for (unsigned i = 0; i < m->descriptor->dirCount; ++i)
        if (lstrcmpiA(MediaDirectoryName(m, i), name) == 0) return true;
    return false;
}

void VersionText(uint32_t version, char* out, size_t size)
{
    // The high 16 bits come before the dot and the low 16 bits after it, so 0x00050002 gives
    // "5.2".
    std::snprintf(out, size, "%d.%d", static_cast<int>(version >> 16), static_cast<int>(version & 0xFFFF));
}

}  // namespace

int ComponentFileInfo(const char* media, const char* component, const char* file, int kind, int32_t* number,
                      char* text, size_t textSize, EngineList* list)
{
    if (!file || !file[0]) return Fail(media, component, kMeEmptySpec);
    Media* m = comptree::OpenMedia(media, component);
    if (!m) return kMeNoMedia;
    if (m->descriptorOnly) return Fail(media, component, kMeDescriptorOnly);
    const MdComponent* c = comptree::ExistingComponent(m, media, component);
    if (!c) return kMeNoComponent;
    const bool listKind = kind == kInfoLanguages || kind == kInfoPlatforms;
    // Kind 8 yields only text. Kinds 1, 2 and 5 yield only a number, and the others yield both.
    const bool numberKind = kind >= 1 && kind <= 9 && kind != 8;
    const bool textKind = kind == 3 || kind == 4 || (kind >= 6 && kind <= 9);
    if (!listKind && !(kind >= 1 && kind <= 9)) return Fail(media, component, kMeBadSelector);
    if (listKind && !list) return Fail(media, component, kMeNoList);
    if ((numberKind && !number) || (textKind && (!text || textSize == 0))) return Fail(media, component, kMeArgument);
    PatternParts parts;
    // The spec is split like a pattern but compared literally and case-insensitively, not with
    // wildcards.
    if (!SplitPattern(file, &parts)) return Fail(media, component, kMeEmptySpec);
    const MdFileGroup* group = MediaFindGroup(m, parts.group);
    if (!group) return MediaSetError(media, component, parts.group, nullptr, kMeNoGroup);
    // The list kinds need only the group and never load the file table.
    if (listKind) {
        const int rc = GroupInfoList(group, kind, list);
        return rc < 0 ? MediaSetError(media, component, parts.group, nullptr, rc) : 0;
    }
    int rc = EnsureFileTable(m);
    if (rc < 0) return MediaSetError(media, component, parts.group, nullptr, rc);
    // A directory that is absent from the table gets its own error, distinct from a file not being
    // found.
    if (parts.directory[0] && !DirectoryListed(m, parts.directory))
        return MediaSetError(media, component, parts.group, file, kMeDirNotInTable);
    const MdFileEntry* found = nullptr;
    // A spec with no name part runs no iterations and ends as not found. Without a directory part,
    // the first file of that name in any directory wins.
    for (int32_t i = group->firstFile; parts.hasName && group->firstFile >= 0 && i <= group->lastFile; ++i) {
        const MdFileEntry* e = MediaFileEntry(m, static_cast<uint32_t>(i));
        if (!e) break;
        if (e->flags & kvfmt::kFileDirectory) continue;
        if (lstrcmpiA(comptree::Text(e->name), parts.name) != 0) continue;
        if (parts.directory[0] && lstrcmpiA(MediaDirectoryName(m, e->dirIndex), parts.directory) != 0) continue;
        found = e;
        break;
    }
    if (!found) return MediaSetError(media, component, parts.group, file, kMeNotFound);

    // This is DOS date packing: bits 9-15 hold years since 1980, bits 5-8 the month and bits 0-4
    // the day.
    const unsigned date = found->dosDate & 0xFFFF;
    // This is DOS time packing: bits 11-15 hold the hour and bits 5-10 the minute. Seconds are not
    // shown.
    const unsigned clock = found->dosTime & 0xFFFF;
    const unsigned year = 1980 + (date >> 9);
    const unsigned month = (date >> 5) & 0xF;
    const unsigned day = date & 0x1F;
    switch (kind) {
    case 1: *number = static_cast<int32_t>(found->expandedSize); break;
    case 2: *number = static_cast<int32_t>(found->storedSize); break;
    case 3:
        *number = static_cast<int32_t>(date);
        // Kind 3 prints a two-digit year, and kind 9 prints all four digits.
        std::snprintf(text, textSize, "%.2u-%.2u-%.2u", month, day, year % 100);
        break;
    case 4:
        *number = static_cast<int32_t>(clock);
        // For example, clock 0x6A40 gives hour 13 and minute 18, printed as "13:18".
        std::snprintf(text, textSize, "%.2d:%.2d", static_cast<int>(clock >> 11), static_cast<int>((clock >> 5) & 0x3F));
        break;
    case 5: *number = static_cast<int32_t>(found->attributes); break;
    case 6:
        *number = static_cast<int32_t>(found->versionHigh);
        VersionText(found->versionHigh, text, textSize);
        break;
    case 7:
        *number = static_cast<int32_t>(found->versionLow);
        VersionText(found->versionLow, text, textSize);
        break;
    case 8: {
        char high[24], low[24];
        VersionText(found->versionHigh, high, sizeof high);
        VersionText(found->versionLow, low, sizeof low);
        std::snprintf(text, textSize, "%s.%s", high, low);
        break;
    }
    case 9:
        *number = static_cast<int32_t>(date);
        std::snprintf(text, textSize, "%.2u-%.2u-%.4u", month, day, year);
        break;
    default: break;
    }
    return 0;
}

int ComponentDisplayName(const char* media, const char* component, char* text, size_t textSize)
{
    Media* m = comptree::OpenMedia(media, component);
    if (!m) return kMeNoMedia;
    const MdComponent* c = comptree::ExistingComponent(m, media, component);
    if (!c) return kMeNoComponent;
    if (!text || textSize == 0) return Fail(media, component, kMeArgument);
    // A non-empty status text is a string-table key, so its looked-up value, or else the key
    // itself, becomes the display name.
    const char* key = ComponentText(c, kSelStatusText);
    if (key && key[0]) {
        comptree::KeyedText(key, text, textSize);
        return 0;
    }
    const char* name = comptree::Text(c->name);
    // Otherwise the last part of the name is used, so "Tools\Extras" gives "Extras".
    const char* sep = comptree::LastSeparator(name);
    SafeCopy(text, textSize, sep ? sep + 1 : name);
    return 0;
}
