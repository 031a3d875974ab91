// The media and component database: cabinet sets opened as named media, their
// relocated descriptors and file tables, the layout of volumes on disks, the
// platform table, volume location and the error record every media operation
// fills.
//
// Descriptors and file tables are read in one piece into blocks of the engine
// heap (all below 4 GiB) and relocated in place: every 32-bit offset becomes
// the 32-bit address of what it names.  The packed records below overlay
// those blocks; Addr32 reads such an address as a pointer.  Component
// selection lives in component_select.h, text substitution in config/text_subst.h,
// the transfer in transfer.h.
#pragma once
#include <windows.h>
#include <cstddef>
#include <cstdint>
#include "formats/media_format.h"

struct ScriptContext;
struct EngineList;

// A 32-bit address inside a relocated block (0: none).
template <class T>
struct Addr32 {
    uint32_t raw;
    T* get() const { return reinterpret_cast<T*>(static_cast<uintptr_t>(raw)); }
    void set(const T* p) { raw = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }
    explicit operator bool() const { return raw != 0; }
};
using TextAddr = Addr32<char>;

#pragma pack(push, 1)
struct MdHashNode {
    TextAddr name;
    Addr32<void> record;
    Addr32<MdHashNode> next;
};

struct MdFileGroup {
    TextAddr name;
    uint32_t expandedSize;
    uint32_t storedSize;
    uint32_t reserved12;
    uint32_t flags;          // 0x4: shared files (counted, may be in use)
    uint32_t selfRegister;   // nonzero: files register themselves
    uint32_t mayBeInUse;     // nonzero: test each target for use first
    uint32_t useLibrary;     // nonzero: decompressed through the compression library
    TextAddr platform;       // hex code text
    TextAddr languages;      // hex codes separated by ";"
    TextAddr library;        // group-specific compression library ("" default)
    TextAddr text1, text2, text3;
    uint8_t reserved56[20];
    int32_t firstFile;       // -1: no files
    int32_t lastFile;        // inclusive
    uint32_t volume;         // volume holding the first file
    TextAddr sourceFolder;   // plain media
};

struct MdNameList {
    uint16_t count;
    Addr32<TextAddr> names;
};

struct MdComponent {
    TextAddr name;               // "parent\child" for a subcomponent
    uint32_t fallback;
    uint16_t flags;              // kComponentLocked
    uint16_t reserved10;
    uint32_t props[19];          // selector k; text selectors hold a TextAddr
    uint8_t reserved88[24];
    MdNameList groups;
    MdNameList required;
    MdNameList subs;
    MdNameList dependents;
    Addr32<MdComponent> next;
    uint16_t reserved140;
};

struct MdDescriptor {
    TextAddr name;
    uint32_t flags;              // kfmt::kMdFlagFileTableLoaded / kMdFlagDescriptorOnly
    Addr32<MdComponent> components;
    uint32_t fileTablePosition;  // counted from byte 512 of the volume
    Addr32<uint8_t> fileTable;   // run time
    uint32_t reserved20;
    uint32_t fileTableSize;
    uint16_t dirCount;
    Addr32<TextAddr> dirs;
    uint16_t sourceCount;
    Addr32<TextAddr> sources;
    uint32_t fileCount;
    Addr32<Addr32<struct MdFileEntry>> files;
    uint16_t extraCount;
    Addr32<uint32_t> extra;
    uint8_t selectorData[8];
    Addr32<MdHashNode> groupHash[71];
    Addr32<MdHashNode> componentHash[71];
    Addr32<uint8_t> setupTypes;  // sections: addresses inside the descriptor (0 when unusable)
    Addr32<uint8_t> textSubst;
    Addr32<uint8_t> shortcuts;
    Addr32<uint8_t> registry;
};

struct MdFileEntry {
    TextAddr name;
    uint16_t dirIndex;
    uint16_t sourceIndex;
    uint16_t flags;              // kfmt::kFileSplit / kFileScrambled / kFileCompressed / kFileDirectory
    uint32_t expandedSize;
    uint32_t storedSize;
    uint32_t attributes;
    uint32_t dosDate;
    uint32_t dosTime;
    uint32_t versionHigh;
    uint32_t versionLow;
    uint32_t dataOffset;
};

