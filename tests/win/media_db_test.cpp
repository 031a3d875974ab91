// The media database: starting the media system, opening media from volumes
// built by the media writer, relocated descriptors and file tables, refusal
// of malformed blocks, locating volumes through layout.bin and the DISK
// folders, os.dat, hooks and the error record.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/script_context.h"
#include "core/variables.h"
#include "files/media_db.h"
#include "files/platform_table.h"
#include "formats/media_format.h"
#include "formats/media_writer.h"
#include "win_test_support.h"

namespace {

using kvfmt::MediaBuildResult;
using kvfmt::MediaBytes;
using kvfmt::MediaLoad16;
using kvfmt::MediaLoad32;
using kvfmt::MediaSpec;
using kvfmt::MediaStore32;

// LoadHook ignores the name and returns whatever g_loaded holds, so a test can decide whether a
// load succeeds. HandleHook always answers null.
HMODULE g_loaded = nullptr;
HMODULE LoadHook(const char*) { return g_loaded; }
HMODULE HandleHook(const char*) { return nullptr; }

// Copies the characters without a terminator, so a stored file's size equals text.size().
MediaBytes Bytes(const std::string& text) { return MediaBytes(text.begin(), text.end()); }

// Two components (a with its subcomponent a\b), two groups with files in
// subdirectories, setup types with an empty slot, a text-substitution entry.
MediaSpec SampleSpec(const std::string& firstVolume = "data1.cab")
{
    // Across the groups the files are numbered app.exe 0, readme.txt 1 and help.hlp 2; the
    // file-table tests rely on this order. texts[4] is read back through kSelDestination and
    // texts[1] through kSelDescription.
    MediaSpec s;
    s.firstVolume = firstVolume;
    kvfmt::MediaSpecGroup g1;
    g1.name = "Program";
    g1.compressed = false;
    g1.files.push_back({"bin", "app.exe", Bytes("executable bytes"), 0x20, 0, 0, 0x10002, 3, false});
    g1.files.push_back({"", "readme.txt", Bytes("read me"), 0x20, 0, 0, 0, 0, false});
    kvfmt::MediaSpecGroup g2;
    g2.name = "Help";
    g2.compressed = false;
    g2.files.push_back({"doc", "help.hlp", Bytes(std::string(3000, 'h')), 0x21, 0, 0, 0, 0, false});
    s.groups = {g1, g2};
    kvfmt::MediaSpecComponent a;
    a.name = "Program Files";
    a.texts[4] = "<TARGETDIR>";
    a.texts[1] = "The program";
    a.groups = {"Program"};
    kvfmt::MediaSpecComponent b;
    b.name = "Program Files\\Help";
    b.groups = {"Help"};
    b.required = {"Program Files"};
    s.components = {a, b};
    kvfmt::MediaSpecSetupType typical;
    typical.name = "Typical";
    typical.displayKey = "TYPICAL_NAME";
    typical.descriptionKey = "TYPICAL_DESC";
    // The empty middle name becomes a null entry in the relocated component array of the setup
    // type.
    typical.components = {"Program Files", "", "Program Files\\Help"};
    kvfmt::MediaSpecSetupType empty;
    // An empty slot at index 1 must come back as a null slot between Typical and Custom.
    empty.emptySlot = true;
    kvfmt::MediaSpecSetupType custom;
    custom.name = "Custom";
    s.setupTypes = {typical, empty, custom};
    s.textSubst = {{"<TARGETDIR>", 3, "C:\\Program Files\\Sample"}};
    // Read back as descriptor->extra, with extraCount 2.
    s.extraList = {7, 9};
    return s;
}

// A build failure is reported as a non-fatal expectation with the writer's error text, and the
// result is returned anyway.
MediaBuildResult Build(const MediaSpec& spec)
{
    MediaBuildResult r;
    std::string error;
    EXPECT_TRUE(kvfmt::BuildMedia(spec, &r, &error)) << error;
    return r;
}

// Because Write returns void, a failing ASSERT here ends only this helper, not the calling test.
void Write(const std::string& path, const MediaBytes& bytes)
{
    std::string error;
    ASSERT_TRUE(kvfmt::WriteMediaFile(path, bytes, &error)) << error;
}

// Removes at most one trailing backslash: "C:\\t\\" becomes "C:\\t".
std::string NoSlash(std::string p)
{
    if (!p.empty() && p.back() == '\\') p.pop_back();
    return p;
}

// TearDown calls MediaSystemEnd even when the test has already ended the system itself. It frees
// the variables only when WithVariables created them.
class MediaDb : public ::testing::Test {
protected:
    void TearDown() override
    {
        MediaSystemEnd();
        if (variables_) VariablesFree();
    }

    // Writes the media and layout.bin (one disk) into the folder and starts the media system there.
    void Stage(const std::vector<const MediaBuildResult*>& media)
    {
        std::string error;
        // Writes each media's volumes and a one-disk layout.bin into dir_, then requires the start
        // to succeed.
        ASSERT_TRUE(kvfmt::WriteMediaFolder(dir_, media, false, nullptr, &error)) << error;
        ASSERT_EQ(Start(), 0);
    }
    // Both hooks are always passed here; StartNeedsLayoutAndHooksAndHappensOnce passes a null hook
    // directly to show that it is refused.
    int Start() { return MediaSystemInit(dir_.c_str(), LoadHook, HandleHook); }
    // Used both to write files and to compare paths, such as volumePath, as full strings.
    std::string Volume(const std::string& name) const { return temp_ / name; }
    void WithVariables()
    {
        // Creates four string variables. SiblingDiskFolderIsSearched reads variable 0 to see the
        // disk folder the locator writes there.
        const int16_t caps[] = {-1, 80, 80, 80};
        ASSERT_TRUE(VariablesCreateStrings(4, caps));
        variables_ = true;
    }

