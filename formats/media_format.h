// Cabinet media: the volume header, the media descriptor and its sections,
// the file table, "layout.bin" and "os.dat".  The byte layouts are defined
// here once, as offset constants and little-endian load/store helpers, and
// used by the media builder and by the engine's reader alike.
//
// Portable: no <windows.h>, no exceptions, no RTTI, no allocation.  Every
// reader works on a byte buffer the caller owns and checks every offset,
// count and string against the bytes present before it trusts them.
// docs/media-format.md describes every field.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kvfmt {

// ---- Little-endian access ----

inline uint16_t MediaLoad16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t MediaLoad32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
inline void MediaStore16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void MediaStore32(uint8_t* p, uint32_t v)
{
    MediaStore16(p, static_cast<uint16_t>(v));
    MediaStore16(p + 2, static_cast<uint16_t>(v >> 16));
}

// ---- Result codes shared by every media operation ----

constexpr int kMediaOk = 0;
// Media error codes, shared by the media database, selection, the transfer,
// the component built-ins and kvmedia.
enum MediaError : int {
    kMeStopped = -100,
    kMeExists1 = -101,
    kMeExists = -102,
    kMeLocked = -103,
    kMeLayout = -104,               // layout.bin or its entry missing; invalid component name
    kMeNoComponent = -105,
    kMeDecompress = -106,
    kMeDiskOrder = -107,
    kMeNoSpace = -108,
    kMeDiskPromptCancelled = -109,
    kMeNotFound = -112,
    kMeRead = -113,
    kMeAppend = -114,
    kMeCreate = -115,
    kMeEmptySpec = -116,
    kMeInterrupted = -117,
    kMeDescriptorOnly = -118,
    kMeSelfRegister = -119,
    kMeSharedOrLocked = -120,
    kMeWrite = -121,
    kMeNoGroup = -123,
    kMeNoList = -125,
    kMeOnlyDescriptorOnly = -126,
    kMeAlreadyOpen = -127,
    kMeBadHeader = -128,
    kMeNoMedia = -132,
    kMeOtherMediaBound = -133,
    kMeMemory = -136,
    kMeBadSelector = -137,
    kMeNoDestination = -145,
    kMeArgument = -147,
    kMeInternal = -500,
    kMeEmptyPattern = -550,
    kMeBadPattern = -551,
    kMeGroupNoFiles = -600,
    kMeSplitSizes = -620,
    kMeVolumeName = -621,
    kMeDestinationPath = -622,
    kMeMoveTemp = -623,
    kMeHash = -650,
    kMeMediaList = -750,
    kMeWildcardMedia = -770,
    kMeDirNotInTable = -820,
    kMeComponentNoDestination = -821,
    kMeNoSource = -822,
    kMeBadDestination = -823,
    kMeStatus = -850,
    kMeLibrary = -900,
    kMeNoSetupTypes = -901,
    kMeUnsafeName = -824,           // a file-table name that would leave its destination
};

// A descriptor that fails validation is refused as a bad header; a file
// table (or a layout.bin) that fails validation as unreadable.
constexpr int kMediaErrBadDescriptor = kMeBadHeader;
constexpr int kMediaErrBadFileTable = kMeRead;
constexpr int kMediaErrBadLayout = kMeRead;

// os.dat results at start.
constexpr int kPlatformErrRead = -8;          // the file cannot be read (the caller's file layer)
constexpr int kPlatformErrMemory = -9;        // the receiver could not store an entry
constexpr int kPlatformErrNoSection = -11;    // no data section

// ---- Name hashes ----

constexpr unsigned kMediaHashBuckets = 71;

// The bucket of a name: the sum of its bytes, each taken as a signed 8-bit
// value, kept to 16 bits and read as unsigned, modulo 71.  Always 0..70.
unsigned MediaNameBucket(const char* name);

// ---- Volume header (the first 357 bytes of every volume) ----

constexpr size_t kVolumeHeaderSize = 357;
constexpr uint8_t kVolumeSignature[4] = {'K', 'V', 'c', '('};
constexpr uint32_t kVolumeVersionBits = 0x01000004;   // accepted when the version has any of these

constexpr uint32_t kVolumeFirstContinues = 0x1;   // the first file continues one from the previous volume
constexpr uint32_t kVolumeLastContinues = 0x2;    // the last file continues in the next volume
constexpr uint32_t kVolumeFlat = 0x10;            // plain files, each in the folder of its source name
constexpr uint32_t kVolumePlain = 0x20;           // plain files below one folder per file group