struct MdSetupTypeSection {
    uint32_t count;
    Addr32<Addr32<struct MdSetupType>> slots;   // a slot of 0 is empty
};
struct MdSetupType {
    TextAddr name;
    TextAddr displayKey;
    TextAddr descriptionKey;
    uint32_t componentCount;
    Addr32<TextAddr> components;                // an element of 0 is skipped
};

struct MdTextSubstEntry {
    TextAddr name;               // with its angle brackets
    uint32_t type;               // 1 registry, 2 environment, 3 text, 4 built-in
    TextAddr value;
};
struct MdTextSubstSection {
    uint32_t reserved;
    Addr32<MdHashNode> buckets[71];             // nodes' records are MdTextSubstEntry
};
#pragma pack(pop)

static_assert(sizeof(MdFileGroup) == kvfmt::kFileGroupSize, "file group layout");
static_assert(sizeof(MdComponent) == kvfmt::kComponentSize, "component layout");
static_assert(sizeof(MdDescriptor) == kvfmt::kMediaDescriptorSize, "descriptor layout");
static_assert(sizeof(MdFileEntry) == kvfmt::kFileEntrySize, "file entry layout");
static_assert(sizeof(MdSetupType) == kvfmt::kSetupTypeRecordSize, "setup type layout");
static_assert(sizeof(MdTextSubstSection) == kvfmt::kTextSubstSectionSize, "text table layout");
// Every field sits where the on-disk layout in formats/ puts it, so the
// engine reads relocated blocks through these structures and kvmedia
// writes them through the offsets, and neither can drift.
static_assert(offsetof(MdHashNode, name) == kvfmt::kHnName, "MdHashNode::name");
static_assert(offsetof(MdHashNode, record) == kvfmt::kHnRecord, "MdHashNode::record");
static_assert(offsetof(MdHashNode, next) == kvfmt::kHnNext, "MdHashNode::next");
static_assert(offsetof(MdFileGroup, name) == kvfmt::kFgName, "MdFileGroup::name");
static_assert(offsetof(MdFileGroup, expandedSize) == kvfmt::kFgExpandedSize, "MdFileGroup::expandedSize");
static_assert(offsetof(MdFileGroup, storedSize) == kvfmt::kFgStoredSize, "MdFileGroup::storedSize");
static_assert(offsetof(MdFileGroup, flags) == kvfmt::kFgFlags, "MdFileGroup::flags");
static_assert(offsetof(MdFileGroup, selfRegister) == kvfmt::kFgSelfRegister, "MdFileGroup::selfRegister");
static_assert(offsetof(MdFileGroup, mayBeInUse) == kvfmt::kFgMayBeInUse, "MdFileGroup::mayBeInUse");
static_assert(offsetof(MdFileGroup, useLibrary) == kvfmt::kFgUseLibrary, "MdFileGroup::useLibrary");
static_assert(offsetof(MdFileGroup, platform) == kvfmt::kFgPlatform, "MdFileGroup::platform");
static_assert(offsetof(MdFileGroup, languages) == kvfmt::kFgLanguages, "MdFileGroup::languages");
static_assert(offsetof(MdFileGroup, library) == kvfmt::kFgLibrary, "MdFileGroup::library");
static_assert(offsetof(MdFileGroup, text1) == kvfmt::kFgText1, "MdFileGroup::text1");
static_assert(offsetof(MdFileGroup, text2) == kvfmt::kFgText2, "MdFileGroup::text2");
static_assert(offsetof(MdFileGroup, text3) == kvfmt::kFgText3, "MdFileGroup::text3");
static_assert(offsetof(MdFileGroup, firstFile) == kvfmt::kFgFirstFile, "MdFileGroup::firstFile");
static_assert(offsetof(MdFileGroup, lastFile) == kvfmt::kFgLastFile, "MdFileGroup::lastFile");
static_assert(offsetof(MdFileGroup, volume) == kvfmt::kFgVolume, "MdFileGroup::volume");
static_assert(offsetof(MdFileGroup, sourceFolder) == kvfmt::kFgSourceFolder, "MdFileGroup::sourceFolder");
static_assert(offsetof(MdComponent, name) == kvfmt::kCoName, "MdComponent::name");
static_assert(offsetof(MdComponent, fallback) == kvfmt::kCoFallback, "MdComponent::fallback");
static_assert(offsetof(MdComponent, flags) == kvfmt::kCoFlags, "MdComponent::flags");
static_assert(offsetof(MdComponent, props) == kvfmt::kCoSelectors, "MdComponent::props");
static_assert(offsetof(MdComponent, groups) == kvfmt::kCoGroupCount, "MdComponent::groups");
static_assert(offsetof(MdComponent, required) == kvfmt::kCoRequiredCount, "MdComponent::required");
static_assert(offsetof(MdComponent, subs) == kvfmt::kCoSubCount, "MdComponent::subs");
static_assert(offsetof(MdComponent, dependents) == kvfmt::kCoDependentCount, "MdComponent::dependents");
static_assert(offsetof(MdComponent, next) == kvfmt::kCoNext, "MdComponent::next");
static_assert(offsetof(MdDescriptor, name) == kvfmt::kMdName, "MdDescriptor::name");
static_assert(offsetof(MdDescriptor, flags) == kvfmt::kMdFlags, "MdDescriptor::flags");
static_assert(offsetof(MdDescriptor, components) == kvfmt::kMdComponentList, "MdDescriptor::components");
static_assert(offsetof(MdDescriptor, fileTablePosition) == kvfmt::kMdFileTablePosition, "MdDescriptor::fileTablePosition");
static_assert(offsetof(MdDescriptor, fileTable) == kvfmt::kMdFileTableAddress, "MdDescriptor::fileTable");
static_assert(offsetof(MdDescriptor, fileTableSize) == kvfmt::kMdFileTableSize, "MdDescriptor::fileTableSize");
static_assert(offsetof(MdDescriptor, dirCount) == kvfmt::kMdDirCount, "MdDescriptor::dirCount");
static_assert(offsetof(MdDescriptor, dirs) == kvfmt::kMdDirArray, "MdDescriptor::dirs");
static_assert(offsetof(MdDescriptor, sourceCount) == kvfmt::kMdSourceCount, "MdDescriptor::sourceCount");
static_assert(offsetof(MdDescriptor, sources) == kvfmt::kMdSourceArray, "MdDescriptor::sources");
static_assert(offsetof(MdDescriptor, fileCount) == kvfmt::kMdFileCount, "MdDescriptor::fileCount");
static_assert(offsetof(MdDescriptor, files) == kvfmt::kMdFileArray, "MdDescriptor::files");
static_assert(offsetof(MdDescriptor, extraCount) == kvfmt::kMdExtraCount, "MdDescriptor::extraCount");
static_assert(offsetof(MdDescriptor, extra) == kvfmt::kMdExtraList, "MdDescriptor::extra");
static_assert(offsetof(MdDescriptor, selectorData) == kvfmt::kMdSelectorData, "MdDescriptor::selectorData");
static_assert(offsetof(MdDescriptor, groupHash) == kvfmt::kMdGroupHash, "MdDescriptor::groupHash");
static_assert(offsetof(MdDescriptor, componentHash) == kvfmt::kMdComponentHash, "MdDescriptor::componentHash");
static_assert(offsetof(MdDescriptor, setupTypes) == kvfmt::kMdSetupTypes, "MdDescriptor::setupTypes");
static_assert(offsetof(MdDescriptor, textSubst) == kvfmt::kMdTextSubst, "MdDescriptor::textSubst");
static_assert(offsetof(MdDescriptor, shortcuts) == kvfmt::kMdShortcuts, "MdDescriptor::shortcuts");
static_assert(offsetof(MdDescriptor, registry) == kvfmt::kMdRegistry, "MdDescriptor::registry");
static_assert(offsetof(MdFileEntry, name) == kvfmt::kFeFileName, "MdFileEntry::name");
static_assert(offsetof(MdFileEntry, dirIndex) == kvfmt::kFeDirIndex, "MdFileEntry::dirIndex");
static_assert(offsetof(MdFileEntry, sourceIndex) == kvfmt::kFeSourceIndex, "MdFileEntry::sourceIndex");
static_assert(offsetof(MdFileEntry, flags) == kvfmt::kFeEntryFlags, "MdFileEntry::flags");
static_assert(offsetof(MdFileEntry, expandedSize) == kvfmt::kFeExpandedSize, "MdFileEntry::expandedSize");
static_assert(offsetof(MdFileEntry, storedSize) == kvfmt::kFeStoredSize, "MdFileEntry::storedSize");
static_assert(offsetof(MdFileEntry, attributes) == kvfmt::kFeAttributes, "MdFileEntry::attributes");
static_assert(offsetof(MdFileEntry, dosDate) == kvfmt::kFeDosDate, "MdFileEntry::dosDate");
static_assert(offsetof(MdFileEntry, dosTime) == kvfmt::kFeDosTime, "MdFileEntry::dosTime");
static_assert(offsetof(MdFileEntry, versionHigh) == kvfmt::kFeVersionHigh, "MdFileEntry::versionHigh");
static_assert(offsetof(MdFileEntry, versionLow) == kvfmt::kFeVersionLow, "MdFileEntry::versionLow");
static_assert(offsetof(MdFileEntry, dataOffset) == kvfmt::kFeDataOffset, "MdFileEntry::dataOffset");
static_assert(offsetof(MdSetupTypeSection, count) == kvfmt::kStCount, "MdSetupTypeSection::count");
static_assert(offsetof(MdSetupTypeSection, slots) == kvfmt::kStSlots, "MdSetupTypeSection::slots");
static_assert(offsetof(MdSetupType, name) == kvfmt::kSrName, "MdSetupType::name");
static_assert(offsetof(MdSetupType, displayKey) == kvfmt::kSrDisplay, "MdSetupType::displayKey");
static_assert(offsetof(MdSetupType, descriptionKey) == kvfmt::kSrDescription, "MdSetupType::descriptionKey");
static_assert(offsetof(MdSetupType, componentCount) == kvfmt::kSrComponentCount, "MdSetupType::componentCount");
static_assert(offsetof(MdSetupType, components) == kvfmt::kSrComponentArray, "MdSetupType::components");
static_assert(offsetof(MdTextSubstEntry, name) == kvfmt::kTeName, "MdTextSubstEntry::name");
static_assert(offsetof(MdTextSubstEntry, type) == kvfmt::kTeType, "MdTextSubstEntry::type");
static_assert(offsetof(MdTextSubstEntry, value) == kvfmt::kTeValue, "MdTextSubstEntry::value");
static_assert(offsetof(MdTextSubstSection, buckets) == kvfmt::kTsBuckets, "MdTextSubstSection::buckets");
static_assert(sizeof(MdHashNode) == kvfmt::kHashNodeSize, "hash node layout");
static_assert(sizeof(MdSetupTypeSection) == kvfmt::kSetupTypeSectionSize, "setup type section layout");
static_assert(sizeof(MdTextSubstEntry) == kvfmt::kTextSubstEntrySize, "text entry layout");