    TempFolder temp_{"mediadb"};
    // Initialised from temp_, which works only because temp_ is declared, and so constructed,
    // first.
    std::string dir_ = NoSlash(temp_.path());
    bool variables_ = false;
};

// ---- Starting the media system -------------------------------------------------------

TEST_F(MediaDb, StartNeedsLayoutAndHooksAndHappensOnce)
{
    // The failures come in order: no layout.bin gives kMeLayout, ten zero bytes give kMeRead, and
    // a header block running past the end of the file gives kMeRead. None of them leaves the
    // system started.
    EXPECT_EQ(Start(), kMeLayout);   // no layout.bin
    EXPECT_FALSE(MediaSystemStarted());
    Write(Volume("layout.bin"), MediaBytes(10, 0));
    EXPECT_EQ(Start(), kMeRead);     // too short to hold its header
    MediaBytes bad = kvfmt::BuildLayout({{{"data1.cab", ""}}});
    // Stores the whole file length as the block size, so the block would end beyond the file.
    MediaStore32(bad.data() + kvfmt::kLhBlockSize, static_cast<uint32_t>(bad.size()));   // block past the end
    Write(Volume("layout.bin"), bad);
    EXPECT_EQ(Start(), kMeRead);
    EXPECT_FALSE(MediaSystemStarted());

    Write(Volume("layout.bin"), kvfmt::BuildLayout({{{"data1.cab", ""}}, {{"data2.cab", "disk2"}}}));
    // A null load or handle hook is refused with kMeInternal. The error record is then filled so
    // the next start can be seen clearing it.
    EXPECT_EQ(MediaSystemInit(dir_.c_str(), nullptr, HandleHook), kMeInternal);
    EXPECT_EQ(MediaSystemInit(dir_.c_str(), LoadHook, nullptr), kMeInternal);
    MediaSetError("m", "c", "g", "f", -1);
    ASSERT_EQ(Start(), 0);
    EXPECT_TRUE(MediaSystemStarted());
    EXPECT_EQ(MediaLastError().code, 0);   // start clears the record
    EXPECT_STREQ(MediaLastError().media, "");
    // A second start while the system is running is refused.
    EXPECT_EQ(Start(), kMeInternal);
    EXPECT_EQ(MediaLayoutDiskCount(), 2u);
    ASSERT_NE(MediaTransferBuffer(), nullptr);
    // Writing the full kMediaTransferBufferSize bytes shows the whole buffer is usable.
    std::memset(MediaTransferBuffer(), 0xAB, kMediaTransferBufferSize);

    unsigned disk = 0;
    // The lookup ignores the folder part and case: "X:\\any\\DATA2.CAB" matches the layout's
    // data2.cab on disk 2. An unknown name gives kMeLayout and leaves disk as it was.
    EXPECT_EQ(MediaLayoutDisk("X:\\any\\DATA2.CAB", &disk), 0);
    EXPECT_EQ(disk, 2u);
    EXPECT_EQ(MediaLayoutDisk("data3.cab", &disk), kMeLayout);
    EXPECT_EQ(disk, 2u);

    // Pool memory below 4 GiB, large blocks included; all of it goes at the end.
    for (size_t size : {size_t{16}, size_t{65000}, size_t{200000}}) {
        void* p = MediaPoolAlloc(size);
        ASSERT_NE(p, nullptr) << size;
        // Each block must end below 2^32, whatever its size; the memset then proves every byte can
        // be written.
        EXPECT_LT(uint64_t{reinterpret_cast<uintptr_t>(p)} + size, uint64_t{1} << 32) << size;
        std::memset(p, 1, size);
    }
    EXPECT_STREQ(MediaPoolString("kept"), "kept");
    MediaSystemEnd();
    EXPECT_FALSE(MediaSystemStarted());
    // Once the system has ended the pool hands out nothing, yet the system can be started again.
    EXPECT_EQ(MediaPoolAlloc(8), nullptr);
    EXPECT_EQ(Start(), 0);   // and it starts again
}

// ---- Opening media -------------------------------------------------------------------------

TEST_F(MediaDb, OpenRelocatesTheDescriptor)
{
    MediaBuildResult data = Build(SampleSpec());
    Stage({&data});
    // The media name is matched without regard to case ("DATA" finds "data"), and MediaAt follows
    // the order of opening. Opening does not read the file table: fileTable stays null and the
    // loaded flag stays clear.
    ASSERT_EQ(MediaOpen("data", Volume("data1.cab").c_str()), 0);
    Media* m = MediaFind("DATA");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(MediaFind(""), nullptr);
    EXPECT_EQ(MediaAt(0), m);
    EXPECT_EQ(MediaAt(1), nullptr);
    EXPECT_STREQ(m->baseName, "data");
    EXPECT_EQ(m->volumeNumber, 1u);
    EXPECT_STREQ(m->descriptor->name.get(), "data");
    EXPECT_EQ(m->fileTable, nullptr);
    EXPECT_EQ(m->descriptor->flags & kvfmt::kMdFlagFileTableLoaded, 0u);

    // Components: by the hash (case-sensitive) and by the list, the same records.
    MdComponent* a = MediaFindComponent(m, "Program Files");
    MdComponent* b = MediaFindComponent(m, "Program Files\\Help");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Component lookup, unlike media lookup, is case-sensitive.
    EXPECT_EQ(MediaFindComponent(m, "program files"), nullptr);
    EXPECT_EQ(m->descriptor->components.get(), a);
    EXPECT_EQ(a->next.get(), b);
    EXPECT_EQ(b->next.get(), nullptr);
    EXPECT_STREQ(ComponentText(a, kSelDestination), "<TARGETDIR>");
    EXPECT_STREQ(ComponentText(a, kSelDescription), "The program");
    EXPECT_STREQ(ComponentText(a, kSelDisplayName), "");
    // A selector that is not a text gives an empty string rather than null.
    EXPECT_STREQ(ComponentText(a, kSelVisible), "");   // not a text selector
    // SampleSpec sets no sub or dependent lists for a; both come back naming b, which lies under a
    // by name and lists a as required.
    ASSERT_EQ(a->subs.count, 1);
    EXPECT_STREQ(a->subs.names.get()[0].get(), "Program Files\\Help");
    ASSERT_EQ(a->dependents.count, 1);
    EXPECT_STREQ(a->dependents.names.get()[0].get(), "Program Files\\Help");
    ASSERT_EQ(b->required.count, 1);
    EXPECT_STREQ(b->required.names.get()[0].get(), "Program Files");
    ASSERT_EQ(b->groups.count, 1);
    EXPECT_STREQ(b->groups.names.get()[0].get(), "Help");

    MdFileGroup* help = MediaFindGroup(m, "Help");
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(MediaFindGroup(m, "help"), nullptr);
    EXPECT_STREQ(help->name.get(), "Help");
    // help.hlp is file 2 when files are counted across all groups, so the one-file Help group
    // starts and ends there.
    EXPECT_EQ(help->firstFile, 2);
    EXPECT_EQ(help->lastFile, 2);
    // A group without a platform gives an empty string, not null.
    EXPECT_STREQ(help->platform.get(), "");

    ASSERT_EQ(m->descriptor->extraCount, 2);
    EXPECT_EQ(m->descriptor->extra.get()[0], 7u);
    EXPECT_EQ(m->descriptor->extra.get()[1], 9u);

    // Every address lies inside the engine's copy of the descriptor.
    const uintptr_t lo = reinterpret_cast<uintptr_t>(m->descriptor);
    // Every relocated pointer checked must fall inside [descriptor, descriptor + descriptorSize).
    const uintptr_t hi = lo + m->descriptorSize;
    for (const void* p : {static_cast<const void*>(a), static_cast<const void*>(help),
                          static_cast<const void*>(b->required.names.get()[0].get())})
        EXPECT_TRUE(reinterpret_cast<uintptr_t>(p) >= lo && reinterpret_cast<uintptr_t>(p) < hi);
}

TEST_F(MediaDb, SecondOpenOfANameIsRefusedWhateverItsCase)
{
    MediaBuildResult data = Build(SampleSpec());
    MediaBuildResult sys = Build(SampleSpec("_sys1.cab"));
    Stage({&data, &sys});
    ASSERT_EQ(MediaOpen("data", Volume("data1.cab").c_str()), 0);
    // A second open of the same name is refused with kMeAlreadyOpen even in another case and from
    // another volume. The error record keeps the name as it was passed, "Data".
    EXPECT_EQ(MediaOpen("Data", Volume("_sys1.cab").c_str()), kMeAlreadyOpen);
    EXPECT_EQ(MediaLastError().code, kMeAlreadyOpen);
    EXPECT_STREQ(MediaLastError().media, "Data");
    ASSERT_EQ(MediaOpen("setupsys", Volume("_sys1.cab").c_str()), 0);
    EXPECT_EQ(MediaAt(1), MediaFind("SETUPSYS"));
    // The descriptor name follows the name given to MediaOpen: both media were built from the same
    // spec, yet this one reads "setupsys".
    EXPECT_STREQ(MediaAt(1)->descriptor->name.get(), "setupsys");
}

TEST_F(MediaDb, VolumeNamesFollowTheFirstVolume)
{
    MediaBuildResult data = Build(SampleSpec());
    MediaBuildResult sys = Build(SampleSpec("_sys1.cab"));
    Stage({&data, &sys});
    ASSERT_EQ(MediaOpen("data", Volume("data1.cab").c_str()), 0);
    ASSERT_EQ(MediaOpen("setupsys", Volume("_sys1.cab").c_str()), 0);
    struct Case {
        const char* media;
        unsigned number;
        const char* name;
    } cases[] = {{"data", 3, "data3.cab"}, {"data", 12, "data12.cab"}, {"setupsys", 2, "_sys2.cab"}};
    for (const Case& c : cases) {
        char path[MAX_PATH];
        ASSERT_EQ(MediaVolumeName(MediaFind(c.media), c.number, path, sizeof path), 0) << c.name;
        EXPECT_EQ(std::string(path), Volume(c.name));
    }
    char tiny[8];
    // When the name does not fit the buffer, the call returns kMeVolumeName and leaves an empty
    // string.
    EXPECT_EQ(MediaVolumeName(MediaFind("data"), 3, tiny, sizeof tiny), kMeVolumeName);
    EXPECT_STREQ(tiny, "");
}

// Headers: the signature and the version word decide; a short volume is unreadable.
TEST_F(MediaDb, BadHeadersAreRefusedAndLeaveNothingOpen)
{
    MediaBuildResult data = Build(SampleSpec());
    Stage({&data});
    const MediaBytes good = data.volumes[0].bytes;
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        int expected;
    } cases[] = {
        {"signature", 0, 0x2863564Bu ^ 0x20, kMeBadHeader},   // "KVC(" instead of "KVc("
        {"version without accepted bits", 4, 0x00000003u, kMeBadHeader},
        {"version 0x4 alone", 4, 0x00000004u, 0},
        {"version 0x01000000 alone", 4, 0x01000000u, 0},
        {"descriptor past the end", 12, static_cast<uint32_t>(good.size()), kMeBadHeader},
        {"descriptor larger than the file", 16, static_cast<uint32_t>(good.size()), kMeBadHeader},
        {"descriptor shorter than its fixed part", 16, 100, kMeBadHeader},
    };
    for (const Case& c : cases) {
        MediaBytes bytes = good;
        MediaStore32(bytes.data() + c.at, c.value);
        Write(Volume("data1.cab"), bytes);
        EXPECT_EQ(MediaOpen("data", Volume("data1.cab").c_str()), c.expected) << c.what;
        // An accepted case leaves "data" open, so the system is restarted to let the next case
        // open that name again.
        if (c.expected == 0) {
            EXPECT_NE(MediaFind("data"), nullptr) << c.what;
            MediaSystemEnd();
            ASSERT_EQ(Start(), 0);
            continue;
        }
        EXPECT_EQ(MediaFind("data"), nullptr) << c.what;
        EXPECT_EQ(MediaLastError().code, c.expected) << c.what;
        // A refused open leaves no media, but the error record keeps the code and the media name.
        EXPECT_STREQ(MediaLastError().media, "data") << c.what;
    }
    Write(Volume("data1.cab"), MediaBytes(good.begin(), good.begin() + 300));
    // A volume cut to 300 bytes is a read failure, and the good file opened afterwards shows that
    // the refused opens never took the name.
    EXPECT_EQ(MediaOpen("data", Volume("data1.cab").c_str()), kMeRead);
    Write(Volume("data1.cab"), good);
    EXPECT_EQ(MediaOpen("data", Volume("data1.cab").c_str()), 0);   // the name was never taken
}

