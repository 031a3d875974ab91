// Cabinet media structures: the name hash, the volume header, descriptor and
// file-table validation against a small media built here with the shared
// layout constants, and the layout.bin and os.dat readers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "formats/media_format.h"

namespace {

using namespace kvfmt;
using Bytes = std::vector<uint8_t>;

// A relocatable block grown at its end; every reference an offset from its start.
struct BlockWriter {
    // Holds the whole block; methods return offsets into it because growing the vector can move
    // its storage.
    Bytes b;
    // The first `fixed` bytes are zeroed for the block's fixed fields, so appended data begins at
    // offset `fixed`.
    explicit BlockWriter(size_t fixed) : b(fixed, 0) {}
    // Returns the old end as the offset of `n` new zeroed bytes; for example, a 12-byte block and
    // Reserve(4) give offset 12 and a 16-byte block.
    uint32_t Reserve(size_t n)
    {
        const auto at = static_cast<uint32_t>(b.size());
        b.resize(b.size() + n, 0);
        return at;
    }
    // Copies the terminating NUL as well, so each string takes size+1 bytes; an empty string still
    // reserves one zero byte of its own.
    uint32_t Str(const std::string& s)
    {
        const uint32_t at = Reserve(s.size() + 1);
        std::memcpy(b.data() + at, s.c_str(), s.size() + 1);
        return at;
    }
    // Writes a packed array of 32-bit values, four bytes each; an empty vector reserves nothing
    // and returns the current end.
    uint32_t Offsets(const std::vector<uint32_t>& items)
    {
        const uint32_t at = Reserve(4 * items.size());
        for (size_t i = 0; i < items.size(); ++i)
            Set32(at + 4 * i, items[i]);
        return at;
    }
    // All strings are appended first and their offset array after them, so the result points at
    // the array, not at the first string.
    uint32_t Names(const std::vector<std::string>& names)
    {
        std::vector<uint32_t> offsets;
        for (const auto& n : names)
            offsets.push_back(Str(n));
        return Offsets(offsets);
    }
    // No bounds check here; callers must keep `at` plus the field width inside `b`.
    void Set16(size_t at, uint16_t v) { MediaStore16(b.data() + at, v); }
    void Set32(size_t at, uint32_t v) { MediaStore32(b.data() + at, v); }
    uint32_t Get32(size_t at) const { return MediaLoad32(b.data() + at); }
};

// A small media: two components (one with a subcomponent), one file group,
// all four sections, and a file table of two directories and three files.
// The offsets of the records the corruption cases poke are kept.
struct TestMedia {
    // `d` is the descriptor, whose fixed kMd* fields fill its first kMediaDescriptorSize bytes;
    // `t` is the file table, which has no fixed part, so its first array sits at offset 0.
    BlockWriter d{kMediaDescriptorSize};
    BlockWriter t{0};
    // Offsets of records inside `d` (or `t` for the file-table ones) that the damage lambdas
    // rewrite.
    uint32_t program = 0, help = 0, group = 0, groupNode = 0, componentNode = 0;
    uint32_t setupSection = 0, setupRecord = 0, textSection = 0, textNode = 0;
    uint32_t shortcutSection = 0, nestedFolder = 0, shortcut = 0, registrySection = 0, regValue = 0;
    uint32_t dirArray = 0, sourceArray = 0, fileArray = 0, readme = 0;

    // `buckets` is the block offset of an array of 32-bit chain heads; the name's bucket index
    // times four selects the head. The new node is linked before the old head, so a later insert
    // into the same bucket is found first. `node` may be null when the caller does not need the
    // node's offset.
    void HashInsert(size_t buckets, const std::string& name, uint32_t record, uint32_t* node)
    {
        const uint32_t n = d.Reserve(kHashNodeSize);
        const size_t bucket = buckets + 4 * MediaNameBucket(name.c_str());
        d.Set32(n + kHnName, d.Str(name));
        d.Set32(n + kHnRecord, record);
        d.Set32(n + kHnNext, d.Get32(bucket));   // push at the chain's head
        d.Set32(bucket, n);
        if (node)
            *node = n;
    }

    // Only text selector 0 gets non-empty text ("<name> display"); every other selector gets its
    // own one-byte empty string. The 16-bit counts are truncated casts, and kCoNext stays zero
    // from Reserve, ending the list unless set.
    uint32_t Component(const std::string& name, const std::vector<std::string>& groups,
                       const std::vector<std::string>& subs)
    {
        const uint32_t c = d.Reserve(kComponentSize);
        d.Set32(c + kCoName, d.Str(name));
        for (unsigned k : kCoTextSelectors)
            d.Set32(c + kCoSelectors + 4 * k, d.Str(k == 0 ? name + " display" : ""));
        d.Set16(c + kCoGroupCount, static_cast<uint16_t>(groups.size()));
        d.Set32(c + kCoGroupArray, d.Names(groups));
        d.Set16(c + kCoSubCount, static_cast<uint16_t>(subs.size()));
        d.Set32(c + kCoSubArray, d.Names(subs));
        return c;
    }