constexpr size_t kVhSignature = 0;
constexpr size_t kVhVersion = 4;
constexpr size_t kVhFlags = 8;
constexpr size_t kVhDescriptorOffset = 12;
constexpr size_t kVhDescriptorSize = 16;
constexpr size_t kVhFirstFile = 28;
constexpr size_t kVhLastFile = 32;
constexpr size_t kVhFirstContOffset = 36;
constexpr size_t kVhFirstContExpanded = 40;
constexpr size_t kVhFirstContStored = 44;
constexpr size_t kVhLastPartOffset = 48;
constexpr size_t kVhLastPartExpanded = 52;
constexpr size_t kVhLastPartStored = 56;

// The fields of a volume header the engine reads.
struct VolumeHeader {
    uint32_t version;
    uint32_t flags;
    uint32_t descriptorOffset;
    uint32_t descriptorSize;
    uint32_t firstFile;            // index of the first file entry held in the volume
    uint32_t lastFile;             // index of the last
    uint32_t firstContOffset;      // the continuation of the first file
    uint32_t firstContExpanded;
    uint32_t firstContStored;
    uint32_t lastPartOffset;       // the first part of the last file
    uint32_t lastPartExpanded;
    uint32_t lastPartStored;
};

// Reads the header from the first `size` bytes of a volume.  0; -113 when
// fewer than 357 bytes are present; -128 for a wrong signature or a version
// without any accepted bit.
int ReadVolumeHeader(const uint8_t* data, size_t size, VolumeHeader* out);
// Writes the 357 header bytes (signature, fields, reserved bytes zero).
void WriteVolumeHeader(const VolumeHeader& header, uint8_t* out);

// ---- Media descriptor (a relocatable block; every reference an offset from its start) ----

constexpr size_t kMdName = 0;
constexpr size_t kMdFlags = 4;
constexpr size_t kMdComponentList = 8;      // first component in list order (0: none)
constexpr size_t kMdFileTablePosition = 12; // counted from byte kFileTableBase of the volume
constexpr size_t kMdFileTableAddress = 16;  // run time
constexpr size_t kMdFileTableSize = 24;
constexpr size_t kMdDirCount = 28;          // u16
constexpr size_t kMdDirArray = 30;          // offset in the file table
constexpr size_t kMdSourceCount = 34;       // u16
constexpr size_t kMdSourceArray = 36;       // offset in the file table
constexpr size_t kMdFileCount = 40;         // u32
constexpr size_t kMdFileArray = 44;         // offset in the file table
constexpr size_t kMdExtraCount = 48;        // u16
constexpr size_t kMdExtraList = 50;         // array of u32 numbers (0: none)
constexpr size_t kMdSelectorData = 54;      // 8 bytes
constexpr size_t kMdGroupHash = 62;         // 71 bucket offsets
constexpr size_t kMdComponentHash = 346;    // 71 bucket offsets
constexpr size_t kMdSetupTypes = 630;
constexpr size_t kMdTextSubst = 634;
constexpr size_t kMdShortcuts = 638;
constexpr size_t kMdRegistry = 642;
constexpr size_t kMediaDescriptorSize = 646;

constexpr uint32_t kMdFlagFileTableLoaded = 0x1;
constexpr uint32_t kMdFlagDescriptorOnly = 0x2;

constexpr uint32_t kFileTableBase = 512;    // the file table lies at its position + 512 in the volume

// Hash-chain node: {name, record, next}.
constexpr size_t kHnName = 0;
constexpr size_t kHnRecord = 4;
constexpr size_t kHnNext = 8;
constexpr size_t kHashNodeSize = 12;

// FileGroup.
constexpr size_t kFgName = 0;
constexpr size_t kFgExpandedSize = 4;
constexpr size_t kFgStoredSize = 8;
constexpr size_t kFgFlags = 16;             // 0x4: shared files
constexpr size_t kFgSelfRegister = 20;
constexpr size_t kFgMayBeInUse = 24;
constexpr size_t kFgUseLibrary = 28;
constexpr size_t kFgPlatform = 32;          // text
constexpr size_t kFgLanguages = 36;         // text
constexpr size_t kFgLibrary = 40;           // text
constexpr size_t kFgText1 = 44;
constexpr size_t kFgText2 = 48;
constexpr size_t kFgText3 = 52;
constexpr size_t kFgFirstFile = 76;         // -1: no files
constexpr size_t kFgLastFile = 80;          // inclusive
constexpr size_t kFgVolume = 84;
constexpr size_t kFgSourceFolder = 88;      // text
constexpr size_t kFileGroupSize = 92;
// The text fields of a file group, in the order the loader relocates them.
constexpr size_t kFgTextFields[] = {kFgName, kFgPlatform, kFgLanguages, kFgLibrary,
                                    kFgText1, kFgText2, kFgText3, kFgSourceFolder};