// Offsets in the descriptor: every one must land inside the block.
TEST_F(MediaDb, DescriptorOffsetsOutsideTheBlockAreRefused)
{
    MediaBuildResult data = Build(SampleSpec());
    Stage({&data});
    const MediaBytes good = data.volumes[0].bytes;
    const size_t d = data.descriptorOffset;
    // first is the offset of the first component record, used to aim at fields inside it.
    const uint32_t first = MediaLoad32(good.data() + d + kvfmt::kMdComponentList);
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
    } cases[] = {
        {"name", kvfmt::kMdName, data.descriptorSize + 4},
        {"component list", kvfmt::kMdComponentList, data.descriptorSize - 10},
        {"component name", first + kvfmt::kCoName, data.descriptorSize},
        {"component destination", first + kvfmt::kCoSelectors + 4 * 4, 0xFFFFFFF0u},
        {"group hash bucket", kvfmt::kMdGroupHash + 4 * kvfmt::MediaNameBucket("Help"), data.descriptorSize + 64},
        {"extra list", kvfmt::kMdExtraList, data.descriptorSize - 4},
    };
    for (const Case& c : cases) {
        MediaBytes bytes = good;
        MediaStore32(bytes.data() + d + c.at, c.value);
        Write(Volume("data1.cab"), bytes);
        EXPECT_EQ(MediaOpen("data", Volume("data1.cab").c_str()), kMeBadHeader) << c.what;
        EXPECT_EQ(MediaFind("data"), nullptr) << c.what;
    }
    // A component list that loops back on itself.
    MediaBytes loop = good;
    // Pointing the second component's next back at the first makes the list endless, and the open
    // refuses it.
    const uint32_t second = MediaLoad32(good.data() + d + first + kvfmt::kCoNext);
    MediaStore32(loop.data() + d + second + kvfmt::kCoNext, first);
    Write(Volume("data1.cab"), loop);
    EXPECT_EQ(MediaOpen("data", Volume("data1.cab").c_str()), kMeBadHeader);
    EXPECT_EQ(MediaFind("data"), nullptr);
}