    // `name` is an offset the caller has already written (0 for the root folders); the display
    // text is always "key", and both child lists are offset arrays with 16-bit counts.
    uint32_t Folder(uint32_t name, std::vector<uint32_t> folders, std::vector<uint32_t> shortcuts)
    {
        const uint32_t f = d.Reserve(kFolderEntrySize);
        d.Set32(f + kFoName, name);
        d.Set32(f + kFoDisplay, d.Str("key"));
        d.Set16(f + kFoFolderCount, static_cast<uint16_t>(folders.size()));
        d.Set32(f + kFoFolderArray, d.Offsets(folders));
        d.Set16(f + kFoShortcutCount, static_cast<uint16_t>(shortcuts.size()));
        d.Set32(f + kFoShortcutArray, d.Offsets(shortcuts));
        return f;
    }

    // Builds every record in `d` and `t` in one pass. Each offset is taken before the block grows
    // further, so later appends never disturb it.
    TestMedia()
    {
        d.Set32(kMdName, d.Str("data"));
        // Count 2 matches the two values 7 and 9; the corruption cases break this pairing from
        // either side.
        d.Set16(kMdExtraCount, 2);
        d.Set32(kMdExtraList, d.Offsets({7, 9}));

        // Program names its subcomponent by text; both records are reached through the
        // kMdComponentList chain (Program, then Help) and again through the component hash.
        program = Component("Program", {"Core"}, {"Program\\Help"});
        help = Component("Program\\Help", {}, {});
        d.Set32(kMdComponentList, program);
        d.Set32(program + kCoNext, help);
        HashInsert(kMdComponentHash, "Program", program, &componentNode);
        HashInsert(kMdComponentHash, "Program\\Help", help, nullptr);

        // Every text field of the group gets a string, only the name being "Core". Files 0 to 2
        // cover exactly the three file entries built below.
        group = d.Reserve(kFileGroupSize);
        for (size_t field : kFgTextFields)
            d.Set32(group + field, d.Str(field == kFgName ? "Core" : ""));
        d.Set32(group + kFgFirstFile, 0);
        d.Set32(group + kFgLastFile, 2);
        HashInsert(kMdGroupHash, "Core", group, &groupNode);

        // Setup types: an empty slot between two records' worth of slots.
        setupRecord = d.Reserve(kSetupTypeRecordSize);
        d.Set32(setupRecord + kSrName, d.Str("Typical"));
        d.Set32(setupRecord + kSrDisplay, d.Str("TypicalKey"));
        d.Set32(setupRecord + kSrDescription, d.Str(""));
        // Two component slots, the second a zero offset; the well-formed test passes with it, so a
        // zero name slot here is accepted.
        d.Set32(setupRecord + kSrComponentCount, 2);
        d.Set32(setupRecord + kSrComponentArray, d.Offsets({d.Str("Program"), 0}));
        setupSection = d.Reserve(kSetupTypeSectionSize);
        d.Set32(setupSection + kStCount, 2);
        // Slot 0 is empty and slot 1 holds the record, matching the count of 2.
        d.Set32(setupSection + kStSlots, d.Offsets({0, setupRecord}));
        d.Set32(kMdSetupTypes, setupSection);

        textSection = d.Reserve(kTextSubstSectionSize);
        // One substitution entry of type 4 with an empty value, reachable only through the
        // section's own bucket array at kTsBuckets.
        const uint32_t entry = d.Reserve(kTextSubstEntrySize);
        d.Set32(entry + kTeName, d.Str("<TARGETDIR>"));
        d.Set32(entry + kTeType, 4);
        d.Set32(entry + kTeValue, d.Str(""));
        HashInsert(textSection + kTsBuckets, "<TARGETDIR>", entry, &textNode);
        d.Set32(kMdTextSubst, textSection);

        shortcut = d.Reserve(kShortcutEntrySize);
        // Every text field of the shortcut gets "x"; its one group name "Core" matches the file
        // group above.
        for (size_t field : kSeTextFields)
            d.Set32(shortcut + field, d.Str("x"));
        d.Set16(shortcut + kSeGroupCount, 1);
        d.Set32(shortcut + kSeGroupArray, d.Names({"Core"}));
        nestedFolder = Folder(d.Str("Product"), {}, {shortcut});
        std::vector<uint32_t> roots;
        // The root array has no count field; its length is kShortcutRoots, and only root 1 holds a
        // child, the nested "Product" folder.
        for (unsigned i = 0; i < kShortcutRoots; ++i)
            roots.push_back(Folder(0, i == 1 ? std::vector<uint32_t>{nestedFolder} : std::vector<uint32_t>{}, {}));
        shortcutSection = d.Offsets(roots);
        d.Set32(kMdShortcuts, shortcutSection);

        // A type-2 value under one key, attached to the registry component "Program" through key
        // list 2 only.
        regValue = d.Reserve(kRegistryValueSize);
        d.Set32(regValue + kRvName, d.Str("Path"));
        d.Set16(regValue + kRvType, 2);
        d.Set32(regValue + kRvData, d.Str("[TARGETDIR]"));
        const uint32_t key = d.Reserve(kRegistryKeySize);
        d.Set32(key + kRkPath, d.Str("Software\\Us"));
        d.Set32(key + kRkDefault, d.Str(""));
        d.Set16(key + kRkValueCount, 1);
        d.Set32(key + kRkValueArray, d.Offsets({regValue}));
        const uint32_t rc = d.Reserve(kRegistryComponentSize);
        d.Set32(rc + kRcName, d.Str("Program"));
        // Each key list is a 16-bit count followed by a 32-bit array offset two bytes later.
        d.Set16(rc + kRcKeyLists[2], 1);
        d.Set32(rc + kRcKeyLists[2] + 2, d.Offsets({key}));
        registrySection = d.Reserve(kRegistrySectionSize);
        d.Set16(registrySection + kRsCount, 1);
        d.Set32(registrySection + kRsArray, d.Offsets({rc}));
        d.Set32(kMdRegistry, registrySection);

        // The file table.
        dirArray = t.Names({"", "bin"});
        // Directory 0 is the empty root name and directory 1 is "bin", so `dirArray + 4` is the
        // slot of "bin"; "disk1" is source 0.
        sourceArray = t.Names({"disk1"});
        std::vector<uint32_t> entries;
        const char* names[] = {"readme.txt", "app.exe", "lib.dll"};
        // readme.txt sits in directory 0 and the other two in "bin"; every source index is left at
        // 0, the one existing source.
        for (int i = 0; i < 3; ++i) {
            const uint32_t e = t.Reserve(kFileEntrySize);
            t.Set32(e + kFeFileName, t.Str(names[i]));
            t.Set16(e + kFeDirIndex, static_cast<uint16_t>(i == 0 ? 0 : 1));
            t.Set32(e + kFeExpandedSize, 100);
            entries.push_back(e);
        }
        readme = entries[0];
        fileArray = t.Offsets(entries);
        d.Set16(kMdDirCount, 2);
        d.Set32(kMdDirArray, dirArray);
        d.Set16(kMdSourceCount, 1);
        d.Set32(kMdSourceArray, sourceArray);
        d.Set32(kMdFileCount, 3);
        d.Set32(kMdFileArray, fileArray);
        // Must equal the table's byte length; anything that grows `t` must call SyncSize, or the
        // table is refused for a size mismatch rather than for its own damage.
        d.Set32(kMdFileTableSize, static_cast<uint32_t>(t.b.size()));
    }

