// The media builder: turns an in-memory model of a media (components, file
// groups with their files, setup types, text-substitution entries, shortcut
// and registry sections) into a complete set of cabinet volumes, and writes
// layout.bin and os.dat beside them.  The engine's unit tests, the
// end-to-end tests and kvmedia all build media through this one writer, and
// every byte layout comes from the constants in media_format.h.
//
// Portable C++ (no <windows.h>); the standard library is used freely, but
// nothing here throws: every failure is a false result with a message.
//
// Compression: each compressed file is stored as one complete zlib stream
// (per stored part when the file is split across two volumes, so each part
// inflates on its own).  The writer itself does not link zlib: the caller
// passes a compressor (kvmedia passes zlib's compress2 at level 6).  Without
// one the writer emits valid zlib streams made of stored deflate blocks
// (MediaStoredZlib), which every inflater, VPAK51.DLL included, expands.
//
// How volumes are laid out is described in docs/media-format.md, "How the
// builder lays out volumes".
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "formats/media_format.h"

namespace kvfmt {

using MediaBytes = std::vector<uint8_t>;

// Appends one complete zlib stream holding `size` bytes of `data` to `*out`;
// false on failure.
using MediaCompressor = std::function<bool(const uint8_t* data, size_t size, MediaBytes* out)>;

// A zlib stream (RFC 1950) that holds `data` in stored deflate blocks.
MediaBytes MediaStoredZlib(const uint8_t* data, size_t size);

// 2020-01-01 12:00:00, the date and time files get unless the model says otherwise.
constexpr uint16_t kMediaDefaultDosDate = (40 << 9) | (1 << 5) | 1;
constexpr uint16_t kMediaDefaultDosTime = 12 << 11;
constexpr uint32_t kMediaDefaultAttributes = 0x20;   // archive

struct MediaSpecFile {
    std::string dir;               // directory below the destination, "\"-separated ("" none)
    std::string name;              // file name (for a directory entry: may be "")
    MediaBytes bytes;
    uint32_t attributes = kMediaDefaultAttributes;
    uint16_t dosDate = kMediaDefaultDosDate;
    uint16_t dosTime = kMediaDefaultDosTime;
    uint32_t versionHigh = 0;
    uint32_t versionLow = 0;
    bool isDirectory = false;      // an entry that creates `dir` instead of a file
    // Flat media only: the folder the file is read from (its source-name
    // entry): a full path, or a folder relative to the media's folder.
    std::string sourceFolder{};
};

struct MediaSpecGroup {
    std::string name;
    std::vector<MediaSpecFile> files;
    bool compressed = true;        // each file a zlib stream (entry flag 0x4)
    bool scrambled = false;        // stored bytes scrambled (entry flag 0x2)
    uint32_t flags = 0;            // 0x4: shared files
    uint32_t selfRegister = 0;
    uint32_t mayBeInUse = 0;
    int64_t useLibrary = -1;       // word 28; -1: 1 when compressed, else 0
    std::string platform;          // hex code text ("" any platform)
    std::string languages;         // hex codes separated by ";" ("" any language)
    std::string library;           // group-specific compression library ("" the default)
    std::string text1, text2, text3;
    std::string sourceFolder;      // plain media only
    // 0: the group's files follow the previous group's.  n: its first file
    // starts volume n (volumes in between are written empty); n must not lie
    // before the volume the previous data ended in.
    uint32_t startVolume = 0;
};

struct MediaSpecComponent {
    std::string name;              // "parent\child" for a subcomponent (the parent must be listed)
    uint32_t fallback = 0;
    uint16_t flags = 0;
    // Number selectors (visible 1, stored numbers 5 = 4 and 7 = 1, selected 1 by default).
    uint32_t numbers[kCoSelectorCount] = {0, 0, 1, 0, 0, 4, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Text selectors 0, 1, 4, 6, 11, 15, 16, 17, 18 (the other slots are not written).
    std::string texts[kCoSelectorCount];
    std::vector<std::string> groups;
    std::vector<std::string> required;   // the writer derives the dependents from these
};

struct MediaSpecSetupType {
    bool emptySlot = false;        // a slot holding 0 (skipped by the reader)
    std::string name;
    std::string displayKey;
    std::string descriptionKey;
    std::vector<std::string> components;   // "" writes a 0 element
};

struct MediaSpecTextSubst {
    std::string name;              // with its angle brackets: "<TARGETDIR>"
    uint32_t type = 3;             // 1 registry, 2 environment, 3 text, 4 built-in token
    std::string value;
};

struct MediaSpecShortcut {
    std::string name;
    std::string displayKey;
    uint16_t flags = 0;            // 0x1 Internet shortcut
    std::string target;
    uint8_t separateMemory = 0;
    std::string arguments;
    std::string workingDir;
    std::string hotKey;
    uint32_t show = 1;             // 1 normal, 2 minimized, 3 maximized
    std::string iconFile;
    uint32_t iconIndex = 0;
    uint8_t replace = 0;
    std::vector<std::string> groups;
};

struct MediaSpecFolder {
    std::string name;              // not read for the five roots
    bool hasName = true;           // false writes 0 (none)
    std::string displayKey;
    int32_t allUsers = -1;
    std::string groupFile;
    bool hasGroupFile = false;     // false writes 0 (none)
    std::vector<MediaSpecFolder> folders;
    std::vector<MediaSpecShortcut> shortcuts;
};

struct MediaSpecRegistryValue {
    std::string name;
    uint16_t type = 2;             // 1 hex binary text, 2 text, 3 decimal text
    std::string data;
};

struct MediaSpecRegistryKey {
    std::string path;
    std::string defaultValue;
    std::vector<MediaSpecRegistryValue> values;
};

struct MediaSpecRegistryComponent {
    std::string component;
    std::vector<std::string> groups;
    std::vector<MediaSpecRegistryKey> keys[4];   // HKCR, HKCU, HKLM, HKU
};

struct MediaSpec {
    std::string firstVolume = "data1.cab";   // volume n: base name + n + ".cab"
    std::string name;                        // descriptor name ("" the base name)
    uint32_t version = kVolumeVersionBits;   // header version word
    // Extra volume-header flag bits (kVolumeFlat, kVolumePlain).  Flat media
    // list each file's source folder and hold no file data: the files lie
    // as they are in their folders (the caller puts them there).  Plain
    // media still carry the data in the volume, where the engine does not
    // read it.
    uint32_t headerFlags = 0;
    // Largest size of a volume file in bytes; 0 puts everything in one volume.
    // A file that does not fit in the rest of a volume is split between it and
    // the next one; a file that does not fit in two volumes is an error.
    uint64_t volumeSizeLimit = 0;
    std::vector<MediaSpecComponent> components;   // list order
    std::vector<MediaSpecGroup> groups;           // file order
    std::vector<MediaSpecSetupType> setupTypes;
    std::vector<MediaSpecTextSubst> textSubst;
    MediaSpecFolder shortcutRoots[kShortcutRoots];   // desktop, Start menu, Programs, Startup, groups
    std::vector<MediaSpecRegistryComponent> registry;
    std::vector<uint32_t> extraList;
    uint8_t selectorData[8] = {};
    MediaCompressor compress;                     // empty: MediaStoredZlib
    // Refuse names the engine would refuse (unsafe file and directory names)
    // and check the result with the validating readers.  Tests that build
    // media the engine must refuse turn this off.
    bool checkNames = true;
};

struct MediaVolume {
    std::string name;              // "data2.cab"
    MediaBytes bytes;
};

// Where each file entry landed (index = file-entry index).
struct MediaBuiltFile {
    std::string group;
    std::string dir;
    std::string name;
    uint16_t flags = 0;            // entry flags as written
    uint32_t volume = 0;           // volume of the (first part of the) data, from 1
    uint32_t dataOffset = 0;
    uint32_t expandedSize = 0;
    uint32_t storedSize = 0;       // both parts of a split file
};

struct MediaBuildResult {
    std::string baseName;          // "data"
    std::vector<MediaVolume> volumes;
    std::vector<MediaBuiltFile> files;
    // Positions in volume 1.
    uint32_t descriptorOffset = 0;
    uint32_t descriptorSize = 0;
    uint32_t fileTableOffset = 0;  // absolute (the descriptor's position + 512)
    uint32_t fileTableSize = 0;
};

// Builds every volume of the media.  False with a message in `*error` (when
// given) for a model that cannot be written: duplicate component or group
// names, a subcomponent without its parent, a name that is not a safe
// relative name, a count beyond its field, a file too large for two volumes.
bool BuildMedia(const MediaSpec& spec, MediaBuildResult* out, std::string* error);

// The base name of a first volume ("data1.cab" -> "data"); "" when the name
// has no extension or nothing before it.
std::string MediaBaseName(const std::string& firstVolume);

// ---- layout.bin and os.dat ----

struct MediaLayoutEntry {
    std::string volume;            // file name of the volume
    std::string subfolder;         // below the current volume's directory ("" none)
};
using MediaLayoutDisk = std::vector<MediaLayoutEntry>;   // disks are numbered from 1

MediaBytes BuildLayout(const std::vector<MediaLayoutDisk>& disks);
// Every volume of every media on disk 1, subfolder "".
std::vector<MediaLayoutDisk> OneDiskLayout(const std::vector<const MediaBuildResult*>& media);
// Volume n of every media on disk n, subfolder "" (the "DISK%d" folder setup).
std::vector<MediaLayoutDisk> DiskPerVolumeLayout(const std::vector<const MediaBuildResult*>& media);

// An os.dat with one lead section and one data section of platform names.
std::string DefaultPlatformTable();

// ---- Writing a setup folder ----

// Writes the volumes of each media, layout.bin and os.dat into `dir`
// (created when missing).  With `diskFolders`, volume n of each media goes to
// `dir`\DISKn and layout.bin and os.dat to DISK1, with a disk-per-volume
// layout; otherwise everything lies in `dir` on one disk.  `*setupDir` (when
// given) receives the folder that holds the first volumes.  False with a
// message on a write failure.
bool WriteMediaFolder(const std::string& dir, const std::vector<const MediaBuildResult*>& media, bool diskFolders,
                      std::string* setupDir, std::string* error);

// Writes `bytes` to `path`, creating its parent folders.
bool WriteMediaFile(const std::string& path, const MediaBytes& bytes, std::string* error);

}  // namespace kvfmt
