// kvmedia as a library: reads media sets back (list, extract, verify) and
// builds setup folders from a JSON manifest (docs/kvmedia.md).  The command
// line tool and the tests call the same functions.
//
// Reading never trusts the media: every structure is checked with the
// validating readers of formats/media_format.h before it is used, every data
// range against the volume that holds it, and a fault is reported as a
// message, never as a crash.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "formats/media_format.h"
#include "formats/media_writer.h"

namespace kvmedia {

using Bytes = std::vector<uint8_t>;

// ---- Reading a media ----

// Supplies volume `number` (from 1) named `name`: its bytes and, for
// messages, where it was found.  False when there is no such volume.
using VolumeLoader = std::function<bool(unsigned number, const std::string& name, Bytes* bytes, std::string* where)>;

struct VolumeRecord {
    std::string name;              // "data2.cab"
    std::string where;             // path or other origin
    Bytes bytes;
    kvfmt::VolumeHeader header{};
    bool headerOk = false;         // signature and version accepted
};

struct ComponentRecord {
    std::string name;
    uint32_t fallback = 0;
    uint16_t flags = 0;
    uint32_t numbers[kvfmt::kCoSelectorCount] = {};
    std::string texts[kvfmt::kCoSelectorCount];   // text selectors only
    std::vector<std::string> groups, required, subs, dependents;
};

struct GroupRecord {
    std::string name;
    uint32_t expandedSize = 0, storedSize = 0;
    uint32_t flags = 0, selfRegister = 0, mayBeInUse = 0, useLibrary = 0;
    std::string platform, languages, library, text1, text2, text3, sourceFolder;
    uint32_t firstFile = 0xFFFFFFFFu, lastFile = 0xFFFFFFFFu;   // -1: no files
    uint32_t volume = 0;
    bool HasFiles() const { return firstFile != 0xFFFFFFFFu; }
};

struct FileRecord {
    std::string name;
    std::string dir;               // the entry's directory name
    uint16_t dirIndex = 0, sourceIndex = 0, flags = 0;
    uint32_t expandedSize = 0, storedSize = 0, attributes = 0, dosDate = 0, dosTime = 0;
    uint32_t versionHigh = 0, versionLow = 0, dataOffset = 0;
    std::string group;             // the group whose range holds it ("" none)
};

// One media read back.  `ok` is false when volume 1, its descriptor or its
// file table was refused (the reason is in `error`); everything else is
// filled as far as it could be read.
struct MediaImage {
    bool ok = false;
    std::string error;
    std::string baseName;          // "data"
    std::string descriptorName;
    std::vector<VolumeRecord> volumes;   // volume n at index n-1, as far as found
    kvfmt::DescriptorCheck sections{};
    std::vector<ComponentRecord> components;   // list order
    std::vector<GroupRecord> groups;           // by first file index, then name
    std::vector<std::string> dirs, sources;
    std::vector<FileRecord> files;
    std::vector<uint32_t> extraList;
    uint8_t selectorData[8] = {};
    std::vector<kvfmt::MediaSpecSetupType> setupTypes;
    std::vector<kvfmt::MediaSpecTextSubst> textSubst;
    kvfmt::MediaSpecFolder shortcutRoots[kvfmt::kShortcutRoots];
    std::vector<kvfmt::MediaSpecRegistryComponent> registry;

