// VPAK51.DLL, loaded from the test program's folder as the engine loads it:
// round trips through its zlib streams, reading in odd-sized pieces; refusal
// of corrupt, truncated and over-long streams without writing what follows
// the damage; callback errors handed back unchanged; the setup handshake; and
// memory that stays flat however long the stream.
#include <gtest/gtest.h>
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "formats/vpak_protocol.h"

namespace {

// Returns the folder of the running program, keeping the trailing backslash; with no backslash,
// npos + 1 wraps to 0 and the result is empty.
std::string BinDir()
{
    char path[MAX_PATH];
    // The returned length bounds the string, so the rest of the array is never read.
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string full(path, length);
    return full.substr(0, full.find_last_of('\\') + 1);
}

// One pointer per export, all null until Resolve fills them; SetUp fails the test if any is still
// null.
struct Vpak {
    HMODULE module = nullptr;
    VpakSetupFn setup = nullptr;
    VpakUnSetupFn unSetup = nullptr;
    VpakSetInfoFn setInfo = nullptr;
    VpakGetLastErrorFn getLastError = nullptr;
    VpakStartFn start = nullptr;
    VpakEndFn end = nullptr;
    VpakCompressFn compress = nullptr;
    VpakDecompressFn decompress = nullptr;
};

// Looks an export up by name and casts through void* to the typed pointer; an unknown name leaves
// fn null.
template <typename Fn>
void Resolve(HMODULE module, const char* name, Fn& fn)
{
    fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Adler-32 as zlib defines it: a starts at 1, b sums the running a values, both modulo 65521, and
// b goes in the upper half. Empty data gives 1.
uint32_t Adler32(const std::string& data)
{
    uint32_t a = 1, b = 0;
    for (unsigned char c : data) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

// Most significant byte first, as the zlib trailer stores its checksum.
void PutBigEndian32(std::string& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xFF);
}

// Both ends of one operation, handed to the callbacks as the user value.
struct Pipe {
    // Lets PipeOf recognise a real Pipe in the user value the library hands back.
    static constexpr uint32_t kMagic = 0x50495045;
    uint32_t magic = kMagic;
    std::string input;
    size_t position = 0;
    // Cycled through by ReadPiece, so reads come in uneven sizes whatever the library asks for.
    std::vector<uint32_t> pieces{1, 7, 4093, 3, 100000};  // read sizes, in turn, capped by the request
    size_t nextPiece = 0;
    std::string output;
    int readCalls = 0, writeCalls = 0;
    // Compared after the call count has been incremented, so 1 fails the first call and 0 can
    // never match.
    int readFailsOnCall = 0, readError = 0;   // 1-based call number, 0 never
    int writeFailsOnCall = 0, writeError = 0;
    bool readGivesTooMuch = false, writeTakesTooLittle = false;
    bool callbackAfterFailure = false;        // a callback ran after one had failed
    bool failed = false;
    bool wrongUser = false;
};

// A null pointer or a wrong magic is recorded on a shared static Pipe, which is returned instead
// of the foreign pointer.
Pipe* PipeOf(void* user)
{
    static Pipe lost;
    Pipe* pipe = static_cast<Pipe*>(user);
    if (!pipe || pipe->magic != Pipe::kMagic) {
        lost.wrongUser = true;
        return &lost;
    }
    return pipe;
}

// On entry *length is the room in the buffer; on return it is the number of bytes given, 0 once
// the input is used up.
int VPAK_CALL ReadPiece(void* buffer, uint32_t* length, void* user)
{
    Pipe* pipe = PipeOf(user);
    if (pipe->failed)
        pipe->callbackAfterFailure = true;
    ++pipe->readCalls;
    // The chosen call returns readError unchanged, so the tests can check that the library passes
    // that exact code back.
    if (pipe->readCalls == pipe->readFailsOnCall) {
        pipe->failed = true;
        return pipe->readError;
    }
    // Reports one byte more than was asked for and copies nothing, breaking the length rule; the
    // library is expected to answer kVpakErrCallbackLength.
    if (pipe->readGivesTooMuch) {
        pipe->failed = true;
        *length += 1;
        return 0;
    }
    // For example, with a request of 32000 and nextPiece at 2, the piece is 4093, so count is
    // min(32000, 4093, remaining input).
    uint32_t piece = pipe->pieces[pipe->nextPiece++ % pipe->pieces.size()];
    size_t count = std::min<size_t>({*length, piece, pipe->input.size() - pipe->position});
    memcpy(buffer, pipe->input.data() + pipe->position, count);
    pipe->position += count;
    *length = static_cast<uint32_t>(count);
    return 0;
}

// Keeps everything it is given, then under writeTakesTooLittle claims to have taken one byte
// fewer.
int VPAK_CALL WriteAll(void* buffer, uint32_t* length, void* user)
{
    Pipe* pipe = PipeOf(user);
    if (pipe->failed)
        pipe->callbackAfterFailure = true;
    ++pipe->writeCalls;
    if (pipe->writeCalls == pipe->writeFailsOnCall) {
        pipe->failed = true;
        return pipe->writeError;
    }
    pipe->output.append(static_cast<const char*>(buffer), *length);
    if (pipe->writeTakesTooLittle && *length > 0) {
        pipe->failed = true;
        *length -= 1;
    }
    return 0;
}

// Repeats numbered lines until the text is long enough, then cuts it to the exact size; the text
// compresses well.
std::string Text(size_t size)
{
    std::string text;
    for (int line = 0; text.size() < size; ++line)
        text += "Copying file " + std::to_string(line) + " of the product to its folder\r\n";
    text.resize(size);
    return text;
}

// A fixed seed gives the same bytes on every run; each byte is the low 8 bits of one generator
// output, so the data hardly compresses.
std::string RandomBytes(size_t size)
{
    std::mt19937 generator(1234);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(generator());
    return bytes;
}

// A zlib stream of stored blocks, made here without the library: checks
// that what the library reads is plain zlib.
std::string StoredStream(const std::string& data)
{
    // CMF 0x78 means deflate with a 32 KiB window, and FLG 0x01 makes 0x7801 = 30721 = 31 * 991,
    // so the header check passes.
    std::string stream = "\x78\x01";
    size_t position = 0;
    do {
        // A stored block holds at most 65535 bytes; the do-while still emits one final empty block
        // for empty data.
        size_t count = std::min<size_t>(65535, data.size() - position);
        bool last = position + count == data.size();
        // BFINAL sits in bit 0 and BTYPE 00 means stored; the rest of the byte is padding, so LEN
        // follows directly, least significant byte first.
        stream += static_cast<char>(last ? 1 : 0);
        stream += static_cast<char>(count & 0xFF);
        stream += static_cast<char>(count >> 8);
        // NLEN is the ones' complement of LEN; for a full block, LEN ff ff is followed by NLEN 00
        // 00.
        stream += static_cast<char>(~count & 0xFF);
        stream += static_cast<char>((~count >> 8) & 0xFF);
        stream.append(data, position, count);
        position += count;
    } while (position < data.size());
    // The checksum covers the uncompressed data.
    PutBigEndian32(stream, Adler32(data));
    return stream;
}

// The DLL is loaded once for the whole suite, and lib_ is shared by every test; each test sets up
// and tears down its own binding.
class VpakTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string path = BinDir() + "VPAK51.DLL";
        lib_.module = LoadLibraryA(path.c_str());
        // When loading fails every pointer stays null, and SetUp then fails each test with the
        // folder it looked in.
        if (!lib_.module)
            return;
        Resolve(lib_.module, "VpakSetup", lib_.setup);
        Resolve(lib_.module, "VpakUnSetup", lib_.unSetup);
        Resolve(lib_.module, "VpakSetInfo", lib_.setInfo);
        Resolve(lib_.module, "VpakGetLastError", lib_.getLastError);
        Resolve(lib_.module, "VpakStart", lib_.start);
        Resolve(lib_.module, "VpakEnd", lib_.end);
        Resolve(lib_.module, "VpakCompress", lib_.compress);
        Resolve(lib_.module, "VpakDecompress", lib_.decompress);
    }
    static void TearDownTestSuite()
    {
        if (lib_.module)
            FreeLibrary(lib_.module);
        // Clears the pointers so none point into the freed module.
        lib_ = Vpak{};
    }