    // Passes the whole descriptor block; `check`, when given, receives one flag per optional
    // section.
    int Descriptor(DescriptorCheck* check = nullptr) const { return ValidateDescriptor(d.b.data(), d.b.size(), check); }
    // Validates `t` against the counts and offsets in `d`; `flags` carries volume flags such as
    // kVolumeFlat, under which each entry's source index is also checked.
    int FileTable(uint32_t flags = 0) const
    {
        return ValidateFileTable(d.b.data(), d.b.size(), t.b.data(), t.b.size(), flags);
    }
    // Replaces the string the text field at `at` names with `text` (appended).
    void SetTableName(size_t at, const std::string& text) { t.Set32(at, t.Str(text)), SyncSize(); }
    // Rewrites the size field from the current table length after `t` has grown.
    void SyncSize() { d.Set32(kMdFileTableSize, static_cast<uint32_t>(t.b.size())); }
};

TEST(MediaNameHash, SignedBytesSumInSixteenBitsAndNeverGoNegative)
{
    // No bytes give a sum of 0 and bucket 0.
    EXPECT_EQ(MediaNameBucket(""), 0u);
    // 97 + 98 + 99 = 294, and 294 mod 71 = 10.
    EXPECT_EQ(MediaNameBucket("abc"), 294u % 71);
    // Bytes of 0x80 and above count as negative values; the 16-bit sum is read unsigned.
    EXPECT_EQ(MediaNameBucket("\x80"), 65408u % 71);
    // Each 0xff counts as -1, so the sum -2 read as unsigned 16 bits is 65534.
    EXPECT_EQ(MediaNameBucket("\xff\xff"), 65534u % 71);
    // 0xe9 is 233, or -23 as a signed byte, so 97 - 23 = 74 and the bucket is 3.
    EXPECT_EQ(MediaNameBucket("a\xe9"), static_cast<uint16_t>(97 - 23) % 71u);
    std::string high(600, '\xfe');   // wraps the 16-bit sum more than once
    // Prefixes of length 1, 38, 75 and so on; each bucket must stay below 71 whatever the wrapped
    // sum.
    for (size_t n = 1; n < high.size(); n += 37)
        EXPECT_LT(MediaNameBucket(high.substr(0, n).c_str()), 71u) << n;
    // 600 bytes of -2 give -1200, which is 64336 in 16 bits, and 64336 mod 71 = 10.
    EXPECT_EQ(MediaNameBucket(high.c_str()), static_cast<uint16_t>(-2 * 600) % 71u);
}

TEST(MediaVolumeHeader, RoundTripsAndRefusesWrongSignatureVersionOrLength)
{
    // The version has both accepted bits set; the cases below show that either bit alone is
    // accepted.
    VolumeHeader h{0x01000004, kVolumeFlat | kVolumeLastContinues, 600, 2000, 0, 9, 1, 2, 3, 4, 5, 6};
    // Ten extra bytes of 0xEE reveal any write past the header.
    Bytes raw(kVolumeHeaderSize + 10, 0xEE);
    WriteVolumeHeader(h, raw.data());
    EXPECT_EQ(std::memcmp(raw.data(), "KVc(", 4), 0);
    EXPECT_EQ(MediaLoad32(raw.data() + kVhDescriptorOffset), 600u);
    EXPECT_EQ(raw[kVolumeHeaderSize - 1], 0);      // reserved bytes written as zero
    EXPECT_EQ(raw[kVolumeHeaderSize], 0xEE);       // and nothing past the header

    VolumeHeader r{};
    ASSERT_EQ(ReadVolumeHeader(raw.data(), raw.size(), &r), kMediaOk);
    // A read after a write must give back every field exactly.
    EXPECT_EQ(std::memcmp(&r, &h, sizeof h), 0);

    // A code of 0 marks a case the reader must accept.
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        size_t size;
        int code;
    } cases[] = {
        {"one version bit 0x4", [](Bytes& b) { MediaStore32(b.data() + kVhVersion, 0x4); }, kVolumeHeaderSize, 0},
        {"one version bit 0x01000000", [](Bytes& b) { MediaStore32(b.data() + kVhVersion, 0x01000000); },
         kVolumeHeaderSize, 0},
        {"no accepted version bit", [](Bytes& b) { MediaStore32(b.data() + kVhVersion, 0x02FFFFFB); },
         kVolumeHeaderSize, kMeBadHeader},
        {"signature", [](Bytes& b) { b[3] = ')'; }, kVolumeHeaderSize, kMeBadHeader},
        {"short", [](Bytes&) {}, kVolumeHeaderSize - 1, kMeRead},
    };
    // Each case damages a fresh copy of the intact header and reads `size` bytes; one byte short
    // gives kMeRead instead of kMeBadHeader.
    for (const auto& c : cases) {
        Bytes b = raw;
        c.damage(b);
        EXPECT_EQ(ReadVolumeHeader(b.data(), c.size, &r), c.code) << c.what;
    }
}

