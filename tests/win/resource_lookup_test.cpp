// The resource lookup and the message loader, against the engine's own string
// table (linked into this test program) and the real _KVRES.DLL.
#include <gtest/gtest.h>
#include <windows.h>
#include <string.h>
#include <string>

#include "core/message_loader.h"
#include "res/resource_ids.h"
#include "core/resource_lookup.h"

namespace {

// Directory of the running test program plus the file name. With no backslash, npos + 1 is 0 and
// just the name is returned.
std::string BinPath(const char* fileName)
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string dir(path, length);
    return dir.substr(0, dir.find_last_of('\\') + 1) + fileName;
}

// Reads a string directly from one module as the reference text. It gives an empty string when the
// id is missing, and cuts off text longer than the buffer.
std::string StringOf(HMODULE module, unsigned id)
{
    char text[1024];
    int length = LoadStringA(module, id, text, sizeof text);
    return length > 0 ? std::string(text, static_cast<size_t>(length)) : std::string();
}

constexpr unsigned kMissingId = 9999;  // in no string table

class ResourceLookupTest : public ::testing::Test {
protected:
    // Each test starts unbound. Any library a test binds is unbound again before it is freed.
    void SetUp() override
    {
        // Other tests of this program may have left a library bound.
        ResourceLookupBind(nullptr, nullptr);
        // The test program's own module, which carries the engine's string table. Lookups fall
        // back to it.
        exe_ = GetModuleHandleA(nullptr);
        // Flags 0 load the library as a normal module, the way the engine's resource library is
        // used.
        kvres_ = LoadLibraryExA(BinPath("_KVRES.DLL").c_str(), nullptr, 0);
        ASSERT_NE(kvres_, nullptr) << "_KVRES.DLL must be built next to the tests";
    }
    void TearDown() override
    {
        // Unbinding comes before FreeLibrary, so the lookup never holds a freed handle.
        ResourceLookupBind(nullptr, nullptr);
        if (kvres_ != nullptr)
            FreeLibrary(kvres_);
    }
    HMODULE exe_ = nullptr;
    HMODULE kvres_ = nullptr;
};

TEST_F(ResourceLookupTest, UnboundAnswersTheEngineItself)
{
    EXPECT_EQ(ResourceEngineLibrary(), nullptr);
    EXPECT_EQ(ResourceUserLibrary(), nullptr);
    // With nothing bound, every kind resolves to the program itself, whether or not it holds that
    // resource.
    EXPECT_EQ(ResourceLookup(ResourceKind::String, MSG_PRODUCT_TITLE), exe_);
    EXPECT_EQ(ResourceLookup(ResourceKind::Dialog, IDD_READ_ONLY_FILE), exe_);
    // The program's own table still serves its messages; the rest are missing.
    EXPECT_NE(LoadMessage(MSG_INIT_ERROR_CAPTION), nullptr);
    // This message lives only in the library, so unbound it cannot be loaded.
    EXPECT_EQ(LoadMessage(MSG_PRODUCT_TITLE), nullptr);
}

TEST_F(ResourceLookupTest, EngineLibraryBeforeTheEngineItself)
{
    ResourceLookupBind(kvres_, nullptr);
    EXPECT_EQ(ResourceEngineLibrary(), kvres_);
    struct Case {
        ResourceKind kind;
        unsigned id;
        bool inLibrary;
        const char* what;
    };
    const Case cases[] = {
        {ResourceKind::String, MSG_PRODUCT_TITLE, true, "message in the library"},
        {ResourceKind::String, MSG_INIT_ERROR_CAPTION, false, "message only in the program"},
        {ResourceKind::String, kMissingId, false, "missing message"},
        {ResourceKind::String, MSG_PRODUCT_TITLE + 0x10000u, false, "id above 16 bits is not truncated"},
        {ResourceKind::Dialog, IDD_READ_ONLY_FILE, true, "dialog in the library"},
        {ResourceKind::Dialog, IDD_ABOUT, false, "dialog only in the program"},
        {ResourceKind::Dialog, MSG_PRODUCT_TITLE, false, "a string id is no dialog"},
        {ResourceKind::Bitmap, IDD_READ_ONLY_FILE, false, "a dialog id is no bitmap"},
        {ResourceKind::Icon, IDI_ENGINE, false, "no icon in the library"},
    };
    // The library is answered only when it holds a resource of that kind and id. Otherwise, even
    // for a missing id, the answer is the program, never null.
    for (const Case& c : cases)
        EXPECT_EQ(ResourceLookup(c.kind, c.id), c.inLibrary ? kvres_ : exe_) << c.what;
}