    void SetUp() override
    {
        ASSERT_NE(lib_.module, nullptr) << "VPAK51.DLL does not load from " << BinDir();
        ASSERT_TRUE(lib_.setup && lib_.unSetup && lib_.setInfo && lib_.getLastError && lib_.start &&
                    lib_.end && lib_.compress && lib_.decompress)
            << "an export is missing by name";
    }
    // Runs after every test, so the next test begins with the library not set up.
    void TearDown() override { lib_.unSetup(); }

    // Sets the library up as the engine does: setup, both callbacks, the
    // buffer and its size, then the user value.
    void Bind(Pipe& pipe, uint32_t bufferSize = 32000)
    {
        // The library is told only bufferSize; the kGuard bytes of 0xA5 after it let Run detect
        // writes past the end.
        buffer_.assign(bufferSize + kGuard, kGuardByte);
        // Setup must come first: setInfo before a successful setup answers kVpakErrNotSetUp.
        ASSERT_EQ(lib_.setup(kVpakSetupMode, kVpakSetupValue, 0), 0);
        ASSERT_EQ(lib_.setInfo(kVpakInfoReadCallback, reinterpret_cast<uintptr_t>(&ReadPiece)), 0);
        ASSERT_EQ(lib_.setInfo(kVpakInfoWriteCallback, reinterpret_cast<uintptr_t>(&WriteAll)), 0);
        ASSERT_EQ(lib_.setInfo(kVpakInfoBuffer, reinterpret_cast<uintptr_t>(buffer_.data())), 0);
        ASSERT_EQ(lib_.setInfo(kVpakInfoBufferSize, bufferSize), 0);
        // This pointer reaches the callbacks as their third argument, which PipeOf checks.
        ASSERT_EQ(lib_.setInfo(kVpakInfoUser, reinterpret_cast<uintptr_t>(&pipe)), 0);
        bufferSize_ = bufferSize;
    }