    const ComponentRecord* FindComponent(const std::string& name) const;
    const GroupRecord* FindGroup(const std::string& name) const;
};

// Reads the media whose first volume is `firstVolume` ("data1.cab"): volume
// 1 through `load`, then volumes 2, 3, ... until one is not found (at most
// kMaxVolumes).
constexpr unsigned kMaxVolumes = 999;
MediaImage ReadMedia(const std::string& firstVolume, const VolumeLoader& load);

// The expanded bytes of file entry `index`: its stored part or parts found
// through the volume headers, unscrambled and inflated, with every size
// checked.  False with a message for any fault.
bool ExtractFile(const MediaImage& media, uint32_t index, Bytes* out, std::string* error);

// Every fault of the media: the structures the readers check, the volume
// chain (every entry in a volume, continuations that match), the group
// totals and ranges, names that lead nowhere, and every stored file
// (inflated, sizes compared).  Empty when the media is sound.
std::vector<std::string> VerifyMedia(const MediaImage& media);

// The text listing: media, volumes, components (tree, selection,
// destination, requirements), groups, setup types, text substitution,
// sections and, with `files`, every file entry.
void ListMedia(const MediaImage& media, bool files, std::ostream& out);

// The file entries of the named components (and their subcomponents) or
// groups; both empty: every entry.  False with a message for an unknown name.
bool SelectFiles(const MediaImage& media, const std::vector<std::string>& components,
                 const std::vector<std::string>& groups, std::vector<uint32_t>* indexes, std::string* error);

// Receives an extracted entry: its relative path ("\"-separated, checked
// safe) and bytes, or a directory to create.  False stops the extraction.
using ExtractSink = std::function<bool(const std::string& path, const Bytes& bytes, bool isDirectory, std::string* error)>;
bool ExtractFiles(const MediaImage& media, const std::vector<uint32_t>& indexes, const ExtractSink& sink,
                  std::string* error);

// ---- Setup folders on disk ----

// A folder holding layout.bin, os.dat and the first volumes, or a single
// first volume.  A folder with DISK1 below it and no layout.bin of its own
// is read from DISK1.
struct SetupFolder {
    std::string dir;               // the folder of the first volumes
    bool singleVolume = false;     // opened from one first volume, not a folder
    bool hasLayout = false;
    Bytes layout;
    bool hasPlatform = false;
    Bytes platform;
    std::vector<std::pair<std::string, MediaImage>> media;   // media name, image
};

// The media name of a first volume: _sys1.cab setupsys, _user1.cab
// setuplib, data1.cab data, any other its base name.
std::string MediaNameOfVolume(const std::string& firstVolume);

// Opens `path` (a folder or a first volume).  False with a message when
// it holds no media at all.
bool OpenSetupFolder(const std::string& path, SetupFolder* out, std::string* error);

// Faults of the folder's layout.bin and os.dat and of every media.
std::vector<std::string> VerifySetupFolder(const SetupFolder& folder);

// ---- Manifests ----

struct ManifestMedia {
    std::string name;              // "data", "setupsys", "setuplib", ...
    kvfmt::MediaSpec spec;
};

struct Manifest {
    std::string file;              // as named in messages
    std::string baseDir;           // relative paths start here
    std::vector<ManifestMedia> media;
    bool diskFolders = false;
    // Engine binaries copied into the setup folder (empty source: none).
    bool hasEngine = false;
    std::string engineDir;         // where engine.exe, VPAK51.DLL, _KVRES.DLL are
    std::string engineExe = "engine.exe";
    std::string engineName;        // name in the setup folder ("" the same)
    std::string vpak = "VPAK51.DLL";
    // The shell-folder library the engine loads from its own folder by full
    // path; false (manifest "pfold": false) leaves it out.
    bool pfold = true;
    std::string script;            // compiled script, copied as SETUP.INS ("" none)
};

// Parses a manifest text; file paths in it are read from `baseDir`.  Errors
// read "file:field: what is wrong".  `engineDir` (when not empty) replaces
// the manifest's engine folder.
bool ParseManifest(const std::string& text, const std::string& file, const std::string& baseDir,
                   const std::string& engineDir, Manifest* out, std::string* error);
bool LoadManifest(const std::string& path, const std::string& engineDir, Manifest* out, std::string* error);

// zlib's compress2 at `level`.
kvfmt::MediaCompressor ZlibCompressor(int level = 6);

// Builds every media of the manifest and writes the setup folder into `dir`.
bool BuildSetup(const Manifest& manifest, const std::string& dir, std::string* error);

// ---- The command line ----

// Runs "kvmedia ARGS..." with output and messages on the given streams;
// returns the exit status.
int RunKvmedia(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace kvmedia