// The well-formed media must set all four section flags and pass the file table with and without
// kVolumeFlat, since source 0 exists.
TEST(MediaDescriptor, WellFormedMediaPassesWithEverySection)
{
    TestMedia m;
    DescriptorCheck check{};
    ASSERT_EQ(m.Descriptor(&check), kMediaOk);
    EXPECT_TRUE(check.setupTypes);
    EXPECT_TRUE(check.textSubst);
    EXPECT_TRUE(check.shortcuts);
    EXPECT_TRUE(check.registry);
    EXPECT_EQ(m.FileTable(), kMediaOk);
    EXPECT_EQ(m.FileTable(kVolumeFlat), kMediaOk);
}

// Each damage here must make the whole descriptor fail, not just drop a section.
TEST(MediaDescriptor, CorruptionsAreRefused)
{
    struct Case {
        const char* what;
        std::function<void(TestMedia&)> damage;
    } cases[] = {
        {"name offset past the block", [](TestMedia& m) { m.d.Set32(kMdName, static_cast<uint32_t>(m.d.b.size())); }},
        {"name unterminated", [](TestMedia& m) {
             // The appended 'x' is the last byte of the block, so no NUL follows it.
             m.d.b.push_back('x');
             m.d.Set32(kMdName, static_cast<uint32_t>(m.d.b.size() - 1));
         }},
        {"extra list past the block", [](TestMedia& m) { m.d.Set16(kMdExtraCount, 0xFFFF); }},
        {"extra count without a list", [](TestMedia& m) { m.d.Set32(kMdExtraList, 0); }},
        {"component list head past the block",
         [](TestMedia& m) { m.d.Set32(kMdComponentList, static_cast<uint32_t>(m.d.b.size() - 100)); }},
        {"component list loops", [](TestMedia& m) { m.d.Set32(m.help + kCoNext, m.program); }},
        {"component links to itself", [](TestMedia& m) { m.d.Set32(m.help + kCoNext, m.help); }},
        {"component text selector past the block",
         [](TestMedia& m) { m.d.Set32(m.help + kCoSelectors + 4 * 11, 0xFFFFFF00u); }},
        {"component group count too large", [](TestMedia& m) { m.d.Set16(m.program + kCoGroupCount, 0xFFFF); }},
        {"component sub name past the block", [](TestMedia& m) {
             // The first subcomponent name slot points one past the end of the block.
             m.d.Set32(m.d.Get32(m.program + kCoSubArray), static_cast<uint32_t>(m.d.b.size()));
         }},
        {"group hash chain loops", [](TestMedia& m) { m.d.Set32(m.groupNode + kHnNext, m.groupNode); }},
        {"component hash chain loops", [](TestMedia& m) {
             m.d.Set32(m.componentNode + kHnNext, m.componentNode);
         }},
        {"hash node past the block", [](TestMedia& m) {
             // Bucket 5 of the group hash points four bytes before the end, too close for a node
             // with its name, record and next fields.
             m.d.Set32(kMdGroupHash + 4 * 5, static_cast<uint32_t>(m.d.b.size() - 4));
         }},
        {"group record past the block", [](TestMedia& m) {
             // The record starts one byte too late for a full kFileGroupSize record to fit.
             m.d.Set32(m.groupNode + kHnRecord, static_cast<uint32_t>(m.d.b.size() - kFileGroupSize + 1));
         }},
        {"group source folder text past the block",
         [](TestMedia& m) { m.d.Set32(m.group + kFgSourceFolder, 0x7FFFFFFF); }},
        {"block shorter than the fixed fields", [](TestMedia& m) { m.d.b.resize(kMediaDescriptorSize - 1); }},
    };
    // Every case damages a fresh media, and a bad descriptor must also make the file table fail.
    for (const auto& c : cases) {
        TestMedia m;
        c.damage(m);
        EXPECT_EQ(m.Descriptor(), kMediaErrBadDescriptor) << c.what;
        // The file table is refused with its descriptor.
        EXPECT_EQ(m.FileTable(), kMediaErrBadFileTable) << c.what;
    }
}