// Component.
constexpr size_t kCoName = 0;
constexpr size_t kCoFallback = 4;
constexpr size_t kCoFlags = 8;              // u16; 0x4 locked by a selected dependent
constexpr size_t kCoSelectors = 12;         // 19 u32 properties, selector k at 12 + 4k
constexpr unsigned kCoSelectorCount = 19;
constexpr size_t kCoGroupCount = 112;       // u16, then the array offset at +2
constexpr size_t kCoGroupArray = 114;
constexpr size_t kCoRequiredCount = 118;
constexpr size_t kCoRequiredArray = 120;
constexpr size_t kCoSubCount = 124;
constexpr size_t kCoSubArray = 126;
constexpr size_t kCoDependentCount = 130;
constexpr size_t kCoDependentArray = 132;
constexpr size_t kCoNext = 136;             // 0: end of the list
constexpr size_t kComponentSize = 142;
// The selectors whose property is a text offset.
constexpr unsigned kCoTextSelectors[] = {0, 1, 4, 6, 11, 15, 16, 17, 18};
// The four name arrays: count (u16) offsets; the array offset follows at +2.
constexpr size_t kCoNameLists[] = {kCoGroupCount, kCoRequiredCount, kCoSubCount, kCoDependentCount};
constexpr unsigned kCoMaxSubcomponents = 255;   // when built in memory

// Setup-type section: slot count (u32), slot array offset (u32).
constexpr size_t kStCount = 0;
constexpr size_t kStSlots = 4;
constexpr size_t kSetupTypeSectionSize = 8;
// SetupTypeRecord: name (nonzero), display key, description key, component count (u32), name array.
constexpr size_t kSrName = 0;
constexpr size_t kSrDisplay = 4;
constexpr size_t kSrDescription = 8;
constexpr size_t kSrComponentCount = 12;
constexpr size_t kSrComponentArray = 16;
constexpr size_t kSetupTypeRecordSize = 20;

// Text-substitution section: reserved u32, then 71 buckets of chain nodes
// whose records are TextSubstEntry {name, type, value}.
constexpr size_t kTsBuckets = 4;
constexpr size_t kTextSubstSectionSize = 4 + 4 * kMediaHashBuckets;
constexpr size_t kTeName = 0;
constexpr size_t kTeType = 4;               // 1 registry, 2 environment, 3 text, 4 built-in token
constexpr size_t kTeValue = 8;
constexpr size_t kTextSubstEntrySize = 12;

// Shortcut-entry section: five root FolderEntry offsets (desktop, Start
// menu, Programs, Startup, Program Manager groups), all required.
constexpr unsigned kShortcutRoots = 5;
constexpr size_t kShortcutSectionSize = 4 * kShortcutRoots;
// FolderEntry.
constexpr size_t kFoName = 0;               // 0: none
constexpr size_t kFoDisplay = 4;
constexpr size_t kFoAllUsers = 8;
constexpr size_t kFoGroupFile = 12;         // 0: none
constexpr size_t kFoFolderCount = 16;       // u16
constexpr size_t kFoFolderArray = 18;
constexpr size_t kFoShortcutCount = 22;     // u16
constexpr size_t kFoShortcutArray = 24;
constexpr size_t kFolderEntrySize = 28;
constexpr unsigned kMaxFolderDepth = 32;    // deeper nesting is refused
// ShortcutEntry.
constexpr size_t kSeName = 0;
constexpr size_t kSeDisplay = 4;
constexpr size_t kSeFlags = 8;              // u16; 0x1 Internet shortcut
constexpr size_t kSeTarget = 10;
constexpr size_t kSeSeparateMemory = 14;    // u8
constexpr size_t kSeArguments = 15;
constexpr size_t kSeWorkingDir = 19;
constexpr size_t kSeHotKey = 23;
constexpr size_t kSeShow = 27;
constexpr size_t kSeIconFile = 31;
constexpr size_t kSeIconIndex = 35;
constexpr size_t kSeReplace = 39;           // u8
constexpr size_t kSeGroupCount = 40;        // u16
constexpr size_t kSeGroupArray = 42;
constexpr size_t kShortcutEntrySize = 46;
constexpr size_t kSeTextFields[] = {kSeName, kSeDisplay, kSeTarget, kSeArguments,
                                    kSeWorkingDir, kSeHotKey, kSeIconFile};

