// Fuzz target for the media readers: the volume header, the descriptor and
// its sections, the file table, layout.bin and os.dat, and the safe-name
// test.  Any input must be read or refused without a crash and without a
// read outside the bytes given (the sanitizers of the host build watch).
//
// For the file table the input is split by its first four bytes: a
// little-endian length, then that many descriptor bytes (fewer when the
// input ends first), then the table.  Each part is copied into a heap block
// of exactly its size so that an over-read of either part is caught.
//
// Built with KV_MEDIA_SEED_WRITER defined, this file is instead the small
// program that writes the seeds into the directory it is given.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "formats/media_format.h"

#ifndef KV_MEDIA_SEED_WRITER

namespace {

constexpr size_t kSplitPrefix = 4;

// A heap copy of exactly `size` bytes (one spare byte when `terminate`,
// holding a zero).
std::unique_ptr<uint8_t[]> Copy(const uint8_t* data, size_t size, bool terminate = false)
{
    const size_t n = size + (terminate ? 1 : 0);
    std::unique_ptr<uint8_t[]> out(new uint8_t[n == 0 ? 1 : n]);
    if (size != 0)
        std::memcpy(out.get(), data, size);
    if (terminate)
        out[size] = 0;
    return out;
}

[[maybe_unused]] bool CountSection(void* context, uint32_t)
{
    ++*static_cast<size_t*>(context);
    return true;
}

[[maybe_unused]] bool CountEntry(void* context, const kvfmt::PlatformEntry& entry)
{
    // Touch every byte the entry names, so a text pointing outside the
    // input is caught here and not only when it is used.
    size_t sum = 0;
    for (size_t i = 0; i < entry.nameLength; ++i)
        sum += static_cast<unsigned char>(entry.name[i]);
    for (size_t i = 0; i < entry.codeLength; ++i)
        sum += static_cast<unsigned char>(entry.code[i]);
    for (size_t i = 0; i < entry.keyLength; ++i)
        sum += static_cast<unsigned char>(entry.key[i]);
    uint64_t code = 0;
    kvfmt::ParsePlatformCode(entry.code, entry.codeLength, &code);
    *static_cast<size_t*>(context) += 1 + (sum & 1);
    return true;
}

[[maybe_unused]] void Header(const uint8_t* data, size_t size)
{
    kvfmt::VolumeHeader header{};
    kvfmt::ReadVolumeHeader(data, size, &header);
}

[[maybe_unused]] void Descriptor(const uint8_t* data, size_t size)
{
    kvfmt::ValidateDescriptor(data, size);
    kvfmt::DescriptorCheck sections{};
    kvfmt::ValidateDescriptor(data, size, &sections);
}

[[maybe_unused]] void FileTable(const uint8_t* data, size_t size)
{
    if (size < kSplitPrefix)
        return;
    const size_t rest = size - kSplitPrefix;
    const size_t asked = kvfmt::MediaLoad32(data);
    const size_t descriptorSize = asked < rest ? asked : rest;
    const size_t tableSize = rest - descriptorSize;
    const auto descriptor = Copy(data + kSplitPrefix, descriptorSize);
    const auto table = Copy(data + kSplitPrefix + descriptorSize, tableSize);
    kvfmt::DescriptorCheck sections{};
    kvfmt::ValidateDescriptor(descriptor.get(), descriptorSize, &sections);
    kvfmt::ValidateFileTable(descriptor.get(), descriptorSize, table.get(), tableSize, 0);
    kvfmt::ValidateFileTable(descriptor.get(), descriptorSize, table.get(), tableSize, kvfmt::kVolumeFlat);
}

[[maybe_unused]] void Layout(const uint8_t* data, size_t size, const char* text)
{
    kvfmt::LayoutMap map{};
    if (kvfmt::ParseLayout(data, size, &map) != kvfmt::kMediaOk)
        return;
    const char* paths[] = {"data1.cab", "DATA2.CAB", "C:\\media\\disk2\\data2.cab", "sub/_sys1.cab", "", text};
    for (const char* path : paths) {
        unsigned disk = 0;
        const char* subfolder = nullptr;
        if (kvfmt::LayoutFindVolume(map, path, &disk, &subfolder) == kvfmt::kMediaOk && subfolder)
            kvfmt::IsSafeRelativeName(subfolder);   // reads the subfolder to its end
    }
}

[[maybe_unused]] void Platform(const uint8_t* data, size_t size)
{
    size_t seen = 0;
    const kvfmt::PlatformSink sink{&seen, CountSection, CountEntry};
    kvfmt::ParsePlatformTable(reinterpret_cast<const char*>(data), size, sink);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto exact = Copy(data, size);
    const auto terminated = Copy(data, size, true);
    [[maybe_unused]] const char* text = reinterpret_cast<const char*>(terminated.get());

    // Built with one KV_MEDIA_PART_* defined, the target feeds that reader
    // only; otherwise every reader gets every input.
#if defined(KV_MEDIA_PART_volume)
    Header(exact.get(), size);
#elif defined(KV_MEDIA_PART_descriptor)
    // The descriptor part of the file table's split input, so the media
    // seeds (written in that form) start as whole descriptors.
    if (size >= kSplitPrefix) {
        const size_t rest = size - kSplitPrefix;
        const size_t asked = kvfmt::MediaLoad32(data);
        const size_t n = asked < rest ? asked : rest;
        Descriptor(Copy(data + kSplitPrefix, n).get(), n);
    }
#elif defined(KV_MEDIA_PART_filetable)
    FileTable(exact.get(), size);
#elif defined(KV_MEDIA_PART_layout)
    Layout(exact.get(), size, text);
#elif defined(KV_MEDIA_PART_osdat)
    Platform(exact.get(), size);
#else
    Header(exact.get(), size);
    Descriptor(exact.get(), size);
    FileTable(exact.get(), size);
    Layout(exact.get(), size, text);
    Platform(exact.get(), size);
    kvfmt::IsSafeRelativeName(text);
    kvfmt::MediaNameBucket(text);
#endif
    return 0;
}

#else  // KV_MEDIA_SEED_WRITER

namespace {

using Bytes = std::vector<uint8_t>;

// A relocatable block grown at its end; every reference an offset from its start.
struct Block {
    Bytes b;
    explicit Block(size_t fixed) : b(fixed, 0) {}
    uint32_t Reserve(size_t n)
    {
        const auto at = static_cast<uint32_t>(b.size());
        b.resize(b.size() + n, 0);
        return at;
    }
    uint32_t Text(const std::string& s)
    {
        const uint32_t at = Reserve(s.size() + 1);
        std::memcpy(b.data() + at, s.c_str(), s.size() + 1);
        return at;
    }
    uint32_t Offsets(const std::vector<uint32_t>& items)
    {
        const uint32_t at = Reserve(4 * items.size());
        for (size_t i = 0; i < items.size(); ++i)
            Put32(at + 4 * i, items[i]);
        return at;
    }
    uint32_t Texts(const std::vector<std::string>& texts)
    {
        std::vector<uint32_t> offsets;
        for (const auto& t : texts)
            offsets.push_back(Text(t));
        return Offsets(offsets);
    }
    void Put16(size_t at, uint16_t v) { kvfmt::MediaStore16(b.data() + at, v); }
    void Put32(size_t at, uint32_t v) { kvfmt::MediaStore32(b.data() + at, v); }
    uint32_t Get32(size_t at) const { return kvfmt::MediaLoad32(b.data() + at); }
};

// Links a record into the hash whose 71 bucket offsets start at `buckets`.
void Hash(Block& d, size_t buckets, const std::string& name, uint32_t record)
{
    const uint32_t node = d.Reserve(kvfmt::kHashNodeSize);
    const size_t bucket = buckets + 4 * kvfmt::MediaNameBucket(name.c_str());
    d.Put32(node + kvfmt::kHnName, d.Text(name));
    d.Put32(node + kvfmt::kHnRecord, record);
    d.Put32(node + kvfmt::kHnNext, d.Get32(bucket));
    d.Put32(bucket, node);
}

uint32_t Component(Block& d, const std::string& name, const std::vector<std::string>& groups,
                   const std::vector<std::string>& subs)
{
    using namespace kvfmt;
    const uint32_t c = d.Reserve(kComponentSize);
    d.Put32(c + kCoName, d.Text(name));
    for (unsigned k : kCoTextSelectors)
        d.Put32(c + kCoSelectors + 4 * k, d.Text(k == 0 ? name : ""));
    d.Put16(c + kCoGroupCount, static_cast<uint16_t>(groups.size()));
    d.Put32(c + kCoGroupArray, d.Texts(groups));
    d.Put16(c + kCoSubCount, static_cast<uint16_t>(subs.size()));
    d.Put32(c + kCoSubArray, d.Texts(subs));
    return c;
}

uint32_t Folder(Block& d, uint32_t name, const std::vector<uint32_t>& folders, const std::vector<uint32_t>& shortcuts)
{
    using namespace kvfmt;
    const uint32_t f = d.Reserve(kFolderEntrySize);
    d.Put32(f + kFoName, name);
    d.Put32(f + kFoDisplay, d.Text("FolderKey"));
    d.Put16(f + kFoFolderCount, static_cast<uint16_t>(folders.size()));
    d.Put32(f + kFoFolderArray, d.Offsets(folders));
    d.Put16(f + kFoShortcutCount, static_cast<uint16_t>(shortcuts.size()));
    d.Put32(f + kFoShortcutArray, d.Offsets(shortcuts));
    return f;
}

// A descriptor with two components, one file group and all four sections,
// and its file table of two directories and three files; written as the
// target reads them: the descriptor's length, the descriptor, the table.
bool MediaSeed(Bytes* out)
{
    using namespace kvfmt;
    Block d(kMediaDescriptorSize);
    Block t(0);
    d.Put32(kMdName, d.Text("data"));
    d.Put16(kMdExtraCount, 1);
    d.Put32(kMdExtraList, d.Offsets({3}));

    const uint32_t program = Component(d, "Program", {"Core"}, {"Program\\Help"});
    const uint32_t help = Component(d, "Program\\Help", {}, {});
    d.Put32(kMdComponentList, program);
    d.Put32(program + kCoNext, help);
    Hash(d, kMdComponentHash, "Program", program);
    Hash(d, kMdComponentHash, "Program\\Help", help);

    const uint32_t group = d.Reserve(kFileGroupSize);
    for (size_t field : kFgTextFields)
        d.Put32(group + field, d.Text(field == kFgName ? "Core" : ""));
    d.Put32(group + kFgFirstFile, 0);
    d.Put32(group + kFgLastFile, 2);
    Hash(d, kMdGroupHash, "Core", group);

    const uint32_t setupType = d.Reserve(kSetupTypeRecordSize);
    d.Put32(setupType + kSrName, d.Text("Typical"));
    d.Put32(setupType + kSrDisplay, d.Text("TypicalKey"));
    d.Put32(setupType + kSrDescription, d.Text(""));
    d.Put32(setupType + kSrComponentCount, 1);
    d.Put32(setupType + kSrComponentArray, d.Texts({"Program"}));
    const uint32_t setupSection = d.Reserve(kSetupTypeSectionSize);
    d.Put32(setupSection + kStCount, 1);
    d.Put32(setupSection + kStSlots, d.Offsets({setupType}));
    d.Put32(kMdSetupTypes, setupSection);

    const uint32_t textSection = d.Reserve(kTextSubstSectionSize);
    const uint32_t substitution = d.Reserve(kTextSubstEntrySize);
    d.Put32(substitution + kTeName, d.Text("<TARGETDIR>"));
    d.Put32(substitution + kTeType, 4);
    d.Put32(substitution + kTeValue, d.Text(""));
    Hash(d, textSection + kTsBuckets, "<TARGETDIR>", substitution);
    d.Put32(kMdTextSubst, textSection);

    const uint32_t shortcut = d.Reserve(kShortcutEntrySize);
    for (size_t field : kSeTextFields)
        d.Put32(shortcut + field, d.Text("app.exe"));
    d.Put16(shortcut + kSeGroupCount, 1);
    d.Put32(shortcut + kSeGroupArray, d.Texts({"Core"}));
    const uint32_t product = Folder(d, d.Text("Product"), {}, {shortcut});
    std::vector<uint32_t> roots;
    for (unsigned i = 0; i < kShortcutRoots; ++i)
        roots.push_back(Folder(d, 0, i == 2 ? std::vector<uint32_t>{product} : std::vector<uint32_t>{}, {}));
    d.Put32(kMdShortcuts, d.Offsets(roots));

    const uint32_t value = d.Reserve(kRegistryValueSize);
    d.Put32(value + kRvName, d.Text("InstallDir"));
    d.Put16(value + kRvType, 2);
    d.Put32(value + kRvData, d.Text("[TARGETDIR]"));
    const uint32_t key = d.Reserve(kRegistryKeySize);
    d.Put32(key + kRkPath, d.Text("Software\\KvDemo"));
    d.Put32(key + kRkDefault, d.Text(""));
    d.Put16(key + kRkValueCount, 1);
    d.Put32(key + kRkValueArray, d.Offsets({value}));
    const uint32_t registryComponent = d.Reserve(kRegistryComponentSize);
    d.Put32(registryComponent + kRcName, d.Text("Program"));
    d.Put16(registryComponent + kRcGroupCount, 1);
    d.Put32(registryComponent + kRcGroupArray, d.Texts({"Core"}));
    d.Put16(registryComponent + kRcKeyLists[2], 1);
    d.Put32(registryComponent + kRcKeyLists[2] + 2, d.Offsets({key}));
    const uint32_t registry = d.Reserve(kRegistrySectionSize);
    d.Put16(registry + kRsCount, 1);
    d.Put32(registry + kRsArray, d.Offsets({registryComponent}));
    d.Put32(kMdRegistry, registry);

    const uint32_t dirs = t.Texts({"", "bin"});
    const uint32_t sources = t.Texts({"disk1"});
    std::vector<uint32_t> entries;
    const char* names[] = {"readme.txt", "app.exe", "lib.dll"};
    for (int i = 0; i < 3; ++i) {
        const uint32_t e = t.Reserve(kFileEntrySize);
        t.Put32(e + kFeFileName, t.Text(names[i]));
        t.Put16(e + kFeDirIndex, static_cast<uint16_t>(i == 0 ? 0 : 1));
        t.Put16(e + kFeEntryFlags, i == 2 ? kFileCompressed : uint16_t{0});
        t.Put32(e + kFeExpandedSize, 64 + i);
        t.Put32(e + kFeStoredSize, 64 + i);
        entries.push_back(e);
    }
    d.Put16(kMdDirCount, 2);
    d.Put32(kMdDirArray, dirs);
    d.Put16(kMdSourceCount, 1);
    d.Put32(kMdSourceArray, sources);
    d.Put32(kMdFileCount, 3);
    d.Put32(kMdFileArray, t.Offsets(entries));
    d.Put32(kMdFileTableSize, static_cast<uint32_t>(t.b.size()));

    // A seed the readers refuse would start the fuzzing at the first check.
    DescriptorCheck sections{};
    if (ValidateDescriptor(d.b.data(), d.b.size(), &sections) != kMediaOk || !sections.setupTypes ||
        !sections.textSubst || !sections.shortcuts || !sections.registry ||
        ValidateFileTable(d.b.data(), d.b.size(), t.b.data(), t.b.size(), kVolumeFlat) != kMediaOk)
        return false;
    out->assign(4, 0);
    MediaStore32(out->data(), static_cast<uint32_t>(d.b.size()));
    out->insert(out->end(), d.b.begin(), d.b.end());
    out->insert(out->end(), t.b.begin(), t.b.end());
    return true;
}

// layout.bin: two disks, the second volume in a subfolder, a few lead bytes
// between the header and the block.
bool LayoutSeed(Bytes* out)
{
    using namespace kvfmt;
    const std::vector<std::vector<std::pair<std::string, std::string>>> disks = {
        {{"data1.cab", ""}, {"_sys1.cab", ""}}, {{"data2.cab", "disk2"}}};
    Block b(kLayoutBlockFixed);
    std::vector<uint32_t> records;
    for (const auto& disk : disks) {
        std::vector<std::string> names, folders;
        for (const auto& [name, folder] : disk) {
            names.push_back(name);
            folders.push_back(folder);
        }
        const uint32_t r = b.Reserve(kLayoutDiskSize);
        b.Put16(r + kLdFileCount, static_cast<uint16_t>(disk.size()));
        b.Put32(r + kLdNames, b.Texts(names));
        b.Put32(r + kLdSubfolders, b.Texts(folders));
        records.push_back(r);
    }
    b.Put16(kLbDiskCount, static_cast<uint16_t>(disks.size()));
    b.Put32(kLbDiskArray, b.Offsets(records));
    constexpr size_t lead = 4;
    out->assign(kLayoutHeaderSize + lead, 0);
    MediaStore32(out->data() + kLhBlockSize, static_cast<uint32_t>(b.b.size()));
    MediaStore32(out->data() + kLhBlockOffset, static_cast<uint32_t>(kLayoutHeaderSize + lead));
    out->insert(out->end(), b.b.begin(), b.b.end());

    LayoutMap map{};
    unsigned disk = 0;
    const char* subfolder = nullptr;
    return ParseLayout(out->data(), out->size(), &map) == kMediaOk &&
           LayoutFindVolume(map, "data2.cab", &disk, &subfolder) == kMediaOk && disk == 2 && subfolder &&
           std::strcmp(subfolder, "disk2") == 0;
}

// os.dat: a lead section, two data sections, an ignored one between them.
bool PlatformSeed(Bytes* out)
{
    const std::string text =
        "[Platforms]\r\n"
        "Lead=1\r\n"
        "[1a]\r\n"
        "Windows NT=0x00000001\r\n"
        "no equals sign\r\n"
        "Windows 95=00000002\r\n"
        "[zz]\n"
        "Hidden=3\n"
        "[2]\n"
        "Server=0x0000000100000000";
    out->assign(text.begin(), text.end());
    size_t entries = 0;
    const kvfmt::PlatformSink sink{&entries, [](void*, uint32_t) { return true; },
                                   [](void* c, const kvfmt::PlatformEntry&) {
                                       ++*static_cast<size_t*>(c);
                                       return true;
                                   }};
    return kvfmt::ParsePlatformTable(text.data(), text.size(), sink) == kvfmt::kMediaOk && entries == 3;
}

// The first bytes of a volume: its header, naming a descriptor after it.
bool VolumeSeed(Bytes* out)
{
    kvfmt::VolumeHeader header{};
    header.version = kvfmt::kVolumeVersionBits;
    header.flags = kvfmt::kVolumeLastContinues;
    header.descriptorOffset = kvfmt::kVolumeHeaderSize;
    header.descriptorSize = kvfmt::kMediaDescriptorSize;
    header.lastFile = 2;
    out->assign(kvfmt::kVolumeHeaderSize, 0);
    kvfmt::WriteVolumeHeader(header, out->data());
    kvfmt::VolumeHeader again{};
    return kvfmt::ReadVolumeHeader(out->data(), out->size(), &again) == kvfmt::kMediaOk &&
           again.descriptorSize == header.descriptorSize && again.lastFile == header.lastFile;
}

bool Save(const std::string& path, bool (*make)(Bytes*))
{
    Bytes bytes;
    if (!make(&bytes)) {
        std::fprintf(stderr, "media_seed_writer: the seed for %s is not read back as valid\n", path.c_str());
        return false;
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: media_seed_writer DIRECTORY\n");
        return 2;
    }
    const std::string dir = argv[1];
    if (!Save(dir + "/media.bin", MediaSeed) || !Save(dir + "/layout.bin", LayoutSeed) ||
        !Save(dir + "/os.dat", PlatformSeed) || !Save(dir + "/volume.hdr", VolumeSeed)) {
        std::fprintf(stderr, "media_seed_writer: cannot write the seeds in %s\n", dir.c_str());
        return 1;
    }
    return 0;
}

#endif  // KV_MEDIA_SEED_WRITER