// A descriptor the validator accepts but whose records overlap: a name-array
// element placed on another component's "selected" number.  Relocating it
// would turn that number into an address, and selecting the component would
// later overwrite the name address; the media is refused instead.
TEST_F(MediaDb, OverlappingRecordsAreRefused)
{
    MediaBuildResult data = Build(SampleSpec());
    Stage({&data});
    MediaBytes bytes = data.volumes[0].bytes;
    uint8_t* desc = bytes.data() + data.descriptorOffset;
    const uint32_t a = MediaLoad32(desc + kvfmt::kMdComponentList);
    const uint32_t b = MediaLoad32(desc + a + kvfmt::kCoNext);
    // selected is the offset of b's "selected" number. It receives a valid string offset, and a's
    // one required-name element is then placed on that same word.
    const uint32_t selected = b + kvfmt::kCoSelectors + 4 * kSelSelected;
    MediaStore32(desc + selected, MediaLoad32(desc + a + kvfmt::kCoName));   // a valid string offset
    kvfmt::MediaStore16(desc + a + kvfmt::kCoRequiredCount, 1);
    MediaStore32(desc + a + kvfmt::kCoRequiredArray, selected);
    // The descriptor validator accepts the overlap, so the refusal that follows comes from the
    // checks MediaOpen makes itself.
    ASSERT_EQ(kvfmt::ValidateDescriptor(desc, data.descriptorSize), kvfmt::kMediaOk);
    Write(Volume("data1.cab"), bytes);
    EXPECT_EQ(MediaOpen("data", Volume("data1.cab").c_str()), kMeBadHeader);
    EXPECT_EQ(MediaFind("data"), nullptr);
}

// The same in the file table: a file name whose bytes are another entry's
// name field.  The checked name would change when that field is relocated,
// so the table is refused.
TEST_F(MediaDb, FileNameOverlappingARecordIsRefused)
{
    MediaBuildResult data = Build(SampleSpec());
    Stage({&data});
    MediaBytes bytes = data.volumes[0].bytes;
    const uint8_t* desc = bytes.data() + data.descriptorOffset;
    uint8_t* table = bytes.data() + data.fileTableOffset;
    const uint32_t files = MediaLoad32(desc + kvfmt::kMdFileArray);
    const uint32_t entry0 = MediaLoad32(table + files);
    const uint32_t entry1 = MediaLoad32(table + files + 4);
    // Entry 1's name offset is set to the address of entry 0's name field. The validator accepts
    // this, and since the open does not read the file table, only MediaLoadFileTable refuses it.
    MediaStore32(table + entry1 + kvfmt::kFeFileName, entry0 + kvfmt::kFeFileName);
    ASSERT_EQ(kvfmt::ValidateFileTable(desc, data.descriptorSize, table, data.fileTableSize, 0), kvfmt::kMediaOk);
    Write(Volume("data1.cab"), bytes);
    ASSERT_EQ(MediaOpen("data", Volume("data1.cab").c_str()), 0);
    Media* m = MediaFind("data");
    EXPECT_EQ(MediaLoadFileTable(m), kMeRead);
    EXPECT_EQ(m->fileTable, nullptr);
    EXPECT_EQ(MediaFileEntry(m, 0), nullptr);
}

// ---- Sections -------------------------------------------------------------------------------

TEST_F(MediaDb, SectionsAreRelocatedAndEmptySlotsKept)
{
    MediaSpec spec = SampleSpec();
    spec.shortcutRoots[2].displayKey = "PROGRAMS";
    // Set to 0 here, yet read back as 0xFFFFFFFF after the open.
    spec.shortcutRoots[2].allUsers = 0;
    kvfmt::MediaSpecFolder folder;
    folder.name = "Sample";
    folder.displayKey = "SAMPLE_FOLDER";
    kvfmt::MediaSpecShortcut link;
    link.name = "Sample App";
    link.target = "<TARGETDIR>\\bin\\app.exe";
    link.groups = {"Program"};
    folder.shortcuts = {link};
    spec.shortcutRoots[2].folders = {folder};
    kvfmt::MediaSpecRegistryComponent reg;
    reg.component = "Program Files";
    reg.keys[2] = {{"Software\\Sample", "", {{"Path", 2, "<TARGETDIR>"}}}};
    spec.registry = {reg};
    MediaBuildResult data = Build(spec);
    Stage({&data});
    ASSERT_EQ(MediaOpen("data", Volume("data1.cab").c_str()), 0);

    void* section = nullptr;
    // The section selectors are 1 for text substitution, 2 for setup types, 3 for shortcuts and 4
    // for registry. Selectors 0 and 5 are refused.
    ASSERT_EQ(MediaSection("data", 2, &section), 0);
    const MdSetupTypeSection* types = static_cast<const MdSetupTypeSection*>(section);
    ASSERT_NE(types, nullptr);
    ASSERT_EQ(types->count, 3u);
    const MdSetupType* typical = types->slots.get()[0].get();
    EXPECT_FALSE(types->slots.get()[1]);   // the empty slot stays empty
    const MdSetupType* custom = types->slots.get()[2].get();
    ASSERT_NE(typical, nullptr);
    ASSERT_NE(custom, nullptr);
    EXPECT_STREQ(typical->name.get(), "Typical");
    EXPECT_STREQ(typical->displayKey.get(), "TYPICAL_NAME");
    EXPECT_STREQ(custom->name.get(), "Custom");
    ASSERT_EQ(typical->componentCount, 3u);
    EXPECT_STREQ(typical->components.get()[0].get(), "Program Files");
    EXPECT_FALSE(typical->components.get()[1]);
    EXPECT_STREQ(typical->components.get()[2].get(), "Program Files\\Help");

    ASSERT_EQ(MediaSection("data", 1, &section), 0);
    const MdTextSubstSection* text = static_cast<const MdTextSubstSection*>(section);
    ASSERT_NE(text, nullptr);
    // The entry is found in the bucket MediaNameBucket gives for its name.
    const MdHashNode* node = text->buckets[kvfmt::MediaNameBucket("<TARGETDIR>")].get();
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->name.get(), "<TARGETDIR>");
    const MdTextSubstEntry* entry = static_cast<const MdTextSubstEntry*>(node->record.get());
    EXPECT_EQ(entry->type, 3u);
    EXPECT_STREQ(entry->value.get(), "C:\\Program Files\\Sample");

    // Shortcuts: roots lose name, key and group file and follow the user.
    ASSERT_EQ(MediaSection("data", 3, &section), 0);
    ASSERT_NE(section, nullptr);
    // The shortcut section is read as raw 32-bit words; word 2 is the third root. The words are
    // used directly as addresses, which works here because pool memory lies below 4 GiB.
    const uint8_t* programs = reinterpret_cast<const uint8_t*>(
        static_cast<uintptr_t>(MediaLoad32(static_cast<const uint8_t*>(section) + 4 * 2)));
    EXPECT_EQ(MediaLoad32(programs + kvfmt::kFoName), 0u);
    EXPECT_EQ(MediaLoad32(programs + kvfmt::kFoDisplay), 0u);
    EXPECT_EQ(MediaLoad32(programs + kvfmt::kFoAllUsers), 0xFFFFFFFFu);
    ASSERT_EQ(MediaLoad16(programs + kvfmt::kFoFolderCount), 1);
    // Reads the 32-bit field at p + field and returns it as a pointer.
    auto at = [](const uint8_t* p, size_t field) {
        return reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(MediaLoad32(p + field)));
    };
    const uint8_t* sample = at(at(programs, kvfmt::kFoFolderArray), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(at(sample, kvfmt::kFoName)), "Sample");
    EXPECT_EQ(MediaLoad32(sample + kvfmt::kFoGroupFile), 0u);
    ASSERT_EQ(MediaLoad16(sample + kvfmt::kFoShortcutCount), 1);
    const uint8_t* shortcut = at(at(sample, kvfmt::kFoShortcutArray), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(at(shortcut, kvfmt::kSeTarget)), "<TARGETDIR>\\bin\\app.exe");
    EXPECT_STREQ(reinterpret_cast<const char*>(at(at(shortcut, kvfmt::kSeGroupArray), 0)), "Program");

    ASSERT_EQ(MediaSection("data", 4, &section), 0);
    ASSERT_NE(section, nullptr);
    const uint8_t* component = at(at(static_cast<const uint8_t*>(section), kvfmt::kRsArray), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(at(component, kvfmt::kRcName)), "Program Files");
    ASSERT_EQ(MediaLoad16(component + kvfmt::kRcKeyLists[2]), 1);
    // A key list is a 16-bit count followed, two bytes on, by the address of its array.
    const uint8_t* key = at(at(component, kvfmt::kRcKeyLists[2] + 2), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(at(key, kvfmt::kRkPath)), "Software\\Sample");
    const uint8_t* value = at(at(key, kvfmt::kRkValueArray), 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(at(value, kvfmt::kRvData)), "<TARGETDIR>");

    // The out pointer is set to something non-null first, so the test can see a refused selector
    // clear it.
    section = &section;
    EXPECT_EQ(MediaSection("data", 5, &section), kMeBadSelector);
    EXPECT_EQ(section, nullptr);
    EXPECT_EQ(MediaSection("data", 0, &section), kMeBadSelector);
    EXPECT_EQ(MediaSection("other", 2, &section), kMeNoMedia);
    // An unknown media gives kMeNoMedia and also records that code as the last error.
    EXPECT_EQ(MediaLastError().code, kMeNoMedia);
}