constexpr uint16_t kComponentLocked = 0x4;

// Component selectors with a fixed meaning.
enum ComponentSelector : int {
    kSelDisplayName = 0,
    kSelDescription = 1,
    kSelVisible = 2,
    kSelUpdateRules = 3,
    kSelDestination = 4,
    kSelSelected = 8,
    kSelSize = 10,
    kSelStatusText = 15,
    kSelIcon = 16,            // the component view's icon: a cell of its strip, as decimal text
    kSelExtraList = 50,
    kSelSelectorData = 51,
};

// Media error codes: the one list lives with the media formats.
using kvfmt::MediaError;
using enum kvfmt::MediaError;

struct PlatformFilterEntry {
    uint64_t code;
    int excluded;
};
struct LanguageFilterEntry {
    uint32_t code;
    int excluded;
};
constexpr unsigned kFilterMaxEntries = 261;

struct TransferMediaState;   // owned by the transfer (transfer.cpp)

// One open media.
struct Media {
    char name[MAX_PATH];
    kvfmt::VolumeHeader header;       // of the current volume
    MdDescriptor* descriptor;         // owned (engine heap), relocated
    size_t descriptorSize;
    uint8_t* fileTable;               // owned, relocated; null until loaded
    size_t fileTableSize;
    bool descriptorOnly;              // built in memory by ComponentAdd
    kvfmt::DescriptorCheck sections;  // which sections may be used
    char volumePath[MAX_PATH];        // current volume
    char baseName[MAX_PATH];          // "data" for data1.cab
    unsigned volumeNumber;            // from 1
    PlatformFilterEntry platform[kFilterMaxEntries];
    unsigned platformCount;
    int platformDefault;              // nonzero excludes
    LanguageFilterEntry language[kFilterMaxEntries];
    unsigned languageCount;
    int languageDefault;
    TransferMediaState* transfer;     // transfer lists and per-file state (null until a transfer)
    bool transferred;                 // a transfer of this media ended without error
    bool libraryInUse;                // the compression library is set up for this media
    const uint8_t* descriptorImage;   // the descriptor as read, before relocation (null for
                                      // descriptor-only media); the file table is checked against it
};