// Damage inside an optional section clears only that section's flag; the descriptor still opens.
TEST(MediaDescriptor, MalformedSectionIsDroppedButTheDescriptorOpens)
{
    enum Section { Setup, Text, Shortcut, Registry };
    struct Case {
        const char* what;
        Section section;
        std::function<void(TestMedia&)> damage;
    } cases[] = {
        {"setup types missing", Setup, [](TestMedia& m) { m.d.Set32(kMdSetupTypes, 0); }},
        {"setup slot count too large", Setup, [](TestMedia& m) { m.d.Set32(m.setupSection + kStCount, 0x40000000); }},
        {"setup type without a name", Setup, [](TestMedia& m) { m.d.Set32(m.setupRecord + kSrName, 0); }},
        {"setup type component name past the block", Setup, [](TestMedia& m) {
             // The first component name slot of the setup record points near the top of the 32-bit
             // range.
             m.d.Set32(m.d.Get32(m.setupRecord + kSrComponentArray), 0xFFFFFFF0u);
         }},
        {"text chain loops", Text, [](TestMedia& m) { m.d.Set32(m.textNode + kHnNext, m.textNode); }},
        {"text section past the block", Text,
         [](TestMedia& m) { m.d.Set32(kMdTextSubst, static_cast<uint32_t>(m.d.b.size() - 8)); }},
        {"shortcut root missing", Shortcut, [](TestMedia& m) { m.d.Set32(m.shortcutSection + 16, 0); }},
        {"folder nested in itself", Shortcut, [](TestMedia& m) {
             m.d.Set16(m.nestedFolder + kFoFolderCount, 1);
             // The nested folder's only child is itself, so a walk over the folders would never
             // end.
             m.d.Set32(m.nestedFolder + kFoFolderArray, m.d.Offsets({m.nestedFolder}));
         }},
        {"shortcut target past the block", Shortcut,
         [](TestMedia& m) { m.d.Set32(m.shortcut + kSeTarget, static_cast<uint32_t>(m.d.b.size())); }},
        {"zero element in a shortcut array", Shortcut,
         [](TestMedia& m) { m.d.Set32(m.d.Get32(m.nestedFolder + kFoShortcutArray), 0); }},
        {"registry value data past the block", Registry,
         [](TestMedia& m) { m.d.Set32(m.regValue + kRvData, 0xFFFFFFFFu); }},
        {"registry count too large", Registry, [](TestMedia& m) { m.d.Set16(m.registrySection + kRsCount, 500); }},
    };
    // The damaged section's flag must be false and the other three true.
    for (const auto& c : cases) {
        TestMedia m;
        c.damage(m);
        DescriptorCheck check{};
        ASSERT_EQ(m.Descriptor(&check), kMediaOk) << c.what;
        EXPECT_EQ(check.setupTypes, c.section != Setup) << c.what;
        EXPECT_EQ(check.textSubst, c.section != Text) << c.what;
        EXPECT_EQ(check.shortcuts, c.section != Shortcut) << c.what;
        EXPECT_EQ(check.registry, c.section != Registry) << c.what;
    }
}

TEST(MediaDescriptor, RootFolderNameIsNotReadAndEmptySetupSlotsAreSkipped)
{
    TestMedia m;
    // A root's name is replaced at open, so a stray value there does no harm;
    // a nested folder's name is read and must be sound.
    m.d.Set32(m.d.Get32(m.shortcutSection) + kFoName, 0xFFFFFFFFu);
    // Slot 1 held the only record, so every slot is now empty, yet the setup section still counts
    // as sound.
    m.d.Set32(m.d.Get32(m.setupSection + kStSlots) + 4, 0);   // every slot empty
    DescriptorCheck check{};
    ASSERT_EQ(m.Descriptor(&check), kMediaOk);
    EXPECT_TRUE(check.shortcuts);
    EXPECT_TRUE(check.setupTypes);
    // Unlike a root's name, the nested folder's name is read, so this drops the shortcut section;
    // `check` is rewritten by the second call.
    m.d.Set32(m.nestedFolder + kFoName, 0xFFFFFFFFu);
    ASSERT_EQ(m.Descriptor(&check), kMediaOk);
    EXPECT_FALSE(check.shortcuts);
}