// A malformed section does not refuse the media; that section is not offered.
TEST_F(MediaDb, MalformedSectionIsDroppedAndTheMediaOpens)
{
    MediaBuildResult data = Build(SampleSpec());
    Stage({&data});
    MediaBytes bytes = data.volumes[0].bytes;
    uint8_t* desc = bytes.data() + data.descriptorOffset;
    const uint32_t types = MediaLoad32(desc + kvfmt::kMdSetupTypes);
    // Follows offsets: the setup-type section, then its slot array, then the record in slot 0.
    const uint32_t slot0 = MediaLoad32(desc + MediaLoad32(desc + types + kvfmt::kStSlots));
    MediaStore32(desc + slot0 + kvfmt::kSrName, 0);   // a setup type without a name
    Write(Volume("data1.cab"), bytes);
    ASSERT_EQ(MediaOpen("data", Volume("data1.cab").c_str()), 0);
    void* section = &section;
    EXPECT_EQ(MediaSection("data", 2, &section), 0);
    // The bad section is reported as absent (0 with null) rather than as an error, and other
    // sections of the same media are still served.
    EXPECT_EQ(section, nullptr);
    EXPECT_FALSE(MediaFind("data")->sections.setupTypes);
    EXPECT_EQ(MediaSection("data", 1, &section), 0);
    EXPECT_NE(section, nullptr);
}

// ---- File table -----------------------------------------------------------------------------

TEST_F(MediaDb, FileTableIsReadAtItsPositionPlus512)
{
    MediaBuildResult data = Build(SampleSpec());
    Stage({&data});
    ASSERT_EQ(MediaOpen("data", Volume("data1.cab").c_str()), 0);
    Media* m = MediaFind("data");
    const MdDescriptor* d = m->descriptor;
    // The stored position is 512 less than the table's offset in the volume.
    ASSERT_EQ(d->fileTablePosition + 512u, data.fileTableOffset);
    // Before loading, entries come back null and directory names come back empty.
    EXPECT_EQ(MediaFileEntry(m, 0), nullptr);   // not loaded yet
    EXPECT_STREQ(MediaDirectoryName(m, 0), "");

    ASSERT_EQ(MediaLoadFileTable(m), 0);
    EXPECT_NE(d->flags & kvfmt::kMdFlagFileTableLoaded, 0u);
    EXPECT_EQ(d->fileTable.get(), m->fileTable);
    ASSERT_EQ(d->fileCount, 3u);
    const MdFileEntry* app = MediaFileEntry(m, 0);
    ASSERT_NE(app, nullptr);
    EXPECT_STREQ(app->name.get(), "app.exe");
    EXPECT_STREQ(MediaDirectoryName(m, app->dirIndex), "bin");
    // 16 is the length of "executable bytes"; the group is uncompressed, so storedSize covers the
    // same bytes.
    EXPECT_EQ(app->expandedSize, 16u);
    EXPECT_EQ(app->versionHigh, 0x10002u);
    EXPECT_EQ(app->versionLow, 3u);
    EXPECT_EQ(app->dataOffset, data.files[0].dataOffset);
    const MdFileEntry* help = MediaFileEntry(m, 2);
    ASSERT_NE(help, nullptr);
    EXPECT_STREQ(help->name.get(), "help.hlp");
    EXPECT_STREQ(MediaDirectoryName(m, help->dirIndex), "doc");
    EXPECT_EQ(help->attributes, 0x21u);
    // An index past the last file, or a directory index of dirCount, gives null or an empty
    // string.
    EXPECT_EQ(MediaFileEntry(m, 3), nullptr);
    EXPECT_STREQ(MediaDirectoryName(m, d->dirCount), "");

    // The stored bytes are where the entry says.
    const MediaBytes& volume = data.volumes[0].bytes;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(volume.data()) + app->dataOffset, app->storedSize),
              "executable bytes");
    // A second load returns 0 and keeps the same entries, so the pointers taken earlier stay
    // valid.
    EXPECT_EQ(MediaLoadFileTable(m), 0);   // loaded once, kept
    EXPECT_EQ(MediaFileEntry(m, 0), app);
}

TEST_F(MediaDb, FileTableSizeIsCheckedAgainstTheVolume)
{
    MediaBuildResult data = Build(SampleSpec());
    Stage({&data});
    MediaBytes bytes = data.volumes[0].bytes;
    // The table starts inside the volume, so a size equal to the whole volume runs past its end.
    MediaStore32(bytes.data() + data.descriptorOffset + kvfmt::kMdFileTableSize,
                 static_cast<uint32_t>(bytes.size()));
    Write(Volume("data1.cab"), bytes);
    ASSERT_EQ(MediaOpen("data", Volume("data1.cab").c_str()), 0);
    Media* m = MediaFind("data");
    EXPECT_EQ(MediaLoadFileTable(m), kMeRead);
    EXPECT_EQ(m->fileTable, nullptr);
    EXPECT_EQ(m->descriptor->flags & kvfmt::kMdFlagFileTableLoaded, 0u);
    EXPECT_EQ(MediaLastError().code, kMeRead);
    DeleteFileA(Volume("data1.cab").c_str());
    // With the volume deleted the load is again a read failure, since each load goes back to the
    // file.
    EXPECT_EQ(MediaLoadFileTable(m), kMeRead);
}