    // One file through the library: Start, the operation, End.
    int Run(Pipe& pipe, bool compress, int level = -1)
    {
        // Start begins a file and End closes it; decompress is given 0, and compress the level,
        // where -1 is the default.
        lib_.start(0);
        int rc = compress ? lib_.compress(level) : lib_.decompress(0);
        lib_.end();
        EXPECT_FALSE(pipe.wrongUser) << "a callback did not get the user value";
        EXPECT_TRUE(std::all_of(buffer_.begin() + bufferSize_, buffer_.end(),
                                [](unsigned char c) { return c == kGuardByte; }))
            << "written past the caller's buffer";
        return rc;
    }

    // Unsets the library afterwards, so the next Bind starts from a fresh handshake.
    std::string Compress(const std::string& data, uint32_t bufferSize = 32000, int level = -1)
    {
        Pipe pipe;
        pipe.input = data;
        Bind(pipe, bufferSize);
        EXPECT_EQ(Run(pipe, true, level), 0);
        lib_.unSetup();
        return pipe.output;
    }

    static constexpr size_t kGuard = 64;
    static constexpr unsigned char kGuardByte = 0xA5;
    static Vpak lib_;
    std::vector<unsigned char> buffer_;
    uint32_t bufferSize_ = 0;
};

Vpak VpakTest::lib_;