// Registry-entry section: component entry count (u16), array offset.
constexpr size_t kRsCount = 0;
constexpr size_t kRsArray = 2;
constexpr size_t kRegistrySectionSize = 6;
// RegistryComponentEntry: name, group count (u16) and array, then four
// {key count (u16), key array} pairs for HKCR, HKCU, HKLM, HKU.
constexpr size_t kRcName = 0;
constexpr size_t kRcGroupCount = 4;
constexpr size_t kRcGroupArray = 6;
constexpr size_t kRcKeyLists[4] = {10, 16, 22, 28};
constexpr size_t kRegistryComponentSize = 34;
// RegistryKeyEntry: key path, default value, value count (u16), array.
constexpr size_t kRkPath = 0;
constexpr size_t kRkDefault = 4;
constexpr size_t kRkValueCount = 8;
constexpr size_t kRkValueArray = 10;
constexpr size_t kRegistryKeySize = 14;
// RegistryValueEntry: name, type (u16: 1 hex binary, 2 text, 3 decimal), data.
constexpr size_t kRvName = 0;
constexpr size_t kRvType = 4;
constexpr size_t kRvData = 6;
constexpr size_t kRegistryValueSize = 10;

// Which of the four sections may be used.  A malformed or missing section
// does not refuse the descriptor; the media opens without it.
struct DescriptorCheck {
    bool setupTypes;
    bool textSubst;
    bool shortcuts;
    bool registry;
};

// Validates a descriptor block of `size` bytes: every offset (name, extra
// list, component list and each component's texts, name arrays and next
// link, both hashes' chains and their records) lands inside the block,
// every string ends inside it, counts fit, and neither the component list
// nor any hash chain loops (a walk longer than the block could hold without
// overlapping records is refused).  0 or kMediaErrBadDescriptor.  The four
// sections are checked the same way and reported in `*sections` (when
// given).
int ValidateDescriptor(const uint8_t* block, size_t size, DescriptorCheck* sections = nullptr);

// ---- File table (a relocatable block; its arrays are named by the descriptor) ----

// FileEntry.
constexpr size_t kFeFileName = 0;
constexpr size_t kFeDirIndex = 4;           // u16
constexpr size_t kFeSourceIndex = 6;        // u16
constexpr size_t kFeEntryFlags = 8;         // u16
constexpr size_t kFeExpandedSize = 10;
constexpr size_t kFeStoredSize = 14;
constexpr size_t kFeAttributes = 18;
constexpr size_t kFeDosDate = 22;
constexpr size_t kFeDosTime = 26;
constexpr size_t kFeVersionHigh = 30;
constexpr size_t kFeVersionLow = 34;
constexpr size_t kFeDataOffset = 38;
constexpr size_t kFileEntrySize = 42;

constexpr uint16_t kFileSplit = 0x1;
constexpr uint16_t kFileScrambled = 0x2;
constexpr uint16_t kFileCompressed = 0x4;
constexpr uint16_t kFileDirectory = 0x8;

// Validates a file table of `size` bytes against its descriptor (which must
// pass ValidateDescriptor and name `size` as the table's size): the
// directory-name, source-name and file-entry arrays fit, every name ends
// inside the table, every file and directory name is a safe relative name
// (source names are folders read from and may be full paths), each entry's
// directory index names a directory, and on flat media (`volumeFlags` holds
// kVolumeFlat) each entry's source index names a source folder; every file
// group's entry range lies inside the file-entry array.  0 or
// kMediaErrBadFileTable.
int ValidateFileTable(const uint8_t* descriptor, size_t descriptorSize, const uint8_t* table, size_t size,
                      uint32_t volumeFlags);

// True when `name` may be joined below a destination: not absolute (no
// leading "\" or "/"), no drive or stream (no ":"), and no component made
// only of dots and spaces with two or more dots ("..", "...", ".. ").
bool IsSafeRelativeName(const char* name);