// Names from the file table may not leave the destination: the whole table is
// refused when it is loaded.
TEST_F(MediaDb, FileTableWithUnsafeNamesIsRefused)
{
    struct Case {
        const char* dir;
        const char* name;
        int expected;
    } cases[] = {
        {"..\\evil", "x.txt", kMeRead}, {"a\\..\\..\\b", "x.txt", kMeRead}, {"", "C:\\x", kMeRead},
        {"\\root", "x.txt", kMeRead},   {"", "..", kMeRead},               {"a", "x:stream", kMeRead},
        {"sub\\deeper", "x..txt", 0},   {"", "...name", 0},
    };
    for (const Case& c : cases) {
        MediaSpec spec = SampleSpec();
        // checkNames = false lets the writer store names it would otherwise reject; index 1 is
        // readme.txt.
        spec.checkNames = false;
        spec.groups[0].files[1].dir = c.dir;
        spec.groups[0].files[1].name = c.name;
        MediaBuildResult data = Build(spec);
        Stage({&data});
        ASSERT_EQ(MediaOpen("data", Volume("data1.cab").c_str()), 0) << c.dir << " " << c.name;
        Media* m = MediaFind("data");
        EXPECT_EQ(MediaLoadFileTable(m), c.expected) << c.dir << " " << c.name;
        EXPECT_EQ(m->fileTable != nullptr, c.expected == 0) << c.dir << " " << c.name;
        if (c.expected == 0) {
            EXPECT_STREQ(MediaFileEntry(m, 1)->name.get(), c.name);
        }
        // Each case stages its own media, so the system is ended so that Stage can start it again.
        MediaSystemEnd();
    }
}

// ---- Locating volumes ------------------------------------------------------------------------

TEST_F(MediaDb, FirstVolumeFoundThroughTheLayout)
{
    MediaBuildResult data = Build(SampleSpec());
    // The volume exists only in sub, while MediaOpen is given a path in the top folder where it is
    // absent.
    Write(Volume("sub\\data1.cab"), data.volumes[0].bytes);
    struct Case {
        const char* what;
        std::vector<kvfmt::MediaLayoutDisk> layout;
        int expected;
    } cases[] = {
        {"listed in its subfolder", {{{"other.cab", ""}}, {{"DATA1.CAB", "sub"}}}, 0},
        {"not listed", {{{"data2.cab", "sub"}}}, kMeLayout},
        {"listed but absent", {{{"data1.cab", "elsewhere"}}}, kMeNotFound},
    };
    for (const Case& c : cases) {
        Write(Volume("layout.bin"), kvfmt::BuildLayout(c.layout));
        ASSERT_EQ(Start(), 0) << c.what;
        EXPECT_EQ(MediaOpen("data", Volume("data1.cab").c_str()), c.expected) << c.what;
        if (c.expected == 0) {
            ASSERT_NE(MediaFind("data"), nullptr);
            EXPECT_EQ(std::string(MediaFind("data")->volumePath), Volume("sub\\data1.cab"));
        } else {
            EXPECT_EQ(MediaFind("data"), nullptr) << c.what;
            EXPECT_EQ(MediaLastError().code, c.expected) << c.what;
        }
        MediaSystemEnd();
    }
}

// A media of three volumes (one group per volume).
MediaSpec ThreeVolumeSpec()
{
    MediaSpec s = SampleSpec();
    kvfmt::MediaSpecGroup g3;
    g3.name = "Extra";
    g3.compressed = false;
    g3.files.push_back({"", "extra.dat", Bytes("extra"), 0x20, 0, 0, 0, 0, false});
    s.groups.push_back(g3);
    // Help starts on volume 2 and Extra on volume 3. Extra is added to b so that a component
    // refers to it.
    s.groups[1].startVolume = 2;
    s.groups[2].startVolume = 3;
    s.components[1].groups.push_back("Extra");
    return s;
}

TEST_F(MediaDb, VolumeOnAnotherDiskInTheLayoutSubfolder)
{
    MediaBuildResult data = Build(ThreeVolumeSpec());
    ASSERT_EQ(data.volumes.size(), 3u);
    Write(Volume("data1.cab"), data.volumes[0].bytes);
    Write(Volume("disk2\\data2.cab"), data.volumes[1].bytes);
    Write(Volume("layout.bin"),
          kvfmt::BuildLayout({{{"data1.cab", ""}}, {{"data2.cab", "disk2"}}, {{"data3.cab", "disk3"}}}));
    ASSERT_EQ(Start(), 0);
    ASSERT_EQ(MediaOpen("data", Volume("data1.cab").c_str()), 0);
    Media* m = MediaFind("data");

    unsigned disk = 0;
    // Disk 3 is listed but its folder was never written. The disk number is still reported, and
    // the current volume stays as it was.
    EXPECT_EQ(MediaLocateVolume(m, 3, &disk), kMeNotFound);   // listed on disk 3, not there
    EXPECT_EQ(disk, 3u);
    EXPECT_EQ(std::string(m->volumePath), Volume("data1.cab"));   // unchanged
    EXPECT_EQ(m->volumeNumber, 1u);

    disk = 0;
    ASSERT_EQ(MediaLocateVolume(m, 2, &disk), 0);
    EXPECT_EQ(disk, 2u);
    EXPECT_EQ(std::string(m->volumePath), Volume("disk2\\data2.cab"));
    EXPECT_EQ(m->volumeNumber, 2u);
    ASSERT_EQ(MediaReadCurrentHeader(m), 0);
    // Volume 2 begins with file 2, help.hlp, the first file of the Help group.
    EXPECT_EQ(m->header.firstFile, 2u);

    disk = 77;
    // A volume the layout does not list gives kMeLayout and leaves disk untouched at 77.
    EXPECT_EQ(MediaLocateVolume(m, 4, &disk), kMeLayout);   // the layout lists no data4.cab
    EXPECT_EQ(disk, 77u);
}