TEST(MediaFileTable, CorruptionsAndUnsafeNamesAreRefused)
{
    struct Case {
        const char* what;
        std::function<void(TestMedia&)> damage;
        uint32_t volumeFlags;
    } cases[] = {
        {"file count too large", [](TestMedia& m) { m.d.Set32(kMdFileCount, 0x40000001); }, 0},
        {"directory array past the table", [](TestMedia& m) { m.d.Set16(kMdDirCount, 300); }, 0},
        {"entry past the table", [](TestMedia& m) {
             // The first entry's offset is moved so that the entry ends one byte past the table.
             m.t.Set32(m.fileArray, static_cast<uint32_t>(m.t.b.size() - kFileEntrySize + 1));
         }, 0},
        {"entry name unterminated", [](TestMedia& m) {
             m.t.b.push_back('z');
             m.t.Set32(m.readme + kFeFileName, static_cast<uint32_t>(m.t.b.size() - 1));
             // The size is synced so that only the unterminated name can cause the refusal.
             m.SyncSize();
         }, 0},
        {"directory name past the table",
         [](TestMedia& m) { m.t.Set32(m.dirArray + 4, static_cast<uint32_t>(m.t.b.size())); }, 0},
        {"directory index out of the array", [](TestMedia& m) { m.t.Set16(m.readme + kFeDirIndex, 2); }, 0},
        {"source index out of the array on flat media",
         [](TestMedia& m) { m.t.Set16(m.readme + kFeSourceIndex, 1); }, kVolumeFlat},
        {"source name past the table",
         [](TestMedia& m) { m.t.Set32(m.sourceArray, static_cast<uint32_t>(m.t.b.size())); }, kVolumeFlat},
        {"group range past the file entries", [](TestMedia& m) { m.d.Set32(m.group + kFgLastFile, 3); }, 0},
        {"size differs from the descriptor's", [](TestMedia& m) { m.t.b.push_back(0); }, 0},
        {"file name climbs out", [](TestMedia& m) { m.SetTableName(m.readme + kFeFileName, "..\\evil.dll"); }, 0},
        {"file name climbs out midway",
         [](TestMedia& m) { m.SetTableName(m.readme + kFeFileName, "a/../../evil.dll"); }, 0},
        {"file name with a drive", [](TestMedia& m) { m.SetTableName(m.readme + kFeFileName, "C:evil.dll"); }, 0},
        {"file name absolute", [](TestMedia& m) { m.SetTableName(m.readme + kFeFileName, "\\abs.dll"); }, 0},
        {"directory name absolute", [](TestMedia& m) { m.SetTableName(m.dirArray + 4, "/etc"); }, 0},
        {"directory name climbs out with dots and spaces",
         [](TestMedia& m) { m.SetTableName(m.dirArray + 4, "bin\\... "); }, 0},
    };
    // Each case first checks that the intact media passes under the same flags, so the refusal can
    // only come from the damage.
    for (const auto& c : cases) {
        TestMedia m;
        // Entries on flat media need a source folder each; source 0 exists.
        ASSERT_EQ(m.FileTable(c.volumeFlags), kMediaOk) << c.what;
        c.damage(m);
        EXPECT_EQ(m.FileTable(c.volumeFlags), kMediaErrBadFileTable) << c.what;
    }
}

// A source name is the folder a flat media's file is read from, not a place
// anything is written to: full and climbing paths pass where a file or
// directory name of the same text is refused.
TEST(MediaFileTable, SourceNamesMayBeAnyFolder)
{
    // A full drive path, a UNC path, a climbing path and an empty name, all accepted as a source
    // folder.
    for (const char* folder : {"C:\\Media\\Disk1", "\\\\server\\share\\disk1", "..\\shared", ""}) {
        TestMedia m;
        m.SetTableName(m.sourceArray, folder);
        EXPECT_EQ(m.FileTable(kVolumeFlat), kMediaOk) << folder;
        // An empty name is a safe directory name (see SafeRelativeNames), so it would not be
        // refused below.
        if (!*folder) continue;
        m.SetTableName(m.dirArray + 4, folder);
        EXPECT_EQ(m.FileTable(kVolumeFlat), kMediaErrBadFileTable) << folder;
    }
}

TEST(MediaFileTable, GroupWithoutFilesAndEmptySourceListPass)
{
    TestMedia m;
    // With the first file at 0xFFFFFFFF the group is taken as holding no files, so its last index
    // is not range-checked against the entries.
    m.d.Set32(m.group + kFgFirstFile, 0xFFFFFFFFu);
    m.d.Set32(m.group + kFgLastFile, 0x7FFFFFFF);
    m.d.Set16(kMdSourceCount, 0);
    m.d.Set32(kMdSourceArray, 0xFFFFFFFFu);   // not read when there are no source names
    EXPECT_EQ(m.FileTable(), kMediaOk);
    // On flat media every entry needs source 0, which no longer exists.
    EXPECT_EQ(m.FileTable(kVolumeFlat), kMediaErrBadFileTable);
}