// ---- Scrambling of stored file data (file-entry flag kFileScrambled) ----

// Each stored byte is the plain byte combined with a one-byte key, rotated
// left by three bits and raised by its position in the stored part modulo
// kMediaScrambleModulus (all arithmetic on 8 bits).  The position counts from
// the first byte of the stored part: the continuation of a split file in the
// next volume starts again at 0.
constexpr uint8_t kMediaScrambleKey = 0xA7;
constexpr uint32_t kMediaScrambleModulus = 13;

inline uint8_t MediaScrambleByte(uint8_t plain, uint32_t position)
{
    uint8_t x = static_cast<uint8_t>(plain ^ kMediaScrambleKey);
    x = static_cast<uint8_t>(x << 3 | x >> 5);
    return static_cast<uint8_t>(x + position % kMediaScrambleModulus);
}
inline uint8_t MediaUnscrambleByte(uint8_t stored, uint32_t position)
{
    uint8_t x = static_cast<uint8_t>(stored - position % kMediaScrambleModulus);
    x = static_cast<uint8_t>(x >> 3 | x << 5);
    return static_cast<uint8_t>(x ^ kMediaScrambleKey);
}
// In place over `size` bytes whose first byte lies at `position` of its part.
inline void MediaScramble(uint8_t* data, size_t size, uint32_t position)
{
    for (size_t i = 0; i < size; ++i) data[i] = MediaScrambleByte(data[i], position + static_cast<uint32_t>(i));
}
inline void MediaUnscramble(uint8_t* data, size_t size, uint32_t position)
{
    for (size_t i = 0; i < size; ++i) data[i] = MediaUnscrambleByte(data[i], position + static_cast<uint32_t>(i));
}

// ---- layout.bin ----

constexpr size_t kLayoutHeaderSize = 16;
constexpr size_t kLhBlockSize = 8;
constexpr size_t kLhBlockOffset = 12;
constexpr size_t kLbDiskCount = 0;          // u16
constexpr size_t kLbDiskArray = 2;
constexpr size_t kLayoutBlockFixed = 6;
constexpr size_t kLdFileCount = 0;          // u16
constexpr size_t kLdNames = 2;
constexpr size_t kLdSubfolders = 6;
constexpr size_t kLayoutDiskSize = 10;

// A validated layout: its block inside the caller's buffer.
struct LayoutMap {
    const uint8_t* block;
    size_t size;
    unsigned diskCount;
};

// Validates layout.bin (`size` bytes): the block lies inside the file, every
// disk record, name and subfolder lies inside the block and is terminated,
// and every subfolder is a safe relative name.  0 or kMediaErrBadLayout.
int ParseLayout(const uint8_t* data, size_t size, LayoutMap* out);
// The disk (from 1) that holds the volume file `path` (its file-name part,
// compared case-insensitively) and the subfolder it lies in (possibly "").
// 0, or kMeLayout when no disk lists it.
int LayoutFindVolume(const LayoutMap& layout, const char* path, unsigned* disk, const char** subfolder);

// ---- os.dat ----

// One "name=code" line of a data section.  Texts are not terminated.
struct PlatformEntry {
    uint32_t section;         // the section's number
    const char* name;
    size_t nameLength;
    const char* code;         // as written
    size_t codeLength;
    const char* key;          // the code without a leading "0x"
    size_t keyLength;
};

// Receives the sections and entries of os.dat in file order; returns false
// when it cannot store one (parsing then stops with kPlatformErrMemory).
struct PlatformSink {
    void* context;
    bool (*section)(void* context, uint32_t number);
    bool (*entry)(void* context, const PlatformEntry& entry);
};

// Parses os.dat: everything before the second line starting with "[" is
// skipped; each data section starts with a "[hex]" line (a "[" line that is
// not one starts a section whose lines are ignored); lines without "=" are
// ignored.  0; kPlatformErrNoSection when no data section exists;
// kPlatformErrMemory when the sink refuses.
int ParsePlatformTable(const char* text, size_t size, const PlatformSink& sink);

// A platform code text: "" is 0; otherwise 8 to 16 hex digits after an
// optional "0x", the last eight the low word.  False for anything else.
bool ParsePlatformCode(const char* text, size_t length, uint64_t* code);

}  // namespace kvfmt