// Loads a library by path / gets the handle of a loaded one (the library
// registry at start).
using MediaLoadLibraryHook = HMODULE (*)(const char* path);
using MediaModuleHandleHook = HMODULE (*)(const char* path);

// The transfer status callback set through MediaSetHook(1): (user value,
// target path, expanded size, 0, file done, 0); 0 stops the transfer.
using MediaStatusCallback = int(WINAPI*)(uintptr_t user, const char* target, uint32_t size, uint32_t reserved1,
                                          uint32_t done, uint32_t reserved2);
// The read-only query (kind 16): (owner, target, answer in/out, asked out, context).
using MediaReadOnlyQuery = int (*)(HWND owner, const char* target, int* answer, int* asked, ScriptContext* context);
// The free-space query (kind 32): (owner, target, answer in/out, size, context).
using MediaFreeSpaceQuery = int (*)(HWND owner, const char* target, int* answer, uint32_t size,
                                    ScriptContext* context);

// MediaSetHook kinds.
constexpr int kMediaHookStatus = 1;
constexpr int kMediaHookStatusUser = 2;
constexpr int kMediaHookReadOnlyQuery = 16;
constexpr int kMediaHookFreeSpaceQuery = 32;
constexpr int kMediaHookContext = 64;

struct MediaHooks {
    MediaStatusCallback status;       // kind 1
    uintptr_t statusUser;             // kind 2
    uintptr_t kind4;                  // kind 4 (kept, unused)
    MediaReadOnlyQuery readOnlyQuery; // kind 16
    MediaFreeSpaceQuery freeSpaceQuery;  // kind 32
    ScriptContext* context;           // kind 64
    HWND owner;                       // the context's main window
};