// A setup copied disk by disk: volume n in DISKn with a disk-per-volume
// layout.  From DISK1 the next volume is found in the sibling folder, which
// becomes SRCDIR.
TEST_F(MediaDb, SiblingDiskFolderIsSearched)
{
    WithVariables();
    struct Case {
        const char* firstFolder;
        int expected;
    } cases[] = {{"DISK1", 0}, {"disk1", 0}, {"DISK01", kMeNotFound}, {"DISKA", kMeNotFound}, {"CD1", kMeNotFound}};
    MediaBuildResult data = Build(ThreeVolumeSpec());
    for (const Case& c : cases) {
        // The whole tree is removed so that no case finds files left over from another.
        RemoveTree(temp_.path());
        const std::string first = temp_ / (std::string(c.firstFolder) + "\\");
        Write(first + "data1.cab", data.volumes[0].bytes);
        Write(first + "layout.bin", kvfmt::BuildLayout(kvfmt::DiskPerVolumeLayout({&data})));
        Write(temp_ / "DISK2\\data2.cab", data.volumes[1].bytes);
        // Variable 0 is preset so the test can see whether a successful search rewrites it.
        ASSERT_TRUE(TrySetStringVar(0, "unchanged"));
        ASSERT_EQ(MediaSystemInit(NoSlash(first).c_str(), LoadHook, HandleHook), 0) << c.firstFolder;
        ASSERT_EQ(MediaOpen("data", (first + "data1.cab").c_str()), 0) << c.firstFolder;
        Media* m = MediaFind("data");
        unsigned disk = 0;
        EXPECT_EQ(MediaLocateVolume(m, 2, &disk), c.expected) << c.firstFolder;
        EXPECT_EQ(disk, 2u) << c.firstFolder;
        if (c.expected == 0) {
            EXPECT_EQ(std::string(m->volumePath), temp_ / "DISK2\\data2.cab") << c.firstFolder;
            // On success, variable 0 holds the new disk folder with a trailing backslash.
            EXPECT_EQ(std::string(StringVarText(0)), temp_ / "DISK2\\") << c.firstFolder;
            // From DISK2 on, volume 3 is looked for in DISK3.
            EXPECT_EQ(MediaLocateVolume(m, 3, &disk), kMeNotFound);
            EXPECT_EQ(disk, 3u);
            Write(temp_ / "DISK3\\data3.cab", data.volumes[2].bytes);
            EXPECT_EQ(MediaLocateVolume(m, 3, &disk), 0);
            EXPECT_EQ(std::string(m->volumePath), temp_ / "DISK3\\data3.cab");
        } else {
            EXPECT_EQ(std::string(m->volumePath), first + "data1.cab") << c.firstFolder;
            EXPECT_STREQ(StringVarText(0), "unchanged") << c.firstFolder;
        }
        MediaSystemEnd();
    }
}

// ---- os.dat ----------------------------------------------------------------------------------

TEST_F(MediaDb, PlatformTable)
{
    Write(Volume("layout.bin"), kvfmt::BuildLayout({{{"data1.cab", ""}}}));
    EXPECT_EQ(MediaPlatformTableLoad(Volume("os.dat").c_str()), kMeInternal);   // not started
    ASSERT_EQ(Start(), 0);
    // Loading before the start gives kMeInternal; loading a missing file gives -8.
    EXPECT_EQ(MediaPlatformTableLoad(Volume("os.dat").c_str()), -8);   // missing
    struct Case {
        const char* what;
        std::string text;
        int expected;
    } cases[] = {
        {"only the first [ line", "[1]\r\nWin=0x00000001\r\n", -11},
        {"no [ line", "Win=0x00000001\r\n", -11},
        {"empty", "", -11},
        {"data section", "[Platforms]\r\n[2]\r\nWindows 95 = 0x00000002\r\nno equals sign\r\nNT=00000100\n[5]\nX=1", 0},
    };
    for (const Case& c : cases) {
        WriteFileText(Volume("os.dat"), c.text);
        EXPECT_EQ(MediaPlatformTableLoad(Volume("os.dat").c_str()), c.expected) << c.what;
    }
    // In the accepted text the first header line is skipped and [2] and [5] are counted. Lines
    // without '=' are ignored, spaces around '=' are trimmed, and a bare LF ends a line too.
    EXPECT_EQ(PlatformSectionCount(), 2u);
    EXPECT_EQ(PlatformCurrentSection(), 2u);
    EXPECT_STREQ(PlatformCodeOfName("Windows 95"), "0x00000002");
    // A code can be looked up without its "0x" prefix.
    EXPECT_STREQ(PlatformNameOfCode("00000002"), "Windows 95");
    EXPECT_STREQ(PlatformNameOfCode("00000100"), "NT");
    // Names are looked up only in the current section, so X from [5] is not found.
    EXPECT_EQ(PlatformCodeOfName("X"), nullptr);   // in the second section, not the current one
    EXPECT_EQ(PlatformCodeOfName("no equals sign"), nullptr);

    const std::string standard = kvfmt::DefaultPlatformTable();
    WriteFileText(Volume("os.dat"), standard);
    ASSERT_EQ(MediaPlatformTableLoad(Volume("os.dat").c_str()), 0);
    // A load replaces the previous table: the default text has one section.
    EXPECT_EQ(PlatformSectionCount(), 1u);
    EXPECT_STREQ(PlatformCodeOfName("Platform02"), "0x00000001");
}

// ---- Hooks, error record, names, libraries ---------------------------------------------------

int WINAPI StatusStub(uintptr_t, const char*, uint32_t, uint32_t, uint32_t, uint32_t) { return 1; }
int ReadOnlyStub(HWND, const char*, int*, int*, ScriptContext*) { return 0; }

TEST_F(MediaDb, HookKinds)
{
    // mainWindow is only compared later, when kind 64 copies it into owner.
    ScriptContext context{};
    context.mainWindow = reinterpret_cast<HWND>(uintptr_t{0x1234});
    // Before the start: the transfer-status kinds and the context are refused.
    EXPECT_EQ(MediaSetHook(1, reinterpret_cast<uintptr_t>(StatusStub)), kMeInternal);
    EXPECT_EQ(MediaSetHook(2, 5), kMeInternal);
    EXPECT_EQ(MediaSetHook(4, 5), kMeInternal);
    EXPECT_EQ(MediaSetHook(64, reinterpret_cast<uintptr_t>(&context)), kMeInternal);
    EXPECT_EQ(MediaHooksGet().status, nullptr);

    Write(Volume("layout.bin"), kvfmt::BuildLayout({{{"data1.cab", ""}}}));
    ASSERT_EQ(Start(), 0);
    struct Case {
        int kind;
        uintptr_t value;
        int expected;
    } cases[] = {
        {1, reinterpret_cast<uintptr_t>(StatusStub), 0},
        {2, 0xBEEF, 0},
        {4, 44, 0},
        {16, reinterpret_cast<uintptr_t>(ReadOnlyStub), 0},
        {32, 0, 0},
        {64, reinterpret_cast<uintptr_t>(&context), 0},
        {0, 1, kMeBadSelector},
        {3, 1, kMeBadSelector},
        {8, 1, kMeBadSelector},
        {128, 1, kMeBadSelector},
    };
    for (const Case& c : cases) EXPECT_EQ(MediaSetHook(c.kind, c.value), c.expected) << c.kind;
    const MediaHooks& h = MediaHooksGet();
    EXPECT_EQ(h.status, StatusStub);
    EXPECT_EQ(h.statusUser, 0xBEEFu);
    EXPECT_EQ(h.kind4, 44u);
    EXPECT_EQ(h.readOnlyQuery, ReadOnlyStub);
    EXPECT_EQ(h.freeSpaceQuery, nullptr);
    EXPECT_EQ(h.context, &context);
    EXPECT_EQ(h.owner, context.mainWindow);
}