TEST_F(VpakTest, RoundTripsThroughOddPiecesAndBufferSizes)
{
    struct Case {
        const char* name;
        std::string data;
    };
    const Case cases[] = {
        {"empty", ""},
        {"one byte", "x"},
        {"32000 bytes", Text(32000)},
        {"32001 bytes", Text(32001)},
        {"3 MB text", Text(3 * 1024 * 1024 + 17)},
        {"3 MB random", RandomBytes(3 * 1024 * 1024 + 5)},
    };
    for (const Case& c : cases) {
        // Each case is run with a 32000-byte buffer and again with a 7-byte one.
        for (uint32_t bufferSize : {32000u, 7u}) {
            SCOPED_TRACE(std::string(c.name) + ", buffer " + std::to_string(bufferSize));
            std::string stream = Compress(c.data, bufferSize);
            ASSERT_GE(stream.size(), 6u);
            // The low nibble of CMF is the compression method, and 8 is deflate.
            EXPECT_EQ(static_cast<unsigned char>(stream[0]) & 0x0F, 8) << "zlib header: deflate";
            // zlib requires CMF * 256 + FLG to be a multiple of 31.
            EXPECT_EQ(((static_cast<unsigned char>(stream[0]) << 8) | static_cast<unsigned char>(stream[1])) % 31, 0);
            std::string trailer;
            PutBigEndian32(trailer, Adler32(c.data));
            // The last four bytes must be the Adler-32 of the input, most significant byte first.
            EXPECT_EQ(stream.substr(stream.size() - 4), trailer) << "zlib trailer: Adler-32";

            Pipe pipe;
            pipe.input = stream;
            Bind(pipe, bufferSize);
            EXPECT_EQ(Run(pipe, false), 0);
            EXPECT_EQ(lib_.getLastError(), 0);
            EXPECT_TRUE(pipe.output == c.data) << "output differs, " << pipe.output.size() << " bytes";
            // position equal to the stream size means the decoder consumed the whole stream.
            EXPECT_EQ(pipe.position, stream.size()) << "read to the end";
            lib_.unSetup();
        }
    }
}

TEST_F(VpakTest, CompressionLevelsAllDecodeAndRefuseOutOfRange)
{
    std::string text = Text(200000);
    size_t storedSize = 0;
    // Level 0 stores the data, so its stream is larger than the text; every other level must
    // shrink the text at least fourfold.
    for (int level : {0, 1, 6, 9, -1}) {
        SCOPED_TRACE("level " + std::to_string(level));
        std::string stream = Compress(text, 32000, level);
        if (level == 0) {
            storedSize = stream.size();
        } else {
            EXPECT_LT(stream.size() * 4, text.size()) << "text compresses";
        }
        Pipe pipe;
        pipe.input = stream;
        Bind(pipe);
        EXPECT_EQ(Run(pipe, false), 0);
        EXPECT_TRUE(pipe.output == text);
        lib_.unSetup();
    }
    EXPECT_GT(storedSize, text.size()) << "level 0 stores";

    // Out-of-range levels are refused before any callback runs.
    for (int level : {-2, 10}) {
        Pipe pipe;
        pipe.input = text;
        Bind(pipe);
        EXPECT_EQ(Run(pipe, true, level), kVpakErrBadLevel);
        EXPECT_EQ(pipe.readCalls + pipe.writeCalls, 0);
    }
}

TEST_F(VpakTest, ReadsStreamsMadeWithoutIt)
{
    // 0 gives one empty block, 65535 exactly one full block, and 200001 four blocks: 3 * 65535 =
    // 196605, plus 3396.
    for (size_t size : {size_t{0}, size_t{65535}, size_t{200001}}) {
        SCOPED_TRACE(size);
        std::string data = RandomBytes(size);
        Pipe pipe;
        pipe.input = StoredStream(data);
        Bind(pipe);
        EXPECT_EQ(Run(pipe, false), 0);
        EXPECT_TRUE(pipe.output == data);
        lib_.unSetup();
    }
}

