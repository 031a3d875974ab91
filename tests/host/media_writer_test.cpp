// The media builder: what it writes must pass the validating readers, read
// back to the model it was given (components, groups, sections, every file's
// bytes and properties), place descriptor and file table where the engine
// reads them, split files across volumes in parts that each expand on their
// own, start groups in later volumes when asked, and refuse models it
// cannot write.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "formats/media_format.h"
#include "formats/media_writer.h"
#include "tools/kvmedia_lib.h"

namespace {

using namespace kvfmt;
using Bytes = std::vector<uint8_t>;

// Returns deterministic pseudo-random bytes: each step advances a 32-bit linear congruential state
// and keeps bits 16..23 of it. The same size and seed always give the same bytes, so expected
// contents can be rebuilt for comparison, and the output barely shrinks under zlib.
Bytes Noise(size_t size, uint32_t seed)
{
    Bytes b(size);
    for (auto& x : b) {
        // The multiply and add wrap modulo 2^32, which is defined for unsigned arithmetic.
        seed = seed * 1103515245u + 12345u;
        x = static_cast<uint8_t>(seed >> 16);
    }
    return b;
}

// Returns compressible bytes drawn from a fixed word list. The i / 97 term shifts the phase by one
// every 97 bytes. For example, with seed 2, byte 0 is kWords[2] = 't' and byte 1 is kWords[9] =
// 'i'.
Bytes Text(size_t size, uint32_t seed)
{
    static const char kWords[] = "setup media volume group component file ";
    Bytes b(size);
    for (size_t i = 0; i < size; ++i)
        b[i] = static_cast<uint8_t>(kWords[(i * 7 + seed + i / 97) % (sizeof kWords - 1)]);
    return b;
}

// Builds a spec entry from directory, name and contents; every other field keeps its default.
MediaSpecFile File(const std::string& dir, const std::string& name, Bytes bytes)
{
    MediaSpecFile f;
    f.dir = dir;
    f.name = name;
    f.bytes = std::move(bytes);
    return f;
}

// Appends one zlib stream at level 6 to whatever out already holds and returns false when
// compress2 fails.
MediaCompressor Zlib()
{
    return [](const uint8_t* data, size_t size, MediaBytes* out) {
        // compressBound gives the worst-case output size, so compress2 cannot run short of room.
        // compress2 then overwrites bound with the real length, which the second resize trims to.
        uLongf bound = compressBound(static_cast<uLong>(size));
        const size_t at = out->size();
        out->resize(at + bound);
        if (compress2(out->data() + at, &bound, data, static_cast<uLong>(size), 6) != Z_OK)
            return false;
        out->resize(at + bound);
        return true;
    };
}

// A product with the shapes that matter: empty, small, compressible and
// incompressible files, a directory entry, subcomponents and requirements.
MediaSpec Product(bool compressed, bool scrambled, uint64_t limit)
{
    // A limit of 0 means no volume size limit; the cases below with limit 0 expect a single volume
    // and skip the per-volume size check.
    MediaSpec s;
    s.volumeSizeLimit = limit;
    s.compress = Zlib();
    MediaSpecGroup program;
    program.name = "Program";
    program.compressed = compressed;
    program.scrambled = scrambled;
    // Entries are numbered across groups in spec order: app.exe 0, empty.txt 1, lib.dll 2, the
    // logs directory 3, manual.txt 4, pic.bin 5. The later tests rely on these indexes, for
    // example lastFile 5 and Docs starting at 4.
    program.files.push_back(File("", "app.exe", Noise(5000, 1)));
    program.files.push_back(File("", "empty.txt", {}));
    program.files.push_back(File("bin", "lib.dll", Text(30000, 2)));
    // Non-default version, attribute, date and time values let the round trip notice any field
    // that is dropped.
    program.files.back().versionHigh = 0x00010002;
    program.files.back().versionLow = 0x00030004;
    program.files.back().attributes = 0x21;
    // These are MS-DOS packed fields. The date holds years since 1980 in bits 9..15, the month in
    // 5..8 and the day in 0..4. The time holds hours in bits 11..15, minutes in 5..10 and seconds
    // / 2 in 0..4.
    program.files.back().dosDate = (21 << 9) | (2 << 5) | 3;
    program.files.back().dosTime = (4 << 11) | (5 << 5) | 3;
    // The directory entry has only a dir, no name and no bytes, so it reads back with expanded
    // size 0.
    MediaSpecFile logs;
    logs.dir = "logs";
    logs.isDirectory = true;
    program.files.push_back(logs);
    MediaSpecGroup docs;
    docs.name = "Docs";
    docs.compressed = compressed;
    docs.scrambled = scrambled;
    docs.files.push_back(File("doc", "manual.txt", Text(12000, 3)));
    // A backslash separates nested directory levels.
    docs.files.push_back(File("doc\\img", "pic.bin", Noise(3000, 4)));
    s.groups = {program, docs};
    MediaSpecComponent app;
    app.name = "App";
    // texts and numbers are indexed slots; only the slots set here differ from their defaults.
    app.texts[0] = "AppName";
    app.texts[4] = "<TARGETDIR>";
    app.numbers[3] = 0x400;
    app.groups = {"Program"};
    MediaSpecComponent help;
    // The backslash makes this a subcomponent of App. The refusal test shows that a missing parent
    // or an empty part is rejected.
    help.name = "App\\Help";
    help.groups = {"Docs"};
    // Help's requirement on App is what makes App list Help among its dependents on read-back.
    help.required = {"App"};
    // App leaves slot 8 unset and reads back 1 there; setting 0 here checks that an explicit value
    // overrides that.
    help.numbers[8] = 0;
    s.components = {app, help};
    return s;
}

// Reads built volumes back through the kvmedia reader.
kvmedia::MediaImage ReadBack(const MediaBuildResult& built, const std::string& first = "data1.cab")
{
    // The reader asks for volume n (1-based) by name. The callback serves built volume n only when
    // its name matches, so a wrong name or a number past the last volume fails the read.
    return kvmedia::ReadMedia(first, [&](unsigned n, const std::string& name, Bytes* bytes, std::string* where) {
        if (n > built.volumes.size() || built.volumes[n - 1].name != name)
            return false;
        *bytes = built.volumes[n - 1].bytes;
        *where = name;
        return true;
    });
}

// Parses a volume header, reporting a parse failure as a non-fatal expectation tagged with the
// volume name. It starts from a zeroed header.
VolumeHeader Header(const MediaVolume& v)
{
    VolumeHeader h{};
    EXPECT_EQ(ReadVolumeHeader(v.bytes.data(), v.bytes.size(), &h), kMediaOk) << v.name;
    return h;
}

// The buffer is one byte larger than expected, so output longer than expected either fails with a
// zlib error or comes back one byte too long. In both cases it compares unequal. Any zlib error
// returns an empty vector.
Bytes InflateAll(const uint8_t* data, size_t size, size_t expected)
{
    Bytes out(expected + 1);
    uLongf n = static_cast<uLongf>(out.size());
    if (uncompress(out.data(), &n, data, static_cast<uLong>(size)) != Z_OK)
        return {};
    out.resize(n);
    return out;
}

// Each case builds Product, checks the volume count and limit, reads the media back, and then
// checks every group's file range and every file's fields and extracted bytes against the spec.
TEST(MediaWriter, RoundTripsEveryFileAndProperty)
{
    struct Case {
        const char* label;
        bool compressed;
        bool scrambled;
        uint64_t limit;
        size_t minVolumes;
    };
    // The files hold 5000 + 0 + 30000 + 12000 + 3000 = 50000 bytes. Stored with a 24000 limit,
    // that needs at least 3 volumes. Compressed with a 5000 limit, the 8000 bytes of Noise alone
    // stay near that size, so 3 is again a lower bound.
    const Case cases[] = {
        {"stored, one volume", false, false, 0, 1},
        {"compressed, one volume", true, false, 0, 1},
        {"compressed and scrambled", true, true, 0, 1},
        {"stored and scrambled, split", false, true, 24000, 3},
        {"compressed, split", true, false, 5000, 3},
        {"compressed and scrambled, split", true, true, 5000, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const MediaSpec spec = Product(c.compressed, c.scrambled, c.limit);
        MediaBuildResult built;
        std::string error;
        ASSERT_TRUE(BuildMedia(spec, &built, &error)) << error;
        ASSERT_GE(built.volumes.size(), c.minVolumes);
        // With a limit set, every volume must fit, including the one that carries the descriptor.
        for (const auto& v : built.volumes) {
            if (c.limit) {
                EXPECT_LE(v.bytes.size(), c.limit) << v.name;
            }
        }

        const kvmedia::MediaImage m = ReadBack(built);
        ASSERT_TRUE(m.ok) << m.error;
        // VerifyMedia returns a list of problems, and an empty list means none were found.
        EXPECT_EQ(kvmedia::VerifyMedia(m), std::vector<std::string>{});
        EXPECT_EQ(m.volumes.size(), built.volumes.size());
        // index walks all files in spec group order, which matches the reader's flat file list.
        // splits counts entries flagged as split.
        size_t index = 0, splits = 0;
        for (const auto& g : spec.groups) {
            const kvmedia::GroupRecord* rg = m.FindGroup(g.name);
            ASSERT_NE(rg, nullptr) << g.name;
            // Group records give inclusive file ranges: Program 0..3 and Docs 4..5.
            EXPECT_EQ(rg->firstFile, index);
            EXPECT_EQ(rg->lastFile, index + g.files.size() - 1);
            EXPECT_EQ(rg->useLibrary, c.compressed ? 1u : 0u);
            for (const auto& f : g.files) {
                const kvmedia::FileRecord& r = m.files[index];
                EXPECT_EQ(r.dir, f.dir);
                EXPECT_EQ(r.name, f.name);
                EXPECT_EQ(r.group, g.name);
                EXPECT_EQ(r.attributes, f.attributes);
                EXPECT_EQ(r.dosDate, f.dosDate);
                EXPECT_EQ(r.dosTime, f.dosTime);
                EXPECT_EQ(r.versionHigh, f.versionHigh);
                EXPECT_EQ(r.versionLow, f.versionLow);
                EXPECT_EQ(r.expandedSize, f.bytes.size());
                EXPECT_EQ((r.flags & kFileDirectory) != 0, f.isDirectory);
                // Directory entries carry no data, so their compression and scrambling flags are
                // not checked.
                if (!f.isDirectory) {
                    EXPECT_EQ((r.flags & kFileCompressed) != 0, c.compressed);
                    EXPECT_EQ((r.flags & kFileScrambled) != 0, c.scrambled);
                }
                splits += (r.flags & kFileSplit) ? 1 : 0;
                Bytes bytes;
                std::string why;
                // ExtractFile gathers the parts across volumes and undoes scrambling and
                // compression; why receives the failure reason.
                EXPECT_TRUE(kvmedia::ExtractFile(m, static_cast<uint32_t>(index), &bytes, &why)) << f.name << ": " << why;
                EXPECT_TRUE(bytes == f.bytes) << f.name;
                ++index;
            }
        }
        // Every nonzero limit in the cases is below the 50000-byte payload, so some file must be
        // split. Unlimited builds must split none.
        EXPECT_EQ(splits > 0, c.limit != 0) << "a volume limit below the payload splits files";
    }
}

TEST(MediaWriter, DescriptorAndFileTableSitWhereTheEngineReadsThem)
{
    MediaSpec spec = Product(true, false, 0);
    MediaBuildResult built;
    std::string error;
    ASSERT_TRUE(BuildMedia(spec, &built, &error)) << error;
    const Bytes& v1 = built.volumes[0].bytes;
    const VolumeHeader h = Header(built.volumes[0]);
    EXPECT_EQ(h.version, kVolumeVersionBits);
    EXPECT_EQ(h.descriptorOffset, built.descriptorOffset);
    EXPECT_EQ(h.descriptorSize, built.descriptorSize);
    EXPECT_EQ(h.firstFile, 0u);
    // Without a limit, all six entries (indexes 0..5) sit in volume 1.
    EXPECT_EQ(h.lastFile, 5u);
    const uint8_t* d = v1.data() + h.descriptorOffset;
    DescriptorCheck sections{};
    // Product sets no setup types, substitutions, shortcuts or registry entries, yet all four
    // sections are expected to be present.
    ASSERT_EQ(ValidateDescriptor(d, h.descriptorSize, &sections), kMediaOk);
    EXPECT_TRUE(sections.setupTypes && sections.textSubst && sections.shortcuts && sections.registry);
    // The file table lies at the descriptor's position plus 512.
    const uint32_t tableAt = MediaLoad32(d + kMdFileTablePosition) + kFileTableBase;
    EXPECT_EQ(tableAt, built.fileTableOffset);
    const uint32_t tableSize = MediaLoad32(d + kMdFileTableSize);
    // Widening to 64 bits keeps the sum from wrapping, so the table must lie wholly inside volume
    // 1 before it is validated.
    ASSERT_LE(uint64_t{tableAt} + tableSize, v1.size());
    EXPECT_EQ(ValidateFileTable(d, h.descriptorSize, v1.data() + tableAt, tableSize, h.flags), kMediaOk);
    // Later volumes describe nothing but their entries.
    spec.volumeSizeLimit = 6000;
    ASSERT_TRUE(BuildMedia(spec, &built, &error)) << error;
    // The loop starts at 1 because volume 1 carries the descriptor.
    for (size_t v = 1; v < built.volumes.size(); ++v) {
        const VolumeHeader later = Header(built.volumes[v]);
        EXPECT_EQ(later.descriptorOffset, 0u);
        EXPECT_EQ(later.descriptorSize, 0u);
    }
}

TEST(MediaWriter, ComponentsSectionsAndListsReadBack)
{
    MediaSpec spec = Product(true, false, 0);
    MediaSpecComponent extra;
    extra.name = "Extra";
    // Requiring both App and App\Help adds Extra to the dependents of each of them.
    extra.required = {"App", "App\\Help"};
    extra.fallback = 1;
    extra.flags = 0x4;
    // The backslash and n are two literal characters and must read back unchanged, not as a
    // newline.
    extra.texts[11] = "line\\nbreak";
    extra.numbers[14] = 77;
    spec.components.push_back(extra);
    spec.setupTypes.push_back(MediaSpecSetupType{false, "Typical", "TypKey", "TypDesc", {"App", "", "Extra"}});
    // This entry sets only the leading flag, which reads back as emptySlot.
    spec.setupTypes.push_back(MediaSpecSetupType{true, "", "", "", {}});
    spec.setupTypes.push_back(MediaSpecSetupType{false, "Custom", "", "", {}});
    // Each entry is a token, a type and a value. The read-back goes through a map keyed by token,
    // so their order is not checked.
    spec.textSubst = {{"<TARGETDIR>", 3, "C:\\Prod"}, {"<PATH>", 2, "PATH"}, {"<KEY>", 1, "HKLM\\Software\\X"}};
    // 0xFFFFFFFF checks that a full 32-bit value survives.
    spec.extraList = {5, 7, 0xFFFFFFFFu};
    spec.selectorData[0] = 0xAB;
    MediaSpecShortcut sc;
    sc.name = "Prod";
    sc.target = "<TARGETDIR>\\app.exe";
    sc.show = 3;
    sc.iconIndex = 2;
    sc.groups = {"Program"};
    MediaSpecFolder folder;
    folder.name = "Prod";
    folder.shortcuts = {sc};
    // Only root 2 gets a folder; roots 0 and 4 are checked to be empty afterwards.
    spec.shortcutRoots[2].folders = {folder};
    MediaSpecRegistryComponent rc;
    rc.component = "App";
    rc.groups = {"Program"};
    // Only key slot 2 is filled, with two values given as name, type and data.
    rc.keys[2] = {MediaSpecRegistryKey{"Software\\Prod", "dflt", {{"Path", 2, "<TARGETDIR>"}, {"Bin", 1, "0A0B"}}}};
    spec.registry = {rc};

    MediaBuildResult built;
    std::string error;
    ASSERT_TRUE(BuildMedia(spec, &built, &error)) << error;
    const kvmedia::MediaImage m = ReadBack(built);
    ASSERT_TRUE(m.ok) << m.error;
    EXPECT_EQ(kvmedia::VerifyMedia(m), std::vector<std::string>{});
    EXPECT_EQ(m.descriptorName, "data");

    ASSERT_EQ(m.components.size(), 3u);
    // Subs come from the name prefix of App\Help. Dependents are gathered from the other
    // components' required lists, in list order.
    EXPECT_EQ(m.components[0].name, "App");   // list order
    EXPECT_EQ(m.components[0].subs, std::vector<std::string>{"App\\Help"});
    EXPECT_EQ(m.components[0].dependents, (std::vector<std::string>{"App\\Help", "Extra"}));
    EXPECT_EQ(m.components[0].texts[0], "AppName");
    EXPECT_EQ(m.components[0].texts[4], "<TARGETDIR>");
    EXPECT_EQ(m.components[0].numbers[3], 0x400u);
    // App never set slots 2 or 8, yet both read back 1.
    EXPECT_EQ(m.components[0].numbers[2], 1u);   // visible by default
    EXPECT_EQ(m.components[0].numbers[8], 1u);   // selected by default
    EXPECT_EQ(m.components[1].numbers[8], 0u);
    EXPECT_EQ(m.components[1].dependents, std::vector<std::string>{"Extra"});
    EXPECT_EQ(m.components[2].required, (std::vector<std::string>{"App", "App\\Help"}));
    EXPECT_EQ(m.components[2].fallback, 1u);
    EXPECT_EQ(m.components[2].flags, 0x4);
    EXPECT_EQ(m.components[2].texts[11], "line\\nbreak");
    EXPECT_EQ(m.components[2].numbers[14], 77u);

    ASSERT_EQ(m.setupTypes.size(), 3u);
    EXPECT_EQ(m.setupTypes[0].name, "Typical");
    EXPECT_EQ(m.setupTypes[0].displayKey, "TypKey");
    EXPECT_EQ(m.setupTypes[0].components, (std::vector<std::string>{"App", "", "Extra"}));   // "" was a 0 element
    EXPECT_TRUE(m.setupTypes[1].emptySlot);
    EXPECT_EQ(m.setupTypes[2].name, "Custom");

    std::map<std::string, std::pair<uint32_t, std::string>> tokens;
    for (const auto& e : m.textSubst)
        tokens[e.name] = {e.type, e.value};
    EXPECT_EQ(tokens["<TARGETDIR>"], (std::pair<uint32_t, std::string>{3, "C:\\Prod"}));
    EXPECT_EQ(tokens["<PATH>"], (std::pair<uint32_t, std::string>{2, "PATH"}));
    EXPECT_EQ(tokens["<KEY>"], (std::pair<uint32_t, std::string>{1, "HKLM\\Software\\X"}));
    EXPECT_EQ(m.extraList, (std::vector<uint32_t>{5, 7, 0xFFFFFFFFu}));
    EXPECT_EQ(m.selectorData[0], 0xAB);

    ASSERT_EQ(m.shortcutRoots[2].folders.size(), 1u);
    const MediaSpecFolder& rf = m.shortcutRoots[2].folders[0];
    EXPECT_EQ(rf.name, "Prod");
    ASSERT_EQ(rf.shortcuts.size(), 1u);
    EXPECT_EQ(rf.shortcuts[0].target, "<TARGETDIR>\\app.exe");
    EXPECT_EQ(rf.shortcuts[0].show, 3u);
    EXPECT_EQ(rf.shortcuts[0].iconIndex, 2u);
    EXPECT_EQ(rf.shortcuts[0].groups, std::vector<std::string>{"Program"});
    // A root holds both folders and direct shortcuts, so each kind is checked empty on a different
    // root.
    EXPECT_TRUE(m.shortcutRoots[0].folders.empty() && m.shortcutRoots[4].shortcuts.empty());

    ASSERT_EQ(m.registry.size(), 1u);
    EXPECT_EQ(m.registry[0].component, "App");
    ASSERT_EQ(m.registry[0].keys[2].size(), 1u);
    // Only slot 2 was filled; the other key slots must come back empty.
    EXPECT_TRUE(m.registry[0].keys[0].empty() && m.registry[0].keys[1].empty() && m.registry[0].keys[3].empty());
    const MediaSpecRegistryKey& key = m.registry[0].keys[2][0];
    EXPECT_EQ(key.path, "Software\\Prod");
    EXPECT_EQ(key.defaultValue, "dflt");
    ASSERT_EQ(key.values.size(), 2u);
    EXPECT_EQ(key.values[1].name, "Bin");
    EXPECT_EQ(key.values[1].type, 1);
    EXPECT_EQ(key.values[1].data, "0A0B");
}

// A split file: the first part ends volume n (flag 0x2, fields 48..56), the
// rest begins volume n+1 (flag 0x1, fields 36..44); each part is a zlib
// stream of its own and scrambling starts again at 0 in each.
TEST(MediaWriter, SplitPartsExpandOnTheirOwn)
{
    MediaSpec spec;
    spec.compress = Zlib();
    // The group sets only scrambled, yet the file is expected compressed. The 5000 Noise bytes
    // barely shrink, so they cannot fit under the 4096 limit and must split across exactly two
    // volumes.
    spec.volumeSizeLimit = 4096;
    MediaSpecGroup g;
    g.name = "G";
    g.scrambled = true;
    const Bytes big = Noise(5000, 9);
    g.files = {File("", "big.bin", big)};
    spec.groups = {g};
    MediaBuildResult built;
    std::string error;
    ASSERT_TRUE(BuildMedia(spec, &built, &error)) << error;
    ASSERT_EQ(built.volumes.size(), 2u);
    const VolumeHeader h1 = Header(built.volumes[0]);
    const VolumeHeader h2 = Header(built.volumes[1]);
    // Volume 1's flag marks its last entry as continuing, and volume 2's flag marks its first
    // entry as a continuation.
    EXPECT_EQ(h1.flags, kVolumeLastContinues);
    EXPECT_EQ(h2.flags, kVolumeFirstContinues);
    EXPECT_EQ(h1.lastFile, 0u);
    EXPECT_EQ(h2.firstFile, 0u);
    EXPECT_EQ(h2.lastFile, 0u);
    // The two expanded parts must add up to the 5000 original bytes.
    EXPECT_EQ(h1.lastPartExpanded + h2.firstContExpanded, big.size());
    EXPECT_EQ(built.files[0].flags, kFileSplit | kFileCompressed | kFileScrambled);
    EXPECT_EQ(built.files[0].dataOffset, h1.lastPartOffset);
    EXPECT_EQ(built.files[0].storedSize, h1.lastPartStored + h2.firstContStored);
    // The first part runs to the very end of volume 1.
    EXPECT_EQ(h1.lastPartOffset + h1.lastPartStored, built.volumes[0].bytes.size());
    // The continuation starts at the same kFileTableBase offset that is added to the file table
    // position.
    EXPECT_EQ(h2.firstContOffset, kFileTableBase);

    Bytes part1(built.volumes[0].bytes.begin() + h1.lastPartOffset, built.volumes[0].bytes.end());
    Bytes part2(built.volumes[1].bytes.begin() + h2.firstContOffset,
                built.volumes[1].bytes.begin() + h2.firstContOffset + h2.firstContStored);
    // Each part is unscrambled and inflated alone, which shows that neither depends on state left
    // by the other.
    MediaUnscramble(part1.data(), part1.size(), 0);
    MediaUnscramble(part2.data(), part2.size(), 0);
    const Bytes first = InflateAll(part1.data(), part1.size(), h1.lastPartExpanded);
    const Bytes rest = InflateAll(part2.data(), part2.size(), h2.firstContExpanded);
    // The first part holds the leading lastPartExpanded bytes and the second part holds the rest.
    EXPECT_TRUE(first == Bytes(big.begin(), big.begin() + h1.lastPartExpanded));
    EXPECT_TRUE(rest == Bytes(big.begin() + h1.lastPartExpanded, big.end()));
}

TEST(MediaWriter, GroupStartsInALaterVolumeWithEmptyVolumesBetween)
{
    MediaSpec spec = Product(true, false, 0);
    // Program fits in volume 1, so asking Docs to start in volume 3 leaves volume 2 without
    // entries.
    spec.groups[1].startVolume = 3;
    MediaBuildResult built;
    std::string error;
    ASSERT_TRUE(BuildMedia(spec, &built, &error)) << error;
    ASSERT_EQ(built.volumes.size(), 3u);
    // Volume names carry their 1-based number.
    EXPECT_EQ(built.volumes[2].name, "data3.cab");
    const VolumeHeader empty = Header(built.volumes[1]);
    EXPECT_GT(empty.firstFile, empty.lastFile);   // holds no entry
    // An empty volume reports the index of the next entry, Docs' first file 4, as its firstFile.
    EXPECT_EQ(empty.firstFile, 4u);
    const VolumeHeader third = Header(built.volumes[2]);
    EXPECT_EQ(third.firstFile, 4u);
    EXPECT_EQ(third.lastFile, 5u);
    const kvmedia::MediaImage m = ReadBack(built);
    ASSERT_TRUE(m.ok) << m.error;
    // Group volumes are 1-based.
    EXPECT_EQ(m.FindGroup("Docs")->volume, 3u);
    EXPECT_EQ(m.FindGroup("Program")->volume, 1u);
    EXPECT_EQ(kvmedia::VerifyMedia(m), std::vector<std::string>{});

    // The first group alone in volume 2: volume 1 holds no entry, its first
    // index above its last whether they are compared signed or unsigned.
    spec.groups[0].startVolume = 2;
    // Setting 0 clears Docs' requested start, so Docs follows Program into volume 2.
    spec.groups[1].startVolume = 0;
    ASSERT_TRUE(BuildMedia(spec, &built, &error)) << error;
    EXPECT_EQ(Header(built.volumes[0]).firstFile, 1u);
    EXPECT_EQ(Header(built.volumes[0]).lastFile, 0u);
    const kvmedia::MediaImage m2 = ReadBack(built);
    ASSERT_TRUE(m2.ok) << m2.error;
    EXPECT_EQ(m2.FindGroup("Program")->volume, 2u);
    EXPECT_EQ(kvmedia::VerifyMedia(m2), std::vector<std::string>{});
}

// Flat media: each file's entry names its source folder (full or relative,
// shared folders listed once) and the volume holds no file data.
TEST(MediaWriter, FlatMediaListSourceFoldersAndHoldNoData)
{
    MediaSpec spec;
    // kVolumeFlat makes the volume hold the descriptor and entries only; the file data stays in
    // the source folders.
    spec.headerFlags = kVolumeFlat;
    MediaSpecGroup g;
    g.name = "Flat";
    // The sizes 100, 200 and 300 give the group expanded size of 600 checked below.
    g.files = {File("", "a.txt", Text(100, 1)), File("sub", "b.txt", Text(200, 2)), File("", "c.txt", Text(300, 3))};
    g.files[0].sourceFolder = "C:\\Source\\Disk1";
    g.files[1].sourceFolder = "disk2";
    // File 2 shares file 0's folder, so the folder is listed once and both entries point at index
    // 0.
    g.files[2].sourceFolder = "C:\\Source\\Disk1";
    spec.groups = {g};
    MediaSpecComponent c;
    c.name = "Main";
    c.groups = {"Flat"};
    spec.components = {c};
    MediaBuildResult built;
    std::string error;
    ASSERT_TRUE(BuildMedia(spec, &built, &error)) << error;
    ASSERT_EQ(built.volumes.size(), 1u);
    // The volume ends right after the descriptor, so no file bytes were written.
    EXPECT_EQ(built.volumes[0].bytes.size(), uint64_t{built.descriptorOffset} + built.descriptorSize);
    EXPECT_TRUE(Header(built.volumes[0]).flags & kVolumeFlat);
    const kvmedia::MediaImage m = ReadBack(built);
    ASSERT_TRUE(m.ok) << m.error;
    EXPECT_EQ(m.sources, (std::vector<std::string>{"C:\\Source\\Disk1", "disk2"}));
    ASSERT_EQ(m.files.size(), 3u);
    const uint16_t sourceOf[] = {0, 1, 0};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(m.files[i].sourceIndex, sourceOf[i]) << i;
        EXPECT_EQ(m.files[i].flags, 0u) << i;
        EXPECT_EQ(m.files[i].expandedSize, g.files[i].bytes.size()) << i;
        // Nothing is compressed, so the stored size equals the expanded size.
        EXPECT_EQ(m.files[i].storedSize, g.files[i].bytes.size()) << i;
    }
    EXPECT_EQ(m.FindGroup("Flat")->expandedSize, 600u);
}

TEST(MediaWriter, RefusesModelsItCannotWrite)
{
    struct Case {
        const char* label;
        void (*edit)(MediaSpec&);
        const char* message;
    };
    // Some of these need explaining. "App\\\\Help" is App, two backslashes, Help, which leaves an
    // empty part. A 1000-byte limit cannot hold the descriptor. With a 4000 limit, 20000 noise
    // bytes in one file would need more than two volumes. With a 6000 limit, Program's data
    // already runs past volume 1, so Docs cannot start there.
    const Case cases[] = {
        {"duplicate component", [](MediaSpec& s) { s.components.push_back(s.components[0]); }, "listed twice"},
        {"duplicate group", [](MediaSpec& s) { s.groups.push_back(s.groups[0]); }, "listed twice"},
        {"orphan subcomponent", [](MediaSpec& s) { s.components[1].name = "None\\Help"; }, "no parent"},
        {"empty component part", [](MediaSpec& s) { s.components[1].name = "App\\\\Help"; }, "not a valid component"},
        {"directory leaves the destination", [](MediaSpec& s) { s.groups[0].files[0].dir = "..\\up"; }, "safe"},
        {"drive in a file name", [](MediaSpec& s) { s.groups[0].files[0].name = "C:x.exe"; }, "safe"},
        {"first volume without a number", [](MediaSpec& s) { s.firstVolume = "x.cab"; }, "base name"},
        {"limit below the descriptor", [](MediaSpec& s) { s.volumeSizeLimit = 1000; }, "smaller than"},
        {"file wider than two volumes", [](MediaSpec& s) { s.volumeSizeLimit = 4000; s.groups[0].files[0].bytes = Noise(20000, 5); },
         "two volumes"},
        {"start volume behind the data", [](MediaSpec& s) { s.volumeSizeLimit = 6000; s.groups[1].startVolume = 1; },
         "cannot start"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case edits a fresh Product, so edits never pile up.
        MediaSpec spec = Product(true, false, 0);
        c.edit(spec);
        MediaBuildResult built;
        std::string error;
        // Only the failure and a fragment of the message are checked, not what was left in built.
        EXPECT_FALSE(BuildMedia(spec, &built, &error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    // Tests that need media the engine must refuse can switch the check off.
    MediaSpec unsafe = Product(true, false, 0);
    unsafe.groups[0].files[0].dir = "..\\up";
    // With checkNames off, the escaping directory is written into the volume, and the reader's own
    // name check then fails the read.
    unsafe.checkNames = false;
    MediaBuildResult built;
    std::string error;
    ASSERT_TRUE(BuildMedia(unsafe, &built, &error)) << error;
    const kvmedia::MediaImage m = ReadBack(built);
    EXPECT_FALSE(m.ok);
    EXPECT_NE(m.error.find("unsafe name"), std::string::npos) << m.error;
}

TEST(MediaWriter, StoredZlibStreamsInflateWithZlib)
{
    // The sizes sit around deflate's 65535-byte stored-block limit: empty, one byte, exactly one
    // block, one byte over, and several blocks.
    for (size_t size : {size_t{0}, size_t{1}, size_t{65535}, size_t{65536}, size_t{200001}}) {
        SCOPED_TRACE(size);
        const Bytes data = Noise(size, static_cast<uint32_t>(size));
        const MediaBytes stream = MediaStoredZlib(data.data(), data.size());
        EXPECT_TRUE(InflateAll(stream.data(), stream.size(), size) == data);
    }
    // The media built without a compressor is read by zlib like any other.
    MediaSpec spec = Product(true, true, 20000);
    // The compressor is removed while the groups stay compressed and scrambled with a 20000 limit,
    // so split parts must also inflate.
    spec.compress = nullptr;
    MediaBuildResult built;
    std::string error;
    ASSERT_TRUE(BuildMedia(spec, &built, &error)) << error;
    const kvmedia::MediaImage m = ReadBack(built);
    ASSERT_TRUE(m.ok) << m.error;
    EXPECT_EQ(kvmedia::VerifyMedia(m), std::vector<std::string>{});
}

TEST(MediaWriter, LayoutAndPlatformTableReadBack)
{
    MediaSpec data = Product(true, false, 5000);
    MediaSpec sys;
    sys.firstVolume = "_sys1.cab";
    MediaBuildResult dataBuilt, sysBuilt;
    std::string error;
    ASSERT_TRUE(BuildMedia(data, &dataBuilt, &error)) << error;
    ASSERT_TRUE(BuildMedia(sys, &sysBuilt, &error)) << error;
    ASSERT_GE(dataBuilt.volumes.size(), 3u);
    EXPECT_EQ(sysBuilt.volumes[0].name, "_sys1.cab");
    // The system media comes first. In both layouts _sys1.cab is on disk 1; with one disk per
    // volume, data3.cab lands on disk 3.
    const std::vector<const MediaBuildResult*> both{&sysBuilt, &dataBuilt};

    struct Case {
        const char* label;
        std::vector<MediaLayoutDisk> disks;
        unsigned diskOfVolume3;
    };
    const Case cases[] = {{"one disk", OneDiskLayout(both), 1}, {"disk per volume", DiskPerVolumeLayout(both), 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const MediaBytes bytes = BuildLayout(c.disks);
        LayoutMap map{};
        ASSERT_EQ(ParseLayout(bytes.data(), bytes.size(), &map), kMediaOk);
        EXPECT_EQ(map.diskCount, c.disks.size());
        unsigned disk = 0;
        const char* sub = nullptr;
        // A full path and an upper-case name still find data3.cab, so the lookup ignores the
        // directory and letter case. The empty sub means no subfolder.
        ASSERT_EQ(LayoutFindVolume(map, "C:\\setup\\DATA3.CAB", &disk, &sub), kMediaOk);
        EXPECT_EQ(disk, c.diskOfVolume3);
        EXPECT_STREQ(sub, "");
        ASSERT_EQ(LayoutFindVolume(map, "_sys1.cab", &disk, &sub), kMediaOk);
        EXPECT_EQ(disk, 1u);
    }
    // Each disk lists one volume with its subfolder, and data2.cab's subfolder is disk2.
    const std::vector<MediaLayoutDisk> sub = {{{"data1.cab", ""}}, {{"data2.cab", "disk2"}}};
    const MediaBytes subBytes = BuildLayout(sub);
    LayoutMap map{};
    ASSERT_EQ(ParseLayout(subBytes.data(), subBytes.size(), &map), kMediaOk);
    unsigned disk = 0;
    const char* folder = nullptr;
    ASSERT_EQ(LayoutFindVolume(map, "data2.cab", &disk, &folder), kMediaOk);
    EXPECT_EQ(disk, 2u);
    EXPECT_STREQ(folder, "disk2");

    const std::string os = DefaultPlatformTable();
    std::vector<uint32_t> sections;
    size_t entries = 0;
    // The sink is a context pointer plus two captureless lambdas, which convert to plain function
    // pointers. Seen carries the counters those callbacks update.
    struct Seen {
        std::vector<uint32_t>* sections;
        size_t* entries;
    } seen{&sections, &entries};
    const PlatformSink sink{&seen,
                            [](void* c, uint32_t n) {
                                static_cast<Seen*>(c)->sections->push_back(n);
                                return true;
                            },
                            [](void* c, const PlatformEntry&) {
                                ++*static_cast<Seen*>(c)->entries;
                                return true;
                            }};
    ASSERT_EQ(ParsePlatformTable(os.data(), os.size(), sink), kMediaOk);
    // The default table is expected to have one section numbered 1 with 24 entries.
    EXPECT_EQ(sections, std::vector<uint32_t>{1});
    EXPECT_EQ(entries, 24u);
}

TEST(MediaWriter, WritesASetupFolderWithDiskFolders)
{
    // The process id keeps the folder name distinct between runs; the folder is removed both
    // before and after the test.
    const auto dir = std::filesystem::path(::testing::TempDir()) / ("kvmw_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    MediaSpec data = Product(true, false, 5000);
    MediaSpec sys;
    sys.firstVolume = "_sys1.cab";
    MediaBuildResult dataBuilt, sysBuilt;
    std::string error, setupDir;
    ASSERT_TRUE(BuildMedia(data, &dataBuilt, &error)) << error;
    ASSERT_TRUE(BuildMedia(sys, &sysBuilt, &error)) << error;
    ASSERT_TRUE(WriteMediaFolder(dir.string(), {&sysBuilt, &dataBuilt}, true, &setupDir, &error)) << error;
    EXPECT_EQ(std::filesystem::path(setupDir), dir / "DISK1");
    // Data volumes 2 and 3 go to DISK2 and DISK3, while the system volume, data1.cab, layout.bin
    // and os.dat share DISK1.
    for (const char* name : {"DISK1/_sys1.cab", "DISK1/data1.cab", "DISK1/layout.bin", "DISK1/os.dat", "DISK2/data2.cab",
                             "DISK3/data3.cab"})
        EXPECT_TRUE(std::filesystem::is_regular_file(dir / name)) << name;
    // A volume placed in its own disk folder is not also written into DISK1.
    EXPECT_FALSE(std::filesystem::exists(dir / "DISK1/data2.cab"));
    EXPECT_EQ(std::filesystem::file_size(dir / "DISK2/data2.cab"), dataBuilt.volumes[1].bytes.size());

    // The folder reads back through the engine's volume rules: layout.bin
    // names disk 2 for data2.cab, found in the sibling DISK2 folder.
    kvmedia::SetupFolder folder;
    ASSERT_TRUE(kvmedia::OpenSetupFolder(dir.string(), &folder, &error)) << error;
    ASSERT_EQ(folder.media.size(), 2u);
    // Media come back in the order they were passed, so index 1 is the data media.
    EXPECT_EQ(folder.media[1].first, "data");
    EXPECT_EQ(folder.media[1].second.volumes.size(), dataBuilt.volumes.size());
    // The only finding is that the system media, built without components, lacks "Comp".
    EXPECT_EQ(kvmedia::VerifySetupFolder(folder), std::vector<std::string>{"media setupsys: no component \"Comp\" (the engine extracts its support files from it)"});
    std::filesystem::remove_all(dir);
}

}  // namespace
