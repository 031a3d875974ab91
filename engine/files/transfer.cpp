// The transfer of a media: builds the transfer list from the component tree,
// then reads the volumes front to back (the volume loop), transferring the
// scheduled file groups in the order of their first file (the entry loop)
// and their files one by one (the group loop).  When the next volume is not
// where the layout says, the transfer returns 6 with the disk that holds it;
// the caller asks for that disk and calls again, and the transfer resumes
// where it stopped.
#include "files/transfer.h"

#include <cstring>

#include "core/heap.h"
#include "core/predefined_vars.h"
#include "core/startup_settings.h"
#include "core/string_table.h"
#include "core/text_dbcs.h"
#include "core/variables.h"
#include "files/component_select.h"
#include "files/directory_ops.h"
#include "files/files_hooks.h"
#include "files/path_string.h"
#include "files/transfer_state.h"
#include "files/transfer_writer.h"
#include "files/vpak_binding.h"
#include "formats/media_format.h"

namespace {

// Subcomponent trees deeper than this are not walked (a malformed tree must
// not exhaust the stack).
constexpr unsigned kMaxComponentDepth = 64;
// The most volumes of one disk summed for the per-disk total.
constexpr unsigned kMaxVolumesPerDisk = 256;

const char* Text(TextAddr text) { return text ? text.get() : ""; }

bool g_releaseRegistered;

void ReleaseState(TransferMediaState* state)
{
    if (!state) return;
    // The media goes away with its state: the status no longer names it.
    if (g_transferStatus.media && g_transferStatus.media->transfer == state) g_transferStatus.media = nullptr;
    TransferAbandonFile(state);
    if (state->volume != kNoFile) FileClose(state->volume);
    ListDestroy(state->current);
    ListDestroy(state->previous);
    EngHeapFree(TransferHeap(), state);
}

TransferMediaState* StateOf(Media* media)
{
    if (media->transfer) return media->transfer;
    if (!g_releaseRegistered) {
        MediaSetTransferRelease(&ReleaseState);
        g_releaseRegistered = true;
    }
    int heap = TransferHeap();
    if (heap < 0) return nullptr;
    auto* state = static_cast<TransferMediaState*>(EngHeapAlloc(heap, sizeof(TransferMediaState)));
    if (!state) return nullptr;
    std::memset(state, 0, sizeof *state);
    state->volume = kNoFile;
    state->file.input = state->file.output = kNoFile;
    media->transfer = state;
    return state;
}

int Fail(Media* media, const MdComponent* component, const MdFileGroup* group, int code)
{
    return MediaSetError(media ? media->name : "", component ? Text(component->name) : "",
                         group ? Text(group->name) : "", "", code);
}

// ---- Building the transfer list ----

// The component's destination with its substitution tokens expanded and
// repeated backslashes collapsed; `*none` when neither it nor an ancestor
// names one.  0 or -823.
int ResolveDestination(Media* media, const MdComponent* component, char* out, bool* none)
{
    out[0] = '\0';
    const char* stored = ComponentStoredDestination(media, component);
    *none = !stored || !*stored;
    if (*none) return 0;
    // Without a table of its own the built-in tokens still expand.
    static const MdTextSubstSection kNoEntries = {};
    const MdTextSubstSection* table = MediaTextTable(media);
    static char expanded[kTextExpandSize];
    if (g_filesHooks.textExpand(table ? table : &kNoEntries, stored, expanded, nullptr) != 0)
        SafeCopy(expanded, sizeof expanded, stored);
    if (std::strlen(expanded) > kPathMaxChars) return kMeBadDestination;
    SafeCopy(out, MAX_PATH, expanded);
    PathCollapseSlashes(out);
    return PathIsValid(out) ? 0 : kMeBadDestination;
}

// Where an unselected component's groups would go: the support directory,
// "FileGrp\" and the stored destination text after its first "\".
void SupportDestination(Media* media, const MdComponent* component, char* out)
{
    const char* stored = ComponentStoredDestination(media, component);
    const char* tail = stored ? std::strchr(stored, '\\') : nullptr;
    char path[MAX_PATH * 2];
    SafeCopy(path, sizeof path, g_settings ? g_settings->supportDirectory : "");
    if (*path) PathAppendName(path, "FileGrp");
    else SafeCopy(path, sizeof path, "FileGrp");
    SafeAppend(path, sizeof path, "\\");
    if (tail) SafeAppend(path, sizeof path, tail + 1);
    PathCollapseSlashes(path);
    SafeCopy(out, MAX_PATH, path);
}

TransferEntry* FindScheduled(EngineList* list, const MdFileGroup* group)
{
    for (auto* e = static_cast<TransferEntry*>(ListFirst(list)); e; e = static_cast<TransferEntry*>(ListNext(list)))
        if (e->group == group) return e;
    return nullptr;
}

// Inserts before the first entry whose group starts at a higher file index.
bool InsertOrdered(EngineList* list, const TransferEntry& entry)
{
    int index = 0;
    for (auto* e = static_cast<TransferEntry*>(ListFirst(list)); e;
         e = static_cast<TransferEntry*>(ListNext(list)), ++index) {
        if (e->group->firstFile > entry.group->firstFile) {
            if (index == 0) return ListInsertFront(list, &entry);
            ListAt(list, index - 1);
            return ListInsertAfter(list, &entry);
        }
    }
    return ListAppend(list, &entry);
}

// The folder plain files come from on flat and plain media.
void FolderSource(Media* media, const MdFileGroup* group, char* out)
{
    char directory[MAX_PATH];
    if (!PathDirPart(media->volumePath, directory)) directory[0] = '\0';
    SafeCopy(out, MAX_PATH, directory);
    if ((media->header.flags & kvfmt::kVolumePlain) && group->sourceFolder && *group->sourceFolder.get()) {
        const char* folder = group->sourceFolder.get();
        // A folder that would leave the media's directory gives no source.
        if (!kvfmt::IsSafeRelativeName(folder) || !PathAppendName(out, folder)) out[0] = '\0';
    }
}

int ScheduleComponent(Media* media, TransferMediaState* state, MdComponent* component)
{
    bool selected = component->props[kSelSelected] != 0;
    char destination[MAX_PATH];
    bool none = false;
    int r = ResolveDestination(media, component, destination, &none);
    if (r != 0) return Fail(media, component, nullptr, r);
    if (none) {
        // A component with no destination anywhere can still carry a
        // one-file group.  Its file goes to the per-run support directory,
        // where the script finds it, and never relative to the current
        // directory of the process.
        const char* support = g_settings ? g_settings->supportDirectory : "";
        if (!*support || !PathIsFullyQualified(support)) destination[0] = '\0';
        else SafeCopy(destination, sizeof destination, support);
    }
    if (selected && !none && !g_transferStatus.noCopy) DirCreateTree(destination);

    for (unsigned i = 0; i < component->groups.count; ++i) {
        TextAddr nameAddr = component->groups.names.get()[i];
        if (!nameAddr) continue;
        MdFileGroup* group = MediaFindGroup(media, nameAddr.get());
        if (!group || !FileGroupPassesFilters(media, group)) continue;
        // Without a destination only a group of at most one file has a place.
        if (none && group->firstFile >= 0 && (group->lastFile > group->firstFile || (selected && !*destination)))
            return Fail(media, component, group, kMeNoDestination);
        TransferEntry* earlier = FindScheduled(state->current, group);
        if (earlier) {
            // An unselected component adds nothing to a group already scheduled.
            if (!selected) continue;
            if (!(earlier->flags & kEntrySkipped) && lstrcmpiA(earlier->destination, destination) == 0) continue;
            earlier->flags &= ~kEntrySkipped;
            TransferEntry copy{};
            copy.component = component;
            copy.group = group;
            copy.flags = kEntryCopy;
            SafeCopy(copy.destination, sizeof copy.destination, destination);
            SafeCopy(copy.source, sizeof copy.source, earlier->destination);
            if (!ListAppend(state->current, &copy)) return Fail(media, component, group, kMeMemory);
            int64_t total = static_cast<int64_t>(g_transferStatus.overallTotal) + group->expandedSize -
                            static_cast<int64_t>(group->storedSize);
            g_transferStatus.overallTotal = total > 0 ? static_cast<uint64_t>(total) : 0;
            continue;
        }
        TransferEntry entry{};
        entry.component = component;
        entry.group = group;
        if (media->header.flags & (kvfmt::kVolumeFlat | kvfmt::kVolumePlain)) {
            entry.flags = kEntryFolder;
            FolderSource(media, group, entry.source);
        } else {
            entry.flags = kEntryCabinet;
        }
        if (selected) {
            SafeCopy(entry.destination, sizeof entry.destination, destination);
        } else {
            SupportDestination(media, component, entry.destination);
            entry.flags |= kEntrySkipped;
        }
        if (!InsertOrdered(state->current, entry)) return Fail(media, component, group, kMeMemory);
    }
    return 0;
}

// The component, then its subcomponents depth first.  A subcomponent's name
// is longer than its parent's, so a list that names an ancestor is passed over.
int ScheduleTree(Media* media, TransferMediaState* state, MdComponent* component, unsigned depth)
{
    if (depth > kMaxComponentDepth) return 0;
    int r = ScheduleComponent(media, state, component);
    if (r != 0) return r;
    size_t length = std::strlen(Text(component->name));
    for (unsigned i = 0; i < component->subs.count; ++i) {
        TextAddr nameAddr = component->subs.names.get()[i];
        if (!nameAddr) continue;
        MdComponent* sub = MediaFindComponent(media, nameAddr.get());
        if (!sub || std::strlen(Text(sub->name)) <= length) continue;
        r = ScheduleTree(media, state, sub, depth + 1);
        if (r != 0) return r;
    }
    return 0;
}

int BuildList(Media* media, TransferMediaState* state)
{
    ListDestroy(state->current);
    state->current = ListCreate(sizeof(TransferEntry));
    if (!state->current) return Fail(media, nullptr, nullptr, kMeMemory);
    for (MdComponent* c = media->descriptor->components.get(); c; c = c->next.get()) {
        if (ComponentParent(media, c)) continue;
        int r = ScheduleTree(media, state, c, 0);
        if (r != 0) return r;
    }
    return 0;
}

// ---- Volumes ----

bool ReadHeaderOf(const char* path, kvfmt::VolumeHeader* out)
{
    FileHandle h = FileOpen(path, kFileModeRead);
    if (h == kNoFile) return false;
    uint8_t bytes[kvfmt::kVolumeHeaderSize];
    uint32_t length = sizeof bytes;
    bool ok = FileReadBlock(h, bytes, &length) == static_cast<int32_t>(sizeof bytes) &&
              kvfmt::ReadVolumeHeader(bytes, sizeof bytes, out) == 0;
    FileClose(h);
    return ok;
}

// Stored bytes of file `index` that volume `header` holds.
uint32_t StoredInVolume(const kvfmt::VolumeHeader& header, const MdFileEntry* fe, uint32_t index)
{
    if (index == header.firstFile && (header.flags & kvfmt::kVolumeFirstContinues)) return header.firstContStored;
    if (index == header.lastFile && (header.flags & kvfmt::kVolumeLastContinues)) return header.lastPartStored;
    return fe->storedSize;
}

// The stored bytes of the scheduled, not skipped cabinet files in the
// volumes of `disk`, from the current volume on.
uint64_t DiskTotal(Media* media, TransferMediaState* state, unsigned disk)
{
    uint64_t total = 0;
    for (unsigned v = media->volumeNumber; v < media->volumeNumber + kMaxVolumesPerDisk; ++v) {
        kvfmt::VolumeHeader header;
        if (v == media->volumeNumber) {
            header = media->header;
        } else {
            char path[MAX_PATH];
            unsigned d = 0;
            if (MediaVolumeName(media, v, path, sizeof path) != 0 || MediaLayoutDisk(path, &d) != 0 || d != disk ||
                !ReadHeaderOf(path, &header))
                break;
        }
        if (header.lastFile < header.firstFile) continue;
        for (auto* e = static_cast<TransferEntry*>(ListFirst(state->current)); e;
             e = static_cast<TransferEntry*>(ListNext(state->current))) {
            if (!(e->flags & kEntryCabinet) || (e->flags & kEntrySkipped) || e->group->firstFile < 0) continue;
            uint32_t first = static_cast<uint32_t>(e->group->firstFile);
            uint32_t last = static_cast<uint32_t>(e->group->lastFile);
            if (first < header.firstFile) first = header.firstFile;
            if (last > header.lastFile) last = header.lastFile;
            for (uint32_t i = first; i <= last && i >= first; ++i) {
                const MdFileEntry* fe = MediaFileEntry(media, i);
                if (fe && !(fe->flags & kvfmt::kFileDirectory)) total += StoredInVolume(header, fe, i);
            }
        }
    }
    return total;
}

// Re-reads the headers of the other open media whose current volume lies on `disk`.
void RefreshHeadersOnDisk(const Media* media, unsigned disk)
{
    for (unsigned i = 0;; ++i) {
        Media* other = MediaAt(i);
        if (!other) break;
        if (other == media || other->descriptorOnly) continue;
        unsigned d = 0;
        if (MediaLayoutDisk(other->volumePath, &d) == 0 && d == disk) MediaReadCurrentHeader(other);
    }
}

// ---- The loops ----

void CreateDirectoryEntry(const TransferEntry* entry, const char* dirName)
{
    if (g_transferStatus.noCopy || !PathIsFullyQualified(entry->destination)) return;
    char path[MAX_PATH];
    SafeCopy(path, sizeof path, entry->destination);
    if (*dirName && (!kvfmt::IsSafeRelativeName(dirName) || !PathAppendName(path, dirName))) return;
    DirCreateTree(path);
}

// 0 when the group is done; 6 when the rest lies in the next volume; 7 when
// the group starts in a later volume; a negative code.
int GroupLoop(Media* media, TransferMediaState* state, TransferEntry* entry)
{
    const MdFileGroup* group = entry->group;
    if (group->firstFile < 0 || group->lastFile < group->firstFile) return 0;
    const kvfmt::VolumeHeader& h = media->header;
    bool cabinet = (entry->flags & kEntryCabinet) != 0;
    for (uint32_t i = static_cast<uint32_t>(group->firstFile); i <= static_cast<uint32_t>(group->lastFile); ++i) {
        const MdFileEntry* fe = MediaFileEntry(media, i);
        if (!fe) return TransferFail(media, entry, "", kMeNotFound);
        if (fe->flags & kvfmt::kFileDirectory) {
            CreateDirectoryEntry(entry, MediaDirectoryName(media, fe->dirIndex));
            continue;
        }
        if (cabinet) {
            if (media->volumeNumber < group->volume) return kTransferLaterVolume;
            if (i < h.firstFile) continue;   // done in an earlier volume
            if (i > h.lastFile) return kTransferNextDisk;
        }
        int r = TransferOneFile(media, state, entry, i);
        if (r != 0) return r;
    }
    return 0;
}

void ShowComponent(const MdComponent* component)
{
    const char* key = ComponentText(component, kSelDescription);
    static char text[1024];
    if (!key || !*key || StringTableLookup(key, text, sizeof text) != 0) SafeCopy(text, sizeof text, key ? key : "");
    ProgressStatusText(text);
}

int EntryLoop(Media* media, TransferMediaState* state)
{
    bool plain = (media->header.flags & kvfmt::kVolumePlain) != 0;
    int count = ListCount(state->current);
    for (; state->position < count; ++state->position) {
        auto* entry = static_cast<TransferEntry*>(ListAt(state->current, state->position));
        if (!entry || (entry->flags & kEntrySkipped)) continue;
        state->entry = entry;
        if (entry->group->useLibrary && !plain && !(entry->flags & kEntryCopy)) {
            int r = VpakBind(media, entry->group);
            if (r != 0) return Fail(media, entry->component, entry->group, r);
        }
        ShowComponent(entry->component);
        MediaSetCurrent(media->name, Text(entry->component->name));
        int r = GroupLoop(media, state, entry);
        VpakUnbind(media);
        if (r == kTransferNextDisk) {
            media->volumeNumber += 1;
            return kTransferNextDisk;
        }
        if (r == kTransferLaterVolume) {
            media->volumeNumber = entry->group->volume;
            return kTransferNextDisk;
        }
        if (r != 0) return r;
    }
    return 0;
}

int VolumeLoop(Media* media, TransferMediaState* state, unsigned* disk)
{
    for (;;) {
        if (state->locatePending) {
            unsigned found = *disk;
            int r = MediaLocateVolume(media, media->volumeNumber, &found);
            if (r == kMeNotFound) {
                *disk = found;
                return kTransferNextDisk;
            }
            if (r != 0) return Fail(media, nullptr, nullptr, r);
            state->locatePending = false;
            *disk = found;
        }
        unsigned current = 0;
        int r = MediaLayoutDisk(media->volumePath, &current);
        if (r != 0) return Fail(media, nullptr, nullptr, r);
        if (*disk < current) {
            *disk = current;
            return kTransferNextDisk;
        }
        if (*disk > current) return Fail(media, nullptr, nullptr, kMeDiskOrder);
        RefreshHeadersOnDisk(media, *disk);
        r = MediaReadCurrentHeader(media);
        if (r != 0) return Fail(media, nullptr, nullptr, r);
        state->volume = FileOpen(media->volumePath, kFileModeRead);
        if (state->volume == kNoFile) return Fail(media, nullptr, nullptr, kMeRead);
        TransferStatus& s = g_transferStatus;
        if (s.disk != *disk) {
            s.disk = *disk;
            s.diskTotal = DiskTotal(media, state, *disk);
            s.diskDone = 0;
            ProgressDiskBar();
        }
        r = EntryLoop(media, state);
        FileClose(state->volume);
        state->volume = kNoFile;
        if (r != kTransferNextDisk) return r;
        // The volume number moved on: find that volume at the top of the loop.
        state->locatePending = true;
    }
}

// The volume path moves to SRCDIR when the user pointed the disk prompt at
// another folder.
void FollowSourceDirectory(Media* media)
{
    if (!MediaHooksGet().context || !StringIndexValid(kStrSrcDir)) return;
    const char* source = StringVarText(kStrSrcDir);
    if (!source || !*source) return;
    char directory[MAX_PATH], wanted[MAX_PATH], name[MAX_PATH];
    if (!PathDirPart(media->volumePath, directory) || !PathNamePart(media->volumePath, name)) return;
    SafeCopy(wanted, sizeof wanted, source);
    PathTrimSlash(wanted);
    PathTrimSlash(directory);
    if (lstrcmpiA(wanted, directory) == 0) return;
    char path[MAX_PATH];
    if (PathJoinName(path, wanted, name)) SafeCopy(media->volumePath, sizeof media->volumePath, path);
}

// Starts a transfer of `media`: binds the status, builds the list and
// points the media at its first volume.  0, or a negative code.
int StartTransfer(const char* name, Media* media, unsigned* disk)
{
    TransferStatus& s = g_transferStatus;
    if (s.media && s.media != media) return MediaSetError(name, "", "", "", kMeOtherMediaBound);
    if (!media) return MediaSetError(name, "", "", "", kMeNoMedia);
    if (media->descriptorOnly || !media->descriptor) return Fail(media, nullptr, nullptr, kMeDescriptorOnly);
    s.media = media;
    uint64_t total = 0;
    s.overallTotal = MediaTotalSize(media->name, "", 1, 0, &total) == 0 ? total : 0;
    s.overallDone = 0;
    s.disk = 0;
    s.diskTotal = s.diskDone = 0;
    s.fileSize = s.fileReadSize = s.fileDone = 0;
    s.filePath[0] = '\0';
    s.sinceUpdate = 0;
    s.readOnlyAnswer = 1;
    if (s.flags & kTransferDriveBar) s.barStart = ProgressBarPositionNow();
    s.barPosition = s.barStart;

    TransferMediaState* state = StateOf(media);
    if (!state) return Fail(media, nullptr, nullptr, kMeMemory);
    TransferAbandonFile(state);
    if (state->volume != kNoFile) FileClose(state->volume);
    state->volume = kNoFile;
    state->position = 0;
    state->entry = nullptr;
    state->locatePending = false;

    if (!media->fileTable) {
        int r = MediaLoadFileTable(media);
        if (r != 0) return Fail(media, nullptr, nullptr, r);
    }
    // A new transfer reads from volume 1 again: where it was found before,
    // else where the layout puts it.
    if (media->volumeNumber == 1) {
        SafeCopy(state->firstVolume, sizeof state->firstVolume, media->volumePath);
    } else {
        media->volumeNumber = 1;
        if (*state->firstVolume && FileExists(state->firstVolume))
            SafeCopy(media->volumePath, sizeof media->volumePath, state->firstVolume);
        else
            state->locatePending = true;
    }
    char first[MAX_PATH];
    unsigned firstDisk = 1;
    int r = MediaVolumeName(media, 1, first, sizeof first);
    if (r != 0) return Fail(media, nullptr, nullptr, r);
    r = MediaLayoutDisk(first, &firstDisk);
    if (r != 0) return Fail(media, nullptr, nullptr, r);
    *disk = firstDisk;
    return BuildList(media, state);
}

}  // namespace