// Damaged streams fail, and what was written before the damage was found is
// whole buffers of correct output only: the last partial buffer never leaves.
TEST_F(VpakTest, DamagedStreamsFailWithoutWritingPastTheDamage)
{
    // A real stream is made once, and every case below is cut or damaged from it.
    const std::string text = Text(100000);
    std::string stream;
    {
        Pipe pipe;
        pipe.input = text;
        Bind(pipe);
        ASSERT_EQ(Run(pipe, true), 0);
        stream = pipe.output;
        lib_.unSetup();
    }
    // Returns a copy with one byte XORed with 0x5A, which always changes it.
    auto flipped = [&](size_t at) {
        std::string s = stream;
        s[at] = static_cast<char>(s[at] ^ 0x5A);
        return s;
    };
    struct Case {
        const char* name;
        std::string input;
        int code;           // expected result, 0 for any nonzero
        bool outputIntact;  // the stored data itself is undamaged
    };
    const Case cases[] = {
        {"no bytes at all", "", kVpakErrTruncated, true},
        {"header only", stream.substr(0, 2), kVpakErrTruncated, true},
        {"cut in half", stream.substr(0, stream.size() / 2), kVpakErrTruncated, true},
        {"last byte missing", stream.substr(0, stream.size() - 1), kVpakErrTruncated, true},
        {"bad header", flipped(0), kVpakErrCorrupt, true},
        {"bad checksum", flipped(stream.size() - 2), kVpakErrCorrupt, true},
        {"a second stream follows", stream + stream, kVpakErrTrailing, true},
        {"one stray byte follows", stream + "x", kVpakErrTrailing, true},
        {"damaged in the middle", flipped(stream.size() / 2), 0, false},
        {"not zlib at all", Text(5000), kVpakErrCorrupt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pipe pipe;
        pipe.input = c.input;
        // Reads are capped at 1000 bytes, so the damage is met partway through the input.
        pipe.pieces = {1000};
        Bind(pipe);
        int rc = Run(pipe, false);
        // Damage in the middle may show up under more than one code, so that row only requires a
        // nonzero result.
        if (c.code) {
            EXPECT_EQ(rc, c.code);
        } else {
            EXPECT_NE(rc, 0);
        }
        EXPECT_EQ(lib_.getLastError(), rc);
        // 32000 is the buffer Bind uses by default, so only whole buffers may have been written.
        EXPECT_EQ(pipe.output.size() % 32000, 0u) << "a partial buffer was written";
        EXPECT_LT(pipe.output.size(), text.size());
        if (c.outputIntact) {
            // Whatever was written must be an exact prefix of the text.
            EXPECT_TRUE(pipe.output == text.substr(0, pipe.output.size()));
        }
        lib_.unSetup();
    }
}

// An error from a callback is the operation's result, unchanged, and no
// callback runs after it; so is a callback that breaks the length rules.
TEST_F(VpakTest, CallbackErrorsPassThroughAndStopTheOperation)
{
    // 300000 bytes of text span several buffers, so a "later" read or write exists.
    const std::string text = Text(300000);
    const std::string stream = Compress(text);
    struct Case {
        const char* name;
        bool compress;
        int readFailsOnCall, readError, writeFailsOnCall, writeError;
        bool readGivesTooMuch, writeTakesTooLittle;
        int code;
    };
    const Case cases[] = {
        {"decompress, first read fails", false, 1, -117, 0, 0, false, false, -117},
        {"decompress, a later read fails", false, 3, -117, 0, 0, false, false, -117},
        {"decompress, the end-of-input read fails", false, 0, 0, 0, 0, false, false, -117},
        {"decompress, first write fails", false, 0, 0, 1, -121, false, false, -121},
        {"decompress, a later write fails", false, 0, 0, 3, -100, false, false, -100},
        {"decompress, positive codes too", false, 5, 77, 0, 0, false, false, 77},
        {"decompress, read gives too much", false, 0, 0, 0, 0, true, false, kVpakErrCallbackLength},
        {"decompress, write takes too little", false, 0, 0, 0, 0, false, true, kVpakErrCallbackLength},
        {"compress, a read fails", true, 4, -117, 0, 0, false, false, -117},
        {"compress, the end-of-input read fails", true, 0, 0, 0, 0, false, false, -117},
        {"compress, a write fails", true, 0, 0, 1, -121, false, false, -121},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pipe pipe;
        pipe.input = c.compress ? text : stream;
        // Fixed 4096-byte pieces make the number of each read predictable.
        pipe.pieces = {4096};
        pipe.readFailsOnCall = c.readFailsOnCall;
        pipe.readError = c.readError;
        // When every request asks for at least 4096 bytes, 300000 bytes take 74 reads with data
        // (73 full, then 992 bytes), so the 75th read is the one that finds the end.
        if (std::string(c.name).find("end-of-input") != std::string::npos) {
            // The read after the last byte: one per full piece, one more.
            pipe.readFailsOnCall = static_cast<int>((pipe.input.size() + 4095) / 4096) + 1;
            pipe.readError = -117;
        }
        pipe.writeFailsOnCall = c.writeFailsOnCall;
        pipe.writeError = c.writeError;
        pipe.readGivesTooMuch = c.readGivesTooMuch;
        pipe.writeTakesTooLittle = c.writeTakesTooLittle;
        Bind(pipe);
        EXPECT_EQ(Run(pipe, c.compress), c.code);
        EXPECT_EQ(lib_.getLastError(), c.code);
        // Confirms that the injected failure was actually reached and the case did not pass by
        // chance.
        EXPECT_TRUE(pipe.failed) << "the failure was reached";
        EXPECT_FALSE(pipe.callbackAfterFailure) << "the library went on after a callback failed";
        lib_.unSetup();
    }
}

TEST_F(VpakTest, SetupHandshakeIsCheckedAndEverySettingRequired)
{
    Pipe pipe;
    // A small valid stream; none of the calls below should ever read it.
    pipe.input = Compress("payload");

    struct BadSetup {
        uint32_t mode, value;
    };
    // Bad handshakes: the value with one bit flipped, a zero value, and mode 1.
    for (BadSetup bad : {BadSetup{kVpakSetupMode, kVpakSetupValue ^ 1}, BadSetup{kVpakSetupMode, 0},
                         BadSetup{1, kVpakSetupValue}}) {
        SCOPED_TRACE(bad.value);
        EXPECT_EQ(lib_.setup(bad.mode, bad.value, 0), kVpakErrBadSetup);
        // After a refused setup, both setting and running report not set up.
        EXPECT_EQ(lib_.setInfo(kVpakInfoReadCallback, reinterpret_cast<uintptr_t>(&ReadPiece)), kVpakErrNotSetUp);
        EXPECT_EQ(lib_.decompress(0), kVpakErrNotSetUp);
    }
    // A refused setup also drops an earlier accepted one.
    Bind(pipe);
    // An off-by-one value refused after a good Bind also drops that binding.
    EXPECT_EQ(lib_.setup(kVpakSetupMode, kVpakSetupValue + 1, 0), kVpakErrBadSetup);
    EXPECT_EQ(lib_.decompress(0), kVpakErrNotSetUp);
    // So does VpakUnSetup.
    Bind(pipe);
    lib_.unSetup();
    EXPECT_EQ(lib_.decompress(0), kVpakErrNotSetUp);
    EXPECT_EQ(lib_.compress(6), kVpakErrNotSetUp);
    // No refused call reached a callback.
    EXPECT_EQ(pipe.readCalls + pipe.writeCalls, 0);

    // Each of the read callback, write callback, buffer and size is needed;
    // the user value is not.
    for (int missing : {kVpakInfoReadCallback, kVpakInfoWriteCallback, kVpakInfoBuffer, kVpakInfoBufferSize}) {
        SCOPED_TRACE(missing);
        // Setup must drop the previous pass's settings, or the setting left out here would still
        // be present from the pass before.
        ASSERT_EQ(lib_.setup(kVpakSetupMode, kVpakSetupValue, 0), 0);
        std::vector<unsigned char> buffer(100);
        const std::pair<int, uintptr_t> settings[] = {
            {kVpakInfoReadCallback, reinterpret_cast<uintptr_t>(&ReadPiece)},
            {kVpakInfoWriteCallback, reinterpret_cast<uintptr_t>(&WriteAll)},
            {kVpakInfoBuffer, reinterpret_cast<uintptr_t>(buffer.data())},
            {kVpakInfoBufferSize, buffer.size()},
            {kVpakInfoUser, reinterpret_cast<uintptr_t>(&pipe)},
        };
        for (auto [selector, value] : settings) {
            if (selector != missing) {
                ASSERT_EQ(lib_.setInfo(selector, value), 0);
            }
        }
        EXPECT_EQ(lib_.decompress(0), kVpakErrIncomplete);
        EXPECT_EQ(lib_.compress(6), kVpakErrIncomplete);
    }
    EXPECT_EQ(pipe.readCalls + pipe.writeCalls, 0);
    // Selectors outside the known set are refused.
    EXPECT_EQ(lib_.setInfo(2, 0), kVpakErrBadSelector);
    EXPECT_EQ(lib_.setInfo(7, 0), kVpakErrBadSelector);
}

// A failed file leaves nothing behind: Start clears the last error and the
// next file on the same binding decodes cleanly.
TEST_F(VpakTest, FileAfterAFailedFileDecodesCleanly)
{
    const std::string text = Text(50000);
    const std::string stream = Compress(text);
    Pipe broken;
    broken.input = stream.substr(0, stream.size() / 2);
    Bind(broken);
    EXPECT_EQ(Run(broken, false), kVpakErrTruncated);
    EXPECT_EQ(lib_.getLastError(), kVpakErrTruncated);
    // Start on the same binding clears the last error.
    EXPECT_EQ(lib_.start(0), 0);
    EXPECT_EQ(lib_.getLastError(), 0);

    Pipe good;
    good.input = stream;
    // Only the user value changes; the callbacks, buffer and size from the broken file's Bind stay
    // in force.
    ASSERT_EQ(lib_.setInfo(kVpakInfoUser, reinterpret_cast<uintptr_t>(&good)), 0);
    EXPECT_EQ(Run(good, false), 0);
    EXPECT_TRUE(good.output == text);
}

// 64 MiB through both directions, made and checked on the fly: the process's
// private memory must not grow with the data.
struct Generated {
    static constexpr uint32_t kMagic = 0x47454E31;
    uint32_t magic = kMagic;
    uint64_t total = 0, produced = 0;
    std::string compressed;  // compress: collects; decompress: the source
    size_t position = 0;
    uint64_t consumed = 0;
    // The highest private or pagefile usage seen over the whole run.
    SIZE_T peakPrivate = 0;
    void Sample()
    {
        PROCESS_MEMORY_COUNTERS_EX counters{};
        // The extended counters are passed through the base pointer with their own size, so
        // PrivateUsage is filled too.
        if (GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                                 sizeof counters))
            peakPrivate = std::max({peakPrivate, counters.PrivateUsage, counters.PagefileUsage});
    }
};