TEST(MediaFileNames, SafeRelativeNames)
{
    // Dots inside or at the start of a component and "." alone are allowed.
    const char* safe[] = {"", "a.txt", "bin\\a.dll", "a..b", ".profile", "x\\.\\y", "sub/dir/f", "..a", "a.. b"};
    // Refused: any "..", all-dot or dot-and-space components, rooted or UNC paths, drive prefixes,
    // and a colon anywhere.
    const char* unsafe[] = {"..", "..\\x", "x\\..", "x/../y", "\\abs", "/abs", "\\\\server\\share\\f",
                            "C:\\x", "C:x", "f.txt:stream", "...", " .. ", "x\\. .\\y"};
    for (const char* s : safe)
        EXPECT_TRUE(IsSafeRelativeName(s)) << s;
    for (const char* s : unsafe)
        EXPECT_FALSE(IsSafeRelativeName(s)) << s;
}

// ---- layout.bin ----

Bytes Layout(const std::vector<std::vector<std::pair<std::string, std::string>>>& disks, uint32_t lead = 0)
{
    // The fixed part holds the disk count and the disk array offset; disk records follow.
    BlockWriter b(kLayoutBlockFixed);
    std::vector<uint32_t> records;
    // Each disk record has a 16-bit file count and two parallel name arrays: the file names and
    // their subfolders.
    for (const auto& disk : disks) {
        std::vector<std::string> names, folders;
        for (const auto& [n, f] : disk)
            names.push_back(n), folders.push_back(f);
        const uint32_t r = b.Reserve(kLayoutDiskSize);
        b.Set16(r + kLdFileCount, static_cast<uint16_t>(disk.size()));
        b.Set32(r + kLdNames, b.Names(names));
        b.Set32(r + kLdSubfolders, b.Names(folders));
        records.push_back(r);
    }
    b.Set16(kLbDiskCount, static_cast<uint16_t>(disks.size()));
    b.Set32(kLbDiskArray, b.Offsets(records));
    // The file is the header, `lead` zero bytes, then the block; the header stores the block's
    // size and offset, so `lead` shifts where the block starts.
    Bytes file(kLayoutHeaderSize + lead, 0);
    MediaStore32(file.data() + kLhBlockSize, static_cast<uint32_t>(b.b.size()));
    MediaStore32(file.data() + kLhBlockOffset, static_cast<uint32_t>(kLayoutHeaderSize + lead));
    file.insert(file.end(), b.b.begin(), b.b.end());
    return file;
}

TEST(MediaLayout, FindsTheDiskAndSubfolderOfAVolume)
{
    // Two disks and a 5-byte gap between header and block, so the parser must follow the stored
    // offset.
    const Bytes file = Layout({{{"data1.cab", ""}, {"_sys1.cab", ""}}, {{"data2.cab", "disk2"}}}, 5);
    LayoutMap map{};
    ASSERT_EQ(ParseLayout(file.data(), file.size(), &map), kMediaOk);
    EXPECT_EQ(map.diskCount, 2u);

    struct Case {
        const char* path;
        int code;
        unsigned disk;
        const char* subfolder;
    } cases[] = {
        {"data1.cab", kMediaOk, 1, ""},
        {"_SYS1.CAB", kMediaOk, 1, ""},
        {"D:\\setup\\DISK1\\Data2.Cab", kMediaOk, 2, "disk2"},
        {"data3.cab", kMeLayout, 0, nullptr},
        {"data2.cab.bak", kMeLayout, 0, nullptr},
    };
    for (const auto& c : cases) {
        unsigned disk = 0;
        const char* sub = nullptr;
        ASSERT_EQ(LayoutFindVolume(map, c.path, &disk, &sub), c.code) << c.path;
        // Disk and subfolder are checked only when the volume is found.
        if (c.code == kMediaOk) {
            EXPECT_EQ(disk, c.disk) << c.path;
            EXPECT_STREQ(sub, c.subfolder) << c.path;
        }
    }
}

TEST(MediaLayout, MalformedFilesAreRefused)
{
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
    } cases[] = {
        {"shorter than its header", [](Bytes& f) { f.resize(kLayoutHeaderSize - 1); }},
        {"block runs past the file", [](Bytes& f) { f.pop_back(); }},
        {"block offset past the file", [](Bytes& f) { MediaStore32(f.data() + kLhBlockOffset, 0xFFFFFFF0u); }},
        {"block size wraps with its offset",
         [](Bytes& f) { MediaStore32(f.data() + kLhBlockSize, 0xFFFFFFFFu); }},
        {"disk count too large", [](Bytes& f) { MediaStore16(f.data() + kLayoutHeaderSize + kLbDiskCount, 50); }},
        {"name offset past the block", [](Bytes& f) {
             // No lead is used here, so the block starts right after the header.
             const uint8_t* block = f.data() + kLayoutHeaderSize;
             // The first disk's record offset is the first element of the disk array.
             const uint32_t record = MediaLoad32(block + MediaLoad32(block + kLbDiskArray));
             const uint32_t names = MediaLoad32(block + record + kLdNames);
             // The first file name offset is set to the block size, one byte past the block.
             MediaStore32(f.data() + kLayoutHeaderSize + names, MediaLoad32(f.data() + kLhBlockSize));
         }},
    };
    // The intact file must parse before damage, so each refusal comes from the damage alone.
    for (const auto& c : cases) {
        Bytes f = Layout({{{"data1.cab", "a"}}});
        LayoutMap map{};
        ASSERT_EQ(ParseLayout(f.data(), f.size(), &map), kMediaOk) << c.what;
        c.damage(f);
        EXPECT_EQ(ParseLayout(f.data(), f.size(), &map), kMediaErrBadLayout) << c.what;
    }
    // Subfolders that climb, start at a root or carry a drive make the whole layout fail.
    for (const char* folder : {"..", "\\root", "C:\\disk2", "disk2\\..\\.."}) {
        const Bytes f = Layout({{{"data1.cab", folder}}});
        LayoutMap map{};
        EXPECT_EQ(ParseLayout(f.data(), f.size(), &map), kMediaErrBadLayout) << folder;
    }
}