TEST_F(MediaDb, ErrorRecordKeepsTextsAndCode)
{
    const std::string longText(300, 'x');
    // The call returns the code it stores. Texts are copied, and the 300-character group is cut to
    // 260.
    EXPECT_EQ(MediaSetError("data", "Program Files", longText.c_str(), "C:\\src\\data1.cab", kMeNoGroup), kMeNoGroup);
    const MediaErrorInfo& e = MediaLastError();
    EXPECT_STREQ(e.media, "data");
    EXPECT_STREQ(e.component, "Program Files");
    EXPECT_EQ(std::string(e.group), std::string(260, 'x'));
    EXPECT_STREQ(e.file, "C:\\src\\data1.cab");
    EXPECT_EQ(e.code, kMeNoGroup);
    // Null texts store empty strings. e refers to the record itself, so it shows this later call.
    EXPECT_EQ(MediaSetError(nullptr, nullptr, nullptr, nullptr, kMeStopped), kMeStopped);
    EXPECT_STREQ(e.media, "");
    EXPECT_STREQ(e.group, "");
    EXPECT_EQ(e.code, kMeStopped);

    MediaSetCurrent("data", "Program Files\\Help");
    EXPECT_STREQ(TransferCurrentMedia(), "data");
    EXPECT_STREQ(TransferCurrentComponent(), "Program Files\\Help");

    // The abort flag stays set until MediaAbortClear.
    MediaAbortClear();
    EXPECT_FALSE(MediaAbortRequested());
    MediaAbortRequest();
    EXPECT_TRUE(MediaAbortRequested());
    MediaAbortClear();
    EXPECT_FALSE(MediaAbortRequested());
}

TEST_F(MediaDb, LibrariesLoadThroughTheHooks)
{
    Write(Volume("layout.bin"), kvfmt::BuildLayout({{{"data1.cab", ""}}}));
    ASSERT_EQ(Start(), 0);
    HMODULE module = reinterpret_cast<HMODULE>(uintptr_t{1});
    g_loaded = nullptr;
    // With g_loaded null the load hook fails: module is set to null, and the error record takes
    // kMeLibrary and the path.
    EXPECT_EQ(MediaLoadLibrary("C:\\nowhere\\vpak.dll", &module), kMeLibrary);
    EXPECT_EQ(module, nullptr);
    EXPECT_EQ(MediaLastError().code, kMeLibrary);
    EXPECT_STREQ(MediaLastError().file, "C:\\nowhere\\vpak.dll");
    g_loaded = GetModuleHandleA("kernel32.dll");
    EXPECT_EQ(MediaLoadLibrary("kernel32.dll", &module), 0);
    EXPECT_EQ(module, g_loaded);
    // Reset so later tests start with a failing load hook.
    g_loaded = nullptr;
}

TEST_F(MediaDb, TransferResultsWithoutTransferState)
{
    MediaBuildResult data = Build(SampleSpec());
    Stage({&data});
    ASSERT_EQ(MediaOpen("data", Volume("data1.cab").c_str()), 0);
    Media* m = MediaFind("data");
    // With no transfer state the answers are 0. MediaWasTransferred follows m->transferred,
    // matches names without regard to case and gives 0 for an unknown name.
    EXPECT_EQ(FileGroupWasTransferred(m, "Program"), 0);
    EXPECT_EQ(MediaWasTransferred("data"), 0);
    m->transferred = true;
    EXPECT_EQ(MediaWasTransferred("DATA"), 1);
    EXPECT_EQ(MediaWasTransferred("other"), 0);
}

// A media built in memory (as component selection makes them) joins the list
// but has no sections, volumes or file table.
TEST_F(MediaDb, DescriptorOnlyMediaJoinsTheList)
{
    Write(Volume("layout.bin"), kvfmt::BuildLayout({{{"data1.cab", ""}}}));
    // Appending before the start is refused; the pool is also empty until then.
    EXPECT_FALSE(MediaAppend(nullptr));
    ASSERT_EQ(Start(), 0);
    Media* m = static_cast<Media*>(MediaPoolAlloc(sizeof(Media)));
    ASSERT_NE(m, nullptr);
    std::strcpy(m->name, "extras");
    m->descriptorOnly = true;
    m->descriptor = static_cast<MdDescriptor*>(MediaPoolAlloc(sizeof(MdDescriptor)));
    m->descriptor->flags = kvfmt::kMdFlagDescriptorOnly;
    m->descriptor->name.set(MediaPoolString("extras"));
    ASSERT_TRUE(MediaAppend(m));
    EXPECT_EQ(MediaFind("EXTRAS"), m);
    EXPECT_EQ(MediaAt(0), m);
    Media* twin = static_cast<Media*>(MediaPoolAlloc(sizeof(Media)));
    std::strcpy(twin->name, "Extras");
    // An appended media holds its name like an opened one, so a name differing only in case cannot
    // be appended or opened again.
    EXPECT_FALSE(MediaAppend(twin));   // one media per name
    EXPECT_EQ(MediaOpen("extras", Volume("data1.cab").c_str()), kMeAlreadyOpen);

    void* section = &section;
    // A media built only from a descriptor gives no sections, no file table (kMeDescriptorOnly)
    // and no volumes, and leaves disk as it was.
    EXPECT_EQ(MediaSection("extras", 2, &section), 0);
    EXPECT_EQ(section, nullptr);
    EXPECT_EQ(MediaLoadFileTable(m), kMeDescriptorOnly);
    EXPECT_EQ(MediaFileEntry(m, 0), nullptr);
    EXPECT_EQ(MediaFindComponent(m, "x"), nullptr);
    unsigned disk = 5;
    EXPECT_LT(MediaLocateVolume(m, 2, &disk), 0);
    EXPECT_EQ(disk, 5u);
}

std::vector<TransferMediaState*> g_released;
// Records each state handed to the release callback, in order.
void RecordRelease(TransferMediaState* state) { g_released.push_back(state); }

TEST_F(MediaDb, EndReleasesTransferState)
{
    MediaBuildResult data = Build(SampleSpec());
    MediaBuildResult sys = Build(SampleSpec("_sys1.cab"));
    Stage({&data, &sys});
    ASSERT_EQ(MediaOpen("data", Volume("data1.cab").c_str()), 0);
    ASSERT_EQ(MediaOpen("setupsys", Volume("_sys1.cab").c_str()), 0);
    int token = 0;
    // The pointer is only stored and compared by the recorder; "data" has no transfer state.
    TransferMediaState* state = reinterpret_cast<TransferMediaState*>(&token);
    MediaFind("setupsys")->transfer = state;
    g_released.clear();
    const MediaTransferRelease previous = MediaSetTransferRelease(RecordRelease);
    MediaSystemEnd();
    // The previous release function is restored so later tests are unaffected. Exactly one release
    // is expected, for setupsys.
    MediaSetTransferRelease(previous);
    EXPECT_EQ(g_released, std::vector<TransferMediaState*>{state});
}

}  // namespace