int TransferMedia(const char* name, unsigned* disk)
{
    if (!name || !*name) {
        TransferReset();
        return 0;
    }
    if (!disk) return MediaSetError(name, "", "", "", kMeArgument);
    Media* media = MediaFind(name);
    char previousMedia[MAX_PATH], previousComponent[MAX_PATH];
    SafeCopy(previousMedia, sizeof previousMedia, TransferCurrentMedia());
    SafeCopy(previousComponent, sizeof previousComponent, TransferCurrentComponent());

    int r = 0;
    if (*disk <= 1) {
        r = StartTransfer(name, media, disk);
        if (r == 0) MediaSetCurrent(media->name, "");
    } else {
        if (!media || g_transferStatus.media != media || !media->transfer || !media->transfer->current) {
            r = MediaSetError(name, "", "", "", kMeNoMedia);
        } else {
            MediaSetCurrent(media->name, "");
            FollowSourceDirectory(media);
            if (*disk > MediaLayoutDiskCount()) r = Fail(media, nullptr, nullptr, kMeDiskOrder);
        }
    }
    if (r == 0) {
        TransferMediaState* state = media->transfer;
        // The script may have changed the target directories since the last
        // call: what the transfer knew of them is read afresh.
        TransferForgetDirectory();
        r = VolumeLoop(media, state, disk);
        // A failed transfer leaves no partly written file behind; only a
        // disk asked for out of order leaves it resumable.
        if (r < 0 && r != kMeDiskOrder) TransferAbandonFile(state);
        if (r == 0) {
            ProgressComplete();
            media->transferred = true;
            ListDestroy(state->previous);
            state->previous = state->current;
            state->current = nullptr;
        }
    }
    // No thread outlives the call: the disk prompt and the script that
    // follow run on the engine's thread alone.
    TransferWriterStop();
    MediaSetCurrent(previousMedia, previousComponent);
    ProgressStatusText("");
    return r;
}

void TransferReset()
{
    TransferStatus& s = g_transferStatus;
    s.media = nullptr;
    s.overallTotal = s.overallDone = 0;
    s.disk = 0;
    s.diskTotal = s.diskDone = 0;
    s.fileSize = s.fileReadSize = s.fileDone = 0;
    s.filePath[0] = '\0';
    s.sinceUpdate = 0;
    ProgressForgetSplits();
}

int TransferGroupWasTransferred(const TransferMediaState* state, const char* group)
{
    if (!state || !state->previous || !group) return 0;
    EngineList* list = state->previous;
    for (auto* e = static_cast<TransferEntry*>(ListFirst(list)); e; e = static_cast<TransferEntry*>(ListNext(list)))
        if (lstrcmpiA(Text(e->group->name), group) == 0) return (e->flags & kEntrySkipped) ? 0 : 1;
    return 0;
}