// Texts of up to 260 characters each.
struct MediaErrorInfo {
    char media[MAX_PATH + 1];
    char component[MAX_PATH + 1];
    char group[MAX_PATH + 1];
    char file[MAX_PATH + 1];
    int code;
};

constexpr size_t kMediaTransferBufferSize = 32000;

// ---- Media system ----

// Starts the media system: pool, media list, transfer buffer, hooks, and
// "layout.bin" read from `sourceDirectory`.  -500 when started already or a
// hook is missing; -136; -104/-113 for layout.bin.
int MediaSystemInit(const char* sourceDirectory, MediaLoadLibraryHook load, MediaModuleHandleHook handle);
// Frees every media, the layout, the buffer and the pool.
void MediaSystemEnd();
bool MediaSystemStarted();
// Reads "os.dat" (the platform table): 0, -8 unreadable, -11 no data section, -9 memory.
int MediaPlatformTableLoad(const char* path);

int MediaOpen(const char* name, const char* firstVolumePath);
Media* MediaFind(const char* name);       // case-insensitive; null for "" or unknown
// The open media in list order (for iteration): index from 0; null past the end.
Media* MediaAt(unsigned index);
// Appends a media record made by the caller (descriptor-only media); false on failure.
bool MediaAppend(Media* media);
int MediaLoadFileTable(Media* media);
// Turns `*path` into volume `number` of `media` (base name, number, ".cab" in
// the directory of the current volume); -621 when it cannot be built.
int MediaVolumeName(const Media* media, unsigned number, char* out, size_t size);
// Locates volume `number` of `media` (layout disk and subfolder, then the
// "DISK%d" sibling rule); on success the current volume path is set and
// `*disk` holds its disk.  -104 when the layout lists no such volume (disk
// unchanged); -112 when the file is not found (`*disk` names the layout's disk).
int MediaLocateVolume(Media* media, unsigned number, unsigned* disk);
// The layout disk of a volume file (by its file-name part); -104 when not listed.
int MediaLayoutDisk(const char* volumePath, unsigned* disk);
unsigned MediaLayoutDiskCount();
// The layout read from "layout.bin" at start; null before start.
const kvfmt::LayoutMap* MediaLayoutMap();

