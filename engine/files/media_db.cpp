// The media database: the media system (pool, media list, transfer buffer,
// layout, hooks, error record), opening media, loading file tables and the
// record lookups over relocated descriptors.
#include "files/media_db.h"

#include <cstring>

#include "core/engine_list.h"
#include "core/heap.h"
#include "core/script_context.h"
#include "core/text_dbcs.h"
#include "files/file_io.h"
#include "files/media_relocate.h"
#include "files/path_string.h"
#include "files/platform_table.h"

namespace {

// Pool blocks up to this size come from the pool's heap; larger ones from
// global memory (also below 4 GiB), chained so that they can be freed.
constexpr size_t kPoolBlockSize = 65000;

// Header placed before each block larger than kPoolBlockSize; the chain lets PoolFree unlink a
// single block and MediaSystemEnd free those left over, and alignas(16) keeps the payload after it
// 16-byte aligned.
struct alignas(16) LargeBlock {
    LargeBlock* prev;
    LargeBlock* next;
};
static_assert(sizeof(LargeBlock) == 16, "large block header keeps 16-byte alignment");

// All state of the started media system. MediaSystemInit builds it and MediaSystemEnd resets it to
// zero, so `started` gates every pool allocation and lookup.
struct MediaSystem {
    bool started;
    int poolHeap;
    LargeBlock* large;
    EngineList* media;           // Media* in open order
    uint8_t* transferBuffer;
    uint8_t* layoutFile;         // layout.bin as read; `layout` points into it
    kvfmt::LayoutMap layout;
    // MediaLoadLibrary asks `handle` for an already loaded module first and falls back to `load`.
    MediaLoadLibraryHook load;
    MediaModuleHandleHook handle;
};

MediaSystem g_media{};
MediaHooks g_hooks{};
// The last error; every MediaSetError overwrites all of its fields.
MediaErrorInfo g_error{};
// Set by MediaAbortRequest; cleared at a successful start, at system end and by MediaAbortClear.
bool g_abort = false;
// Set by MediaSetCurrent; MediaLoadLibrary files its failures under these names.
char g_currentMedia[MAX_PATH] = "";
char g_currentComponent[MAX_PATH] = "";
// Called by FreeMedia for each media's transfer at system end; while it is null, transfers are not
// released here.
MediaTransferRelease g_transferRelease = nullptr;

// Blocks the pool heap recognises go back to it; any other pointer is taken as the payload of a
// LargeBlock, which is unlinked from the chain (the head moves on when it has no predecessor) and
// freed from global memory.
void PoolFree(void* block)
{
    if (!block) return;
    if (EngHeapIsLiveBlock(g_media.poolHeap, block)) {
        EngHeapFree(g_media.poolHeap, block);
        return;
    }
    LargeBlock* b = reinterpret_cast<LargeBlock*>(static_cast<uint8_t*>(block) - sizeof(LargeBlock));
    (b->prev ? b->prev->next : g_media.large) = b->next;
    if (b->next) b->next->prev = b->prev;
    EngHeapFree(kHeapGlobalMemory, b);
}

// A readable file opened without system error boxes.
HANDLE OpenForReading(const char* path)
{
    QuietErrors quiet;
    return CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

uint64_t SizeOf(HANDLE h)
{
    // A failed query and an empty file both give 0, so callers treat 0 as nothing to read.
    LARGE_INTEGER size{};
    return GetFileSizeEx(h, &size) && size.QuadPart > 0 ? static_cast<uint64_t>(size.QuadPart) : 0;
}

// Reads exactly `length` bytes at `position`.
bool ReadAt(HANDLE h, uint64_t position, void* buffer, size_t length)
{
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(position);
    if (!SetFilePointerEx(h, at, nullptr, FILE_BEGIN)) return false;
    uint8_t* p = static_cast<uint8_t*>(buffer);
    while (length > 0) {
        // Each request is capped at 0x10000000 bytes so that it fits a DWORD; a zero-byte read
        // before `length` is reached counts as failure, so a file shorter than expected cannot
        // loop forever.
        const DWORD piece = length > 0x10000000 ? 0x10000000 : static_cast<DWORD>(length);
        DWORD got = 0;
        if (!ReadFile(h, p, piece, &got, nullptr) || got == 0) return false;
        p += got;
        length -= got;
    }
    return true;
}

// A pool block of `size` + 10 bytes for a block read from a volume (the ten
// zero bytes after it end any string that runs to its end); null when the
// size cannot be held.
uint8_t* BlockFor(uint64_t size)
{
    // The cap keeps size + 10 representable once narrowed to size_t.
    if (size > 0x7FFFFFF0u) return nullptr;
    return static_cast<uint8_t*>(MediaPoolAlloc(static_cast<size_t>(size) + 10));
}

int ReadHeader(HANDLE h, kvfmt::VolumeHeader* header)
{
    uint8_t bytes[kvfmt::kVolumeHeaderSize];
    // A file shorter than the fixed header gives kMeRead before any read; otherwise
    // ReadVolumeHeader's result is returned as it is.
    if (SizeOf(h) < sizeof bytes || !ReadAt(h, 0, bytes, sizeof bytes)) return kMeRead;
    return kvfmt::ReadVolumeHeader(bytes, sizeof bytes, header);
}

// The base name of a media from its first volume: the file name without its
// extension, minus its last character ("data1.cab" gives "data").
void BaseNameOf(const char* path, char* out, size_t size)
{
    char name[kPathBufferSize];
    // A path with no name part gives an empty base name; TextPrev finds the last character, so a
    // double-byte final character is removed whole.
    if (!PathNamePart(path, name)) name[0] = '\0';
    PathDropExt(name);
    if (name[0]) *const_cast<char*>(TextPrev(name, name + std::strlen(name))) = '\0';
    SafeCopy(out, size, name);
}

bool AppendMedia(Media* m)
{
    // Moving to the last node before the insert-after keeps new media at the end, in open order.
    ListLast(g_media.media);
    return ListInsertAfterNoCopy(g_media.media, m);
}

void FreeMedia(Media* m)
{
    if (!m) return;
    // Only the transfer object is released here; the Media itself is a pool block and goes with
    // the pool heap or the large-block chain.
    if (m->transfer && g_transferRelease) g_transferRelease(m->transfer);
    m->transfer = nullptr;
}

Media* FindIn(const char* name)
{
    // Names compare ignoring case, so "Data" and "data" are the same media; a null or empty name,
    // or an unstarted system, finds nothing.
    if (!g_media.started || !name || !name[0]) return nullptr;
    for (ListNode* n = g_media.media->first; n; n = n->next) {
        Media* m = static_cast<Media*>(n->element);
        if (lstrcmpiA(m->name, name) == 0) return m;
    }
    return nullptr;
}

// Reads, validates and relocates the descriptor of the volume open as `h`.
int LoadDescriptor(Media* m, HANDLE h)
{
    const uint64_t fileSize = SizeOf(h);
    const uint64_t offset = m->header.descriptorOffset;
    const uint64_t size = m->header.descriptorSize;
    // The order of the tests avoids wrap-around: fileSize - offset is computed only once offset <=
    // fileSize is known. File 1000, offset 900, size 200 is refused because 200 > 100.
    if (size < kvfmt::kMediaDescriptorSize || offset > fileSize || size > fileSize - offset)
        return kMeBadHeader;
    // Two copies are kept: `image`, as read, becomes descriptorImage and is what
    // MediaLoadFileTable later validates file tables against; `block` is relocated and becomes
    // m->descriptor.
    uint8_t* image = BlockFor(size);
    if (!image) return kMeMemory;
    if (!ReadAt(h, offset, image, static_cast<size_t>(size))) {
        PoolFree(image);
        return kMeRead;
    }
    kvfmt::DescriptorCheck sections{};
    if (kvfmt::ValidateDescriptor(image, static_cast<size_t>(size), &sections) != kvfmt::kMediaOk) {
        PoolFree(image);
        return kMeBadHeader;
    }
    uint8_t* block = BlockFor(size);
    if (!block) {
        PoolFree(image);
        return kMeMemory;
    }
    std::memcpy(block, image, static_cast<size_t>(size));
    const int r = RelocateDescriptor(image, block, static_cast<size_t>(size), &sections);
    if (r != kRelocateOk) {
        PoolFree(block);
        PoolFree(image);
        // Both copies are freed on failure; out-of-memory stays distinct, and any other relocation
        // failure counts as a bad header.
        return r == kRelocateNoMemory ? kMeMemory : kMeBadHeader;
    }
    m->descriptor = reinterpret_cast<MdDescriptor*>(block);
    m->descriptorSize = static_cast<size_t>(size);
    m->descriptorImage = image;
    m->sections = sections;
    return 0;
}

// Frees what a partial MediaOpen built and records the error, returning its code; the Media was
// zeroed on allocation, so descriptor fields never set are null and PoolFree skips them.
int OpenFailed(Media* m, const char* name, const char* path, int code)
{
    if (m) {
        PoolFree(m->descriptor);
        PoolFree(const_cast<uint8_t*>(m->descriptorImage));
        PoolFree(m);
    }
    return MediaSetError(name, nullptr, nullptr, path, code);
}

}  // namespace

// ---- Media system ----

int MediaSystemInit(const char* sourceDirectory, MediaLoadLibraryHook load, MediaModuleHandleHook handle)
{
    // A second start, or a missing hook, is refused before any state changes.
    if (g_media.started || !load || !handle) return kMeInternal;
    // Built in a local and copied in, so a failed heap creation leaves the globals untouched.
    MediaSystem s{};
    s.load = load;
    s.handle = handle;
    s.poolHeap = EngHeapCreate(static_cast<unsigned>(kPoolBlockSize), kEngineHeapFlags | kHeapZeroFill);
    if (s.poolHeap < 0) return kMeMemory;
    g_media = s;
    // Must be set before ListCreate and MediaPoolAlloc below, because MediaPoolAlloc returns null
    // while the system is not started.
    g_media.started = true;   // the pool is usable from here on
    g_media.media = ListCreate(-1, g_media.poolHeap);
    g_media.transferBuffer = static_cast<uint8_t*>(MediaPoolAlloc(kMediaTransferBufferSize));
    int result = 0;
    if (!g_media.media) result = kMeMediaList;
    else if (!g_media.transferBuffer) result = kMeMemory;
    if (result == 0) {
        char path[kPathBufferSize];
        HANDLE h = INVALID_HANDLE_VALUE;
        // layout.bin is looked for directly in sourceDirectory (the empty directory when it is
        // null); a path too long to join counts as missing.
        if (PathJoinName(path, sourceDirectory ? sourceDirectory : "", "layout.bin")) h = OpenForReading(path);
        if (h == INVALID_HANDLE_VALUE) {
            result = kMeLayout;
        } else {
            const uint64_t size = SizeOf(h);
            // An empty layout.bin is reported as a read error, not a memory error.
            g_media.layoutFile = size ? BlockFor(size) : nullptr;
            if (size && !g_media.layoutFile) result = kMeMemory;
            else if (!size || !ReadAt(h, 0, g_media.layoutFile, static_cast<size_t>(size)) ||
                     kvfmt::ParseLayout(g_media.layoutFile, static_cast<size_t>(size), &g_media.layout) !=
                         kvfmt::kMediaOk)
                result = kMeRead;
            CloseHandle(h);
        }
    }
    // Any failure tears down what was built through MediaSystemEnd and records layout.bin as the
    // failing file, whichever step failed.
    if (result != 0) {
        MediaSystemEnd();
        return MediaSetError(nullptr, nullptr, nullptr, "layout.bin", result);
    }
    // The error record and the abort flag are cleared only once the start has succeeded.
    std::memset(&g_error, 0, sizeof g_error);
    g_abort = false;
    return 0;
}

void MediaSystemEnd()
{
    if (!g_media.started) return;
    // Each media's transfer is released before the list and the pool go away.
    if (g_media.media)
        for (ListNode* n = g_media.media->first; n; n = n->next) FreeMedia(static_cast<Media*>(n->element));
    PlatformTableReset();
    ListDestroy(g_media.media);
    // Large blocks still chained are freed from global memory; every other allocation goes with
    // the pool heap destroyed next.
    while (g_media.large) {
        LargeBlock* next = g_media.large->next;
        EngHeapFree(kHeapGlobalMemory, g_media.large);
        g_media.large = next;
    }
    EngHeapDestroy(g_media.poolHeap);
    // The hooks are cleared as well, so a later start begins with no status callback, context or
    // owner window.
    g_media = MediaSystem{};
    g_hooks = MediaHooks{};
    g_currentMedia[0] = g_currentComponent[0] = '\0';
    g_abort = false;
}

bool MediaSystemStarted() { return g_media.started; }

// Null before start, so no caller reads a layout that was never parsed.
const kvfmt::LayoutMap* MediaLayoutMap() { return g_media.started ? &g_media.layout : nullptr; }

void* MediaPoolAlloc(size_t size)
{
    if (!g_media.started) return nullptr;
    // Size 0 is raised to 1 so a real block comes back. A request above kPoolBlockSize gets a
    // LargeBlock header in global memory, pushed at the head of the chain, and the caller receives
    // the bytes just after it: 70000 bytes allocates 70016 and returns the base + 16.
    if (size == 0) size = 1;
    if (size <= kPoolBlockSize) return EngHeapAlloc(g_media.poolHeap, size);
    if (size > SIZE_MAX - sizeof(LargeBlock)) return nullptr;
    LargeBlock* b = static_cast<LargeBlock*>(EngHeapAlloc(kHeapGlobalMemory, size + sizeof(LargeBlock)));
    if (!b) return nullptr;
    b->prev = nullptr;
    b->next = g_media.large;
    if (b->next) b->next->prev = b;
    g_media.large = b;
    return b + 1;
}

char* MediaPoolString(const char* text)
{
    // A null text is copied as an empty string; the result is null only when the pool cannot
    // allocate.
    if (!text) text = "";
    const size_t n = std::strlen(text);
    char* copy = static_cast<char*>(MediaPoolAlloc(n + 1));
    if (copy) std::memcpy(copy, text, n + 1);
    return copy;
}

// Allocated at start with kMediaTransferBufferSize bytes; null when the system is not started.
uint8_t* MediaTransferBuffer() { return g_media.transferBuffer; }

int MediaLoadLibrary(const char* path, HMODULE* module)
{
    HMODULE m = nullptr;
    if (g_media.started && path && path[0]) {
        // A module that is already loaded is used before a new load is asked for; on failure
        // *module is null and the error is filed under the current media and component.
        m = g_media.handle(path);
        if (!m) m = g_media.load(path);
    }
    if (module) *module = m;
    if (!m) return MediaSetError(g_currentMedia, g_currentComponent, nullptr, path, kMeLibrary);
    return 0;
}

// ---- Media ----

int MediaOpen(const char* name, const char* firstVolumePath)
{
    // The checks run in this order: not started, missing argument, then a name already open
    // (ignoring case); each is recorded with the given name and path.
    if (!g_media.started) return MediaSetError(name, nullptr, nullptr, firstVolumePath, kMeInternal);
    if (!name || !name[0] || !firstVolumePath || !firstVolumePath[0])
        return MediaSetError(name, nullptr, nullptr, firstVolumePath, kMeArgument);
    if (FindIn(name)) return MediaSetError(name, nullptr, nullptr, firstVolumePath, kMeAlreadyOpen);

    Media* m = static_cast<Media*>(MediaPoolAlloc(sizeof(Media)));
    if (!m) return MediaSetError(name, nullptr, nullptr, firstVolumePath, kMeMemory);
    // Zeroed at once so that OpenFailed can free the descriptor pointers whether or not they were
    // ever set.
    std::memset(m, 0, sizeof *m);
    SafeCopy(m->name, sizeof m->name, name);
    SafeCopy(m->volumePath, sizeof m->volumePath, firstVolumePath);
    BaseNameOf(firstVolumePath, m->baseName, sizeof m->baseName);
    m->volumeNumber = 1;

    HANDLE h = OpenForReading(m->volumePath);
    if (h == INVALID_HANDLE_VALUE) {
        // Not beside the setup: the layout may place it in a subfolder.
        unsigned disk = 0;
        const char* subfolder = nullptr;
        if (kvfmt::LayoutFindVolume(g_media.layout, firstVolumePath, &disk, &subfolder) != kvfmt::kMediaOk)
            return OpenFailed(m, name, firstVolumePath, kMeLayout);
        char dir[kPathBufferSize], file[kPathBufferSize], path[kPathBufferSize];
        PathDirPart(firstVolumePath, dir);
        PathNamePart(firstVolumePath, file);
        if (subfolder[0] && !PathAppendName(dir, subfolder)) return OpenFailed(m, name, firstVolumePath, kMeNotFound);
        if (!(dir[0] ? PathJoinName(path, dir, file) : SafeCopy(path, sizeof path, file) > 0))
            return OpenFailed(m, name, firstVolumePath, kMeNotFound);
        SafeCopy(m->volumePath, sizeof m->volumePath, path);
        h = OpenForReading(m->volumePath);
        if (h == INVALID_HANDLE_VALUE) return OpenFailed(m, name, m->volumePath, kMeNotFound);
    }
    // Header first, then the descriptor whose place the header gives; the handle is closed
    // whatever the result.
    int result = ReadHeader(h, &m->header);
    if (result == 0) result = LoadDescriptor(m, h);
    CloseHandle(h);
    if (result != 0) return OpenFailed(m, name, m->volumePath, result);

    // The descriptor's name is pointed at a pool copy of the name the media was opened under.
    char* ownName = MediaPoolString(name);
    if (!ownName) return OpenFailed(m, name, m->volumePath, kMeMemory);
    m->descriptor->name.set(ownName);
    if (!AppendMedia(m)) {
        // OpenFailed frees only the descriptor, its image and the Media, so the name copy is freed
        // here.
        PoolFree(ownName);
        return OpenFailed(m, name, m->volumePath, kMeMediaList);
    }
    return 0;
}

Media* MediaFind(const char* name) { return FindIn(name); }

Media* MediaAt(unsigned index)
{
    // Walks the list counting from 0; an index past the end gives null.
    if (!g_media.started || index > 0x7FFFFFFFu) return nullptr;
    unsigned i = 0;
    for (ListNode* n = g_media.media->first; n; n = n->next, ++i)
        if (i == index) return static_cast<Media*>(n->element);
    return nullptr;
}

bool MediaAppend(Media* media)
{
    // For a media built elsewhere; refused when the system is not started, the media is unnamed,
    // or a media of that name (ignoring case) is already open.
    if (!g_media.started || !media || !media->name[0] || FindIn(media->name)) return false;
    return AppendMedia(media);
}

int MediaReadCurrentHeader(Media* media)
{
    if (!media) return kMeInternal;
    HANDLE h = OpenForReading(media->volumePath);
    if (h == INVALID_HANDLE_VALUE) return MediaSetError(media->name, nullptr, nullptr, media->volumePath, kMeRead);
    kvfmt::VolumeHeader header{};
    const int result = ReadHeader(h, &header);
    CloseHandle(h);
    if (result != 0) return MediaSetError(media->name, nullptr, nullptr, media->volumePath, result);
    // The header is replaced only when the new one parses, so a failure leaves the old header in
    // place.
    media->header = header;
    return 0;
}

int MediaLoadFileTable(Media* media)
{
    if (!media || !media->descriptor) return MediaSetError(nullptr, nullptr, nullptr, nullptr, kMeInternal);
    // Loads once: a media that already has a table returns 0 at once. A descriptor-only media, or
    // one without its raw descriptor image, cannot load a table.
    if (media->fileTable) return 0;
    if (media->descriptorOnly || !media->descriptorImage)
        return MediaSetError(media->name, nullptr, nullptr, nullptr, kMeDescriptorOnly);

    // The stored position is relative to kFileTableBase; both are added in 64 bits so the sum
    // cannot wrap before the bounds check.
    const uint64_t position = uint64_t{media->descriptor->fileTablePosition} + kvfmt::kFileTableBase;
    const uint64_t size = media->descriptor->fileTableSize;
    HANDLE h = OpenForReading(media->volumePath);
    if (h == INVALID_HANDLE_VALUE) return MediaSetError(media->name, nullptr, nullptr, media->volumePath, kMeRead);
    const uint64_t fileSize = SizeOf(h);
    if (position > fileSize || size > fileSize - position) {
        CloseHandle(h);
        return MediaSetError(media->name, nullptr, nullptr, media->volumePath, kMeRead);
    }
    uint8_t* image = BlockFor(size);
    if (!image) {
        CloseHandle(h);
        return MediaSetError(media->name, nullptr, nullptr, media->volumePath, kMeMemory);
    }
    const bool read = ReadAt(h, position, image, static_cast<size_t>(size));
    CloseHandle(h);
    // Names that would leave their destination are refused here, with the
    // rest of the table, before anything uses them.
    if (!read || kvfmt::ValidateFileTable(media->descriptorImage, media->descriptorSize, image,
                                          static_cast<size_t>(size), media->header.flags) != kvfmt::kMediaOk) {
        PoolFree(image);
        return MediaSetError(media->name, nullptr, nullptr, media->volumePath, kMeRead);
    }
    // As with the descriptor, the table is validated on the raw image, copied, and the copy
    // relocated; the raw image is freed right after relocation.
    uint8_t* table = BlockFor(size);
    if (!table) {
        PoolFree(image);
        return MediaSetError(media->name, nullptr, nullptr, media->volumePath, kMeMemory);
    }
    std::memcpy(table, image, static_cast<size_t>(size));
    const int r = RelocateFileTable(media->descriptorImage, reinterpret_cast<uint8_t*>(media->descriptor), image,
                                    table, static_cast<size_t>(size));
    PoolFree(image);
    if (r != kRelocateOk) {
        PoolFree(table);
        const int code = r == kRelocateNoMemory ? kMeMemory : kMeRead;
        return MediaSetError(media->name, nullptr, nullptr, media->volumePath, code);
    }
    // The relocated table is recorded on the media and the descriptor, and the descriptor is
    // flagged as having it loaded.
    media->fileTable = table;
    media->fileTableSize = static_cast<size_t>(size);
    media->descriptor->fileTable.set(table);
    media->descriptor->flags |= kvfmt::kMdFlagFileTableLoaded;
    return 0;
}

// ---- Record lookups ----

namespace {

// Hashes the name to one bucket and walks its chain, comparing case-sensitively; returns the
// record of the first exact match, or null.
void* FindInHash(const Addr32<MdHashNode>* buckets, const char* name)
{
    if (!name) return nullptr;
    for (const MdHashNode* n = buckets[kvfmt::MediaNameBucket(name)].get(); n; n = n->next.get())
        if (n->name && std::strcmp(n->name.get(), name) == 0) return n->record.get();
    return nullptr;
}

bool FileTableReady(const Media* media) { return media && media->descriptor && media->fileTable; }

}  // namespace

MdComponent* MediaFindComponent(const Media* media, const char* name)
{
    if (!media || !media->descriptor) return nullptr;
    return static_cast<MdComponent*>(FindInHash(media->descriptor->componentHash, name));
}

MdFileGroup* MediaFindGroup(const Media* media, const char* name)
{
    if (!media || !media->descriptor) return nullptr;
    return static_cast<MdFileGroup*>(FindInHash(media->descriptor->groupHash, name));
}

MdFileEntry* MediaFileEntry(const Media* media, uint32_t index)
{
    // Null until the file table is loaded, or when the index is out of range.
    if (!FileTableReady(media) || index >= media->descriptor->fileCount) return nullptr;
    return media->descriptor->files.get()[index].get();
}

const char* MediaDirectoryName(const Media* media, unsigned index)
{
    // Gives "" rather than null when the table is not loaded or the index is out of range, so the
    // result can be used as text directly; MediaSourceName does the same.
    if (!FileTableReady(media) || index >= media->descriptor->dirCount) return "";
    return media->descriptor->dirs.get()[index].get();
}

const char* MediaSourceName(const Media* media, unsigned index)
{
    if (!FileTableReady(media) || index >= media->descriptor->sourceCount) return "";
    return media->descriptor->sources.get()[index].get();
}

const char* ComponentText(const MdComponent* component, int selector)
{
    if (!component) return "";
    // Only selectors listed in kCoTextSelectors are read from props; any other selector, or an
    // unset text address, gives "".
    for (unsigned k : kvfmt::kCoTextSelectors) {
        if (static_cast<int>(k) != selector) continue;
        const TextAddr text{component->props[k]};
        return text ? text.get() : "";
    }
    return "";
}

// ---- Abort, error record, hooks, current names ----

void MediaAbortRequest() { g_abort = true; }
bool MediaAbortRequested() { return g_abort; }
void MediaAbortClear() { g_abort = false; }

int MediaSetError(const char* media, const char* component, const char* group, const char* file, int code)
{
    // Null names are stored as empty; the code is returned so a failing path can return
    // MediaSetError(...) directly.
    SafeCopy(g_error.media, sizeof g_error.media, media ? media : "");
    SafeCopy(g_error.component, sizeof g_error.component, component ? component : "");
    SafeCopy(g_error.group, sizeof g_error.group, group ? group : "");
    SafeCopy(g_error.file, sizeof g_error.file, file ? file : "");
    g_error.code = code;
    return code;
}

const MediaErrorInfo& MediaLastError() { return g_error; }

int MediaSetHook(int kind, uintptr_t value)
{
    // Kinds 1, 2, 4 and 64 need a started system; 16 and 32 can be set at any time; any other kind
    // gives kMeBadSelector.
    switch (kind) {
    case 1:
    case 2:
    case 4:
        // These belong to the transfer status, which lives with the media system.
        if (!g_media.started) return kMeInternal;
        if (kind == 1) g_hooks.status = reinterpret_cast<MediaStatusCallback>(value);
        else if (kind == 2) g_hooks.statusUser = value;
        else g_hooks.kind4 = value;
        return 0;
    case 16:
        g_hooks.readOnlyQuery = reinterpret_cast<MediaReadOnlyQuery>(value);
        return 0;
    case 32:
        g_hooks.freeSpaceQuery = reinterpret_cast<MediaFreeSpaceQuery>(value);
        return 0;
    case 64: {
        if (!g_media.started) return kMeInternal;
        ScriptContext* context = reinterpret_cast<ScriptContext*>(value);
        g_hooks.context = context;
        // The owner window is copied from the context when the hook is set; a null context clears
        // both.
        g_hooks.owner = context ? context->mainWindow : nullptr;
        return 0;
    }
    default:
        return kMeBadSelector;
    }
}

const MediaHooks& MediaHooksGet() { return g_hooks; }

void MediaSetCurrent(const char* media, const char* component)
{
    SafeCopy(g_currentMedia, sizeof g_currentMedia, media ? media : "");
    SafeCopy(g_currentComponent, sizeof g_currentComponent, component ? component : "");
}

const char* TransferCurrentMedia() { return g_currentMedia; }
const char* TransferCurrentComponent() { return g_currentComponent; }

// ---- Sections and transfer results ----

int MediaSection(const char* media, int kind, void** section)
{
    if (section) *section = nullptr;
    Media* m = FindIn(media);
    if (!m) return MediaSetError(media, nullptr, nullptr, nullptr, kMeNoMedia);
    if (kind < 1 || kind > 4) return MediaSetError(media, nullptr, nullptr, nullptr, kMeBadSelector);
    // Kinds 1 to 4 pick the text substitution, setup types, shortcuts and registry sections in
    // that order (kind 3 gives shortcuts). A descriptor-only media, or a null out pointer,
    // succeeds with nothing returned.
    if (m->descriptorOnly || !m->descriptor || !section) return 0;
    const MdDescriptor* d = m->descriptor;
    const Addr32<uint8_t> addresses[] = {d->textSubst, d->setupTypes, d->shortcuts, d->registry};
    *section = addresses[kind - 1].get();
    return 0;
}

MediaTransferRelease MediaSetTransferRelease(MediaTransferRelease release)
{
    // The previous release function is returned so that a caller can restore it.
    const MediaTransferRelease previous = g_transferRelease;
    g_transferRelease = release;
    return previous;
}

int FileGroupWasTransferred(const Media* media, const char* group)
{
    // 0 when the media has no transfer object, or when the media or group is null.
    if (!media || !media->transfer || !group) return 0;
    return TransferGroupWasTransferred(media->transfer, group);
}

int MediaWasTransferred(const char* media)
{
    const Media* m = FindIn(media);
    return m && m->transferred ? 1 : 0;
}

const MdTextSubstSection* MediaTextTable(const Media* media)
{
    // Null for a descriptor-only media, which MediaSection also treats as having no sections.
    if (!media || !media->descriptor || media->descriptorOnly) return nullptr;
    return reinterpret_cast<const MdTextSubstSection*>(media->descriptor->textSubst.get());
}