// A 12-byte cycle of letters and CRLF, with every byte raised by one in each odd MiB (bit 20), so
// a MiB delivered out of place fails the check.
char PatternByte(uint64_t i)
{
    return static_cast<char>("abcdefghij\r\n"[i % 12] + ((i >> 20) & 1));
}

int VPAK_CALL GenerateRead(void* buffer, uint32_t* length, void* user)
{
    auto* g = static_cast<Generated*>(user);
    // Gives what the request allows of the bytes not yet produced, and 0 at the end.
    uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(*length, g->total - g->produced));
    char* out = static_cast<char*>(buffer);
    for (uint32_t i = 0; i < count; ++i)
        out[i] = PatternByte(g->produced + i);
    g->produced += count;
    *length = count;
    // True only when this read crossed a MiB boundary: moving from 1048000 to 1080000 leaves 31424
    // below 32000, so a sample is taken.
    if ((g->produced & 0xFFFFF) < count)
        g->Sample();
    return 0;
}

// Appends into the string reserved before the baseline was taken.
int VPAK_CALL CollectWrite(void* buffer, uint32_t* length, void* user)
{
    auto* g = static_cast<Generated*>(user);
    g->compressed.append(static_cast<const char*>(buffer), *length);
    return 0;
}

// Serves the collected stream back in whatever sizes the library requests.
int VPAK_CALL SourceRead(void* buffer, uint32_t* length, void* user)
{
    auto* g = static_cast<Generated*>(user);
    size_t count = std::min<size_t>(*length, g->compressed.size() - g->position);
    memcpy(buffer, g->compressed.data() + g->position, count);
    g->position += count;
    *length = static_cast<uint32_t>(count);
    return 0;
}