// Records lookups (media with a loaded descriptor; file-level ones need the file table).
MdComponent* MediaFindComponent(const Media* media, const char* name);   // case-sensitive
// The media's text substitution table (null when it has none).
const MdTextSubstSection* MediaTextTable(const Media* media);
MdFileGroup* MediaFindGroup(const Media* media, const char* name);       // case-sensitive
MdFileEntry* MediaFileEntry(const Media* media, uint32_t index);          // null out of range
const char* MediaDirectoryName(const Media* media, unsigned index);      // "" out of range
const char* MediaSourceName(const Media* media, unsigned index);         // "" out of range
// The text of a component's text selector ("" when unset).
const char* ComponentText(const MdComponent* component, int selector);

// Memory for records and strings added at run time (below 4 GiB).
void* MediaPoolAlloc(size_t size);
char* MediaPoolString(const char* text);
uint8_t* MediaTransferBuffer();           // kMediaTransferBufferSize bytes
int MediaLoadLibrary(const char* path, HMODULE* module);  // through the hooks; -900 on failure

// ---- Abort, error record, hooks, current names ----

void MediaAbortRequest();
bool MediaAbortRequested();
void MediaAbortClear();
int MediaSetError(const char* media, const char* component, const char* group, const char* file, int code);
const MediaErrorInfo& MediaLastError();
int MediaSetHook(int kind, uintptr_t value);
const MediaHooks& MediaHooksGet();
// The names used in error records and uninstall-log tags (op 403).
void MediaSetCurrent(const char* media, const char* component);
const char* TransferCurrentMedia();
const char* TransferCurrentComponent();

// ---- Sections and transfer results ----

// The section's address: kind 1 text substitution, 2 setup types, 3
// shortcuts, 4 registry; null (result 0) on descriptor-only media or when the
// section is unusable; -137 other kinds; -132 when the media is not open.
int MediaSection(const char* media, int kind, void** section);
int FileGroupWasTransferred(const Media* media, const char* group);
int MediaWasTransferred(const char* media);

// ---- Contract with the transfer (transfer.cpp) ----

// Frees a media's transfer state (lists, open volume handle, temporary file);
// MediaSystemEnd calls it for every media whose `transfer` is set.  The
// transfer registers it before it first sets `Media::transfer`.  Returns the
// one registered before.
using MediaTransferRelease = void (*)(TransferMediaState* state);
MediaTransferRelease MediaSetTransferRelease(MediaTransferRelease release);
// 1 when the first entry of the previous transfer list for `group` (name
// compared case-insensitively) was not skipped; 0 otherwise.  Provided by the
// transfer; FileGroupWasTransferred calls it when the media has transfer state.
int TransferGroupWasTransferred(const TransferMediaState* state, const char* group);

// Reads the header of the media's current volume into `media->header`: 0;
// -113 when the volume cannot be opened or is short; -128 for a bad header.
int MediaReadCurrentHeader(Media* media);