// ---- os.dat ----

struct Collected {
    std::vector<uint32_t> sections;
    // `refuseAfter` of -1 never refuses; otherwise the entry sink returns false once that many
    // entries are held.
    std::vector<std::string> entries;   // "section:name=code|key"
    int refuseAfter = -1;
};

int ParseOs(const std::string& text, Collected* out)
{
    // The section callback always accepts; only the entry callback can stop the parse.
    PlatformSink sink{out,
                      [](void* c, uint32_t n) {
                          static_cast<Collected*>(c)->sections.push_back(n);
                          return true;
                      },
                      [](void* c, const PlatformEntry& e) {
                          auto* o = static_cast<Collected*>(c);
                          if (o->refuseAfter >= 0 && o->entries.size() >= static_cast<size_t>(o->refuseAfter))
                              return false;
                          // Name, code and key are length-delimited, not NUL-terminated, so each
                          // is built from its stated length.
                          o->entries.push_back(std::to_string(e.section) + ":" + std::string(e.name, e.nameLength) +
                                               "=" + std::string(e.code, e.codeLength) + "|" +
                                               std::string(e.key, e.keyLength));
                          return true;
                      }};
    return ParsePlatformTable(text.data(), text.size(), sink);
}

TEST(MediaPlatformTable, SkipsTheLeadAndReadsEachSection)
{
    const std::string text =
        "[Platforms]\r\n"
        "Ignored=1\r\n"
        "[1a]\r\n"
        "Windows NT = 0x00000001\r\n"
        "no equals sign here\r\n"
        "Windows 95=00000002\r\n"
        "[zz]\n"
        "Hidden=3\n"
        "[2]\n"
        "Server=0x0000000100000000";   // no final newline
    Collected c;
    ASSERT_EQ(ParseOs(text, &c), kMediaOk);
    // The first header "[Platforms]" is skipped; "[1a]" is read as hex 0x1a, and "[zz]" is not
    // hex, so its "Hidden" entry is never passed on.
    EXPECT_EQ(c.sections, (std::vector<uint32_t>{0x1a, 2}));
    // Names and codes are trimmed of surrounding spaces, and the key is the code's hex digits
    // without "0x". A line with no '=' is skipped, and CRLF, LF and a missing final newline all
    // work.
    EXPECT_EQ(c.entries, (std::vector<std::string>{"26:Windows NT=0x00000001|00000001",
                                                   "26:Windows 95=00000002|00000002",
                                                   "2:Server=0x0000000100000000|0000000100000000"}));
}

TEST(MediaPlatformTable, MissingDataSectionAndRefusingSink)
{
    // The first bracketed header is always skipped, even when hex like "[a]"; " [1]" with a
    // leading space is not a header. With no data section left, nothing is emitted.
    for (const char* text : {"", "[Platforms]\nA=1\n", "head\n[Platforms]\nA=1\n [1]\n", "[a]\n[zz]\nA=1\n"}) {
        Collected c;
        EXPECT_EQ(ParseOs(text, &c), kPlatformErrNoSection) << text;
        EXPECT_TRUE(c.entries.empty()) << text;
    }
    Collected c;
    c.refuseAfter = 1;
    // The sink refuses the second entry, which gives kPlatformErrMemory with one entry kept.
    EXPECT_EQ(ParseOs("[h]\n[1]\nA=1\nB=2\n", &c), kPlatformErrMemory);
    EXPECT_EQ(c.entries.size(), 1u);
}

TEST(MediaPlatformTable, PlatformCodes)
{
    struct Case {
        const char* text;
        bool ok;
        uint64_t code;
    } cases[] = {
        {"", true, 0},
        {"00000001", true, 1},
        {"0x80000000", true, 0x80000000u},
        {"0X0000000100000002", true, 0x0000000100000002ull},
        {"1200000000", true, 0x1200000000ull},
        {"0000001", false, 0},           // seven digits
        {"0x", false, 0},
        {"00000000000000001", false, 0}, // seventeen digits
        {"0000000g", false, 0},
    };
    for (const auto& c : cases) {
        // Preset to 99, since the code is compared only on success.
        uint64_t code = 99;
        ASSERT_EQ(ParsePlatformCode(c.text, std::strlen(c.text), &code), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(code, c.code) << c.text;
        }
    }
}

}  // namespace