TEST_F(ResourceLookupTest, AuthorLibraryComesFirstAndFallsThrough)
{
    // A second copy of the resource library under another name stands in for
    // the author's library: same resources, a different module.
    char tempDir[MAX_PATH];
    ASSERT_GT(GetTempPathA(sizeof tempDir, tempDir), 0u);
    // The process id in the name keeps concurrent runs from sharing one copy.
    std::string userPath = std::string(tempDir) + "kvuser_lookup_" + std::to_string(GetCurrentProcessId()) + ".dll";
    ASSERT_TRUE(CopyFileA(BinPath("_KVRES.DLL").c_str(), userPath.c_str(), FALSE));
    // Loading as a data file is enough for resource lookups.
    HMODULE user = LoadLibraryExA(userPath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(user, nullptr);

    // The author's library is asked first, then the engine library, then the program.
    ResourceLookupBind(kvres_, user);
    EXPECT_EQ(ResourceUserLibrary(), user);
    EXPECT_EQ(ResourceLookup(ResourceKind::String, MSG_PRODUCT_TITLE), user);
    EXPECT_EQ(ResourceLookup(ResourceKind::Dialog, IDD_DISK_FULL), user);
    // Neither library has this message, so the lookup falls through both to the program.
    EXPECT_EQ(ResourceLookup(ResourceKind::String, MSG_INIT_ERROR_CAPTION), exe_);

    // An author's library without messages passes them on to the engine library.
    HMODULE noMessages = LoadLibraryExA(BinPath("kvdrive.exe").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(noMessages, nullptr) << "kvdrive.exe must be built next to the tests";
    // kvdrive.exe serves as an author's library without these messages and dialogs, so each falls
    // through to the engine library.
    ResourceLookupBind(kvres_, noMessages);
    EXPECT_EQ(ResourceLookup(ResourceKind::String, MSG_PRODUCT_TITLE), kvres_);
    EXPECT_EQ(ResourceLookup(ResourceKind::Dialog, IDD_DISK_FULL), kvres_);
    EXPECT_EQ(ResourceLookup(ResourceKind::String, kMissingId), exe_);

    // Unbinding before freeing the modules. The temporary copy is deleted only after its module is
    // freed.
    ResourceLookupBind(nullptr, nullptr);
    FreeLibrary(noMessages);
    FreeLibrary(user);
    DeleteFileA(userPath.c_str());
}

// The same fixture: messages are read through the bound libraries.
class MessageLoaderTest : public ResourceLookupTest {};

TEST_F(MessageLoaderTest, ReadsThroughTheLookup)
{
    ResourceLookupBind(kvres_, nullptr);
    const char* title = LoadMessage(MSG_PRODUCT_TITLE);
    ASSERT_NE(title, nullptr);
    // The loaded text must match what LoadStringA gives from the module the lookup chooses, for
    // each source.
    EXPECT_EQ(std::string(title), StringOf(kvres_, MSG_PRODUCT_TITLE));
    const char* caption = LoadMessage(MSG_INIT_ERROR_CAPTION);
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(std::string(caption), StringOf(exe_, MSG_INIT_ERROR_CAPTION));
    EXPECT_EQ(LoadMessage(kMissingId), nullptr);
    // An id above 16 bits is not cut down to MSG_PRODUCT_TITLE, so nothing is found.
    EXPECT_EQ(LoadMessage(0x10000u + MSG_PRODUCT_TITLE), nullptr);
}

TEST_F(MessageLoaderTest, RotatesThreeBuffers)
{
    ResourceLookupBind(kvres_, nullptr);
    const std::string title = StringOf(kvres_, MSG_PRODUCT_TITLE);
    const std::string caption = StringOf(exe_, MSG_INIT_ERROR_CAPTION);
    const std::string window = StringOf(kvres_, MSG_MAIN_WINDOW);
    const std::string library = StringOf(exe_, MSG_RESOURCE_LIBRARY);
    // All four texts must exist, or the pointer and content checks below would prove nothing.
    ASSERT_FALSE(title.empty() || caption.empty() || window.empty() || library.empty());

    const char* first = LoadMessage(MSG_PRODUCT_TITLE);
    const char* second = LoadMessage(MSG_INIT_ERROR_CAPTION);
    const char* third = LoadMessage(MSG_MAIN_WINDOW);
    ASSERT_TRUE(first && second && third);
    EXPECT_NE(first, second);
    EXPECT_NE(second, third);
    EXPECT_NE(first, third);
    // Three results can be held at once.
    EXPECT_EQ(title, first);
    EXPECT_EQ(caption, second);
    EXPECT_EQ(window, third);

    const char* fourth = LoadMessage(MSG_RESOURCE_LIBRARY);
    // The fourth load reuses the first buffer. The other two keep their texts.
    EXPECT_EQ(fourth, first);
    EXPECT_EQ(library, fourth);
    EXPECT_EQ(caption, second);
    EXPECT_EQ(window, third);

    // A missing message neither takes a turn nor disturbs the held texts.
    EXPECT_EQ(LoadMessage(kMissingId), nullptr);
    EXPECT_EQ(caption, second);
    // The missing message did not advance the rotation, so the next load takes the buffer after
    // the first, which is the second.
    EXPECT_EQ(LoadMessage(MSG_PRODUCT_TITLE), second);
    EXPECT_EQ(window, third);
    EXPECT_EQ(library, fourth);
}

} // namespace