// Checks every byte against the pattern at its running offset; a mismatch returns -1, which the
// library passes back as its result.
int VPAK_CALL CheckWrite(void* buffer, uint32_t* length, void* user)
{
    auto* g = static_cast<Generated*>(user);
    const char* in = static_cast<const char*>(buffer);
    for (uint32_t i = 0; i < *length; ++i) {
        if (in[i] != PatternByte(g->consumed + i))
            return -1;  // wrong or out of order
    }
    uint64_t before = g->consumed;
    g->consumed += *length;
    // Samples once each time the count crosses into a new MiB.
    if ((before >> 20) != (g->consumed >> 20))
        g->Sample();
    return 0;
}

TEST_F(VpakTest, MemoryStaysFlatWhateverTheDataSize)
{
    constexpr uint64_t kTotal = 64ull << 20;
    Generated g;
    g.total = kTotal;
    // Reserved before the baseline, so growth of this string is not counted as the library's
    // memory.
    g.compressed.reserve(8 << 20);  // the test's own collecting buffer, grown before measuring
    std::vector<unsigned char> buffer(32000);
    auto bind = [&](VpakCallback read, VpakCallback write) {
        ASSERT_EQ(lib_.setup(kVpakSetupMode, kVpakSetupValue, 0), 0);
        ASSERT_EQ(lib_.setInfo(kVpakInfoReadCallback, reinterpret_cast<uintptr_t>(read)), 0);
        ASSERT_EQ(lib_.setInfo(kVpakInfoWriteCallback, reinterpret_cast<uintptr_t>(write)), 0);
        ASSERT_EQ(lib_.setInfo(kVpakInfoBuffer, reinterpret_cast<uintptr_t>(buffer.data())), 0);
        ASSERT_EQ(lib_.setInfo(kVpakInfoBufferSize, buffer.size()), 0);
        ASSERT_EQ(lib_.setInfo(kVpakInfoUser, reinterpret_cast<uintptr_t>(&g)), 0);
    };
    // The baseline includes the reserve and the 32000-byte buffer.
    g.Sample();
    const SIZE_T baseline = g.peakPrivate;
    ASSERT_GT(baseline, 0u) << "no memory figures";

    bind(&GenerateRead, &CollectWrite);
    // Called directly, without Start and End, unlike Run.
    ASSERT_EQ(lib_.compress(6), 0);
    // A stream under 8 MiB means the reserved string never reallocated while memory was being
    // measured.
    ASSERT_LT(g.compressed.size(), size_t{8} << 20) << "the collecting buffer did not need to grow";
    bind(&SourceRead, &CheckWrite);
    ASSERT_EQ(lib_.decompress(0), 0);
    EXPECT_EQ(g.consumed, kTotal);
    // Over 64 MiB each way, private memory may grow by less than 8 MiB.
    EXPECT_LT(g.peakPrivate - baseline, SIZE_T{8} << 20)
        << "private memory grew by " << (g.peakPrivate - baseline) << " bytes for " << kTotal << " bytes of data";
}

}  // namespace
