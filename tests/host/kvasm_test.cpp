// kvasm: exact encodings, assemble -> disassemble -> assemble round trips
// (on the test scripts and on mutated files the parser accepts), source
// errors with file:line, and refusal of malformed files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/script_format.h"
#include "formats/script_image.h"
#include "tools/kvasm_lib.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Checks the kvasm assembler and disassembler against the script format. MustAssemble and
// ExpectRoundTrip wrap Assemble and Disassemble: a file is disassembled to text and assembled
// again, and the bytes must come out the same. The .kva files under tests/host/scripts go through
// this round trip. So do bit-flipped copies that ParseScript still accepts, with the checksum
// recomputed so they get past it. Other tests fix the exact bytes of one source, the checksum,
// local variable numbering, and the file:line prefix of source errors, and check that the
// disassembler refuses malformed files.
std::string ScriptsDir()
{
    return std::string(KV_SOURCE_DIR) + "/tests/host/scripts";
}

// Sorted, so that the files run and report in the same order on every file system.
std::vector<std::string> ScriptFiles()
{
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(ScriptsDir()))
        if (e.path().extension() == ".kva") files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

// Read in binary mode, so line endings reach the assembler unchanged.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The failure is recorded but the test goes on. On a failure the returned bytes are whatever
// Assemble left, usually nothing.
Bytes MustAssemble(const std::string& source, const std::string& name = "test.kva")
{
    Bytes bytes;
    std::string error;
    EXPECT_TRUE(kvasm::Assemble(source, name, &bytes, &error)) << error;
    return bytes;
}

// Disassembles `file` and assembles the text again; the bytes must match.
void ExpectRoundTrip(const Bytes& file, const std::string& what)
{
    std::string text, error;
    ASSERT_TRUE(kvasm::Disassemble(file.data(), file.size(), &text, &error)) << what << ": " << error;
    Bytes again;
    ASSERT_TRUE(kvasm::Assemble(text, "dis.kva", &again, &error)) << what << ": " << error << "\n" << text;
    ASSERT_EQ(again, file) << what << "\n" << text;
}

TEST(Kvasm, TestScriptsRoundTripByteForByte)
{
    const std::vector<std::string> files = ScriptFiles();
    // At least four scripts must be found, so that an empty or wrong folder cannot pass unnoticed.
    ASSERT_GE(files.size(), 4u);
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        const Bytes bytes = MustAssemble(ReadText(path), path);
        const kvfmt::ParseResult r = kvfmt::ParseScript(bytes.data(), bytes.size(), nullptr);
        ASSERT_EQ(r.error, kvfmt::ScriptError::None) << kvasm::DescribeParseError(r);
        ExpectRoundTrip(bytes, path);
        // The disassembly of the disassembly is the same text.
        std::string first, second, error;
        ASSERT_TRUE(kvasm::Disassemble(bytes.data(), bytes.size(), &first, &error));
        // Disassembly must be a fixed point: reassembling its text and disassembling again gives
        // the same text, not just the same bytes.
        const Bytes again = MustAssemble(first);
        ASSERT_TRUE(kvasm::Disassemble(again.data(), again.size(), &second, &error));
        EXPECT_EQ(first, second);
    }
}

// Files the assembler would never write (odd names, type bytes, counts) but
// the parser accepts must survive the round trip too.
TEST(Kvasm, MutatedFilesTheParserAcceptsRoundTrip)
{
    int accepted = 0;
    for (const std::string& path : ScriptFiles()) {
        const Bytes seed = MustAssemble(ReadText(path), path);
        // A fixed linear congruential sequence makes every run apply the same mutations.
        uint32_t state = 12345;
        for (int i = 0; i < 600; ++i) {
            Bytes m = seed;
            state = state * 1103515245u + 12345u;
            // Offsets start at 12, so the twelve header bytes are never changed.
            const size_t at = 12 + (state >> 8) % (m.size() - 12);
            m[at] = static_cast<uint8_t>(m[at] ^ (1u << ((state >> 4) % 8)));
            // One time in four the byte is overwritten with the high byte of the state instead of
            // having one bit flipped.
            if ((state >> 20) % 4 == 0) m[at] = static_cast<uint8_t>(state >> 24);
            // Keep the checksum valid when the file has one, so the mutation reaches the parser.
            if (m[6] | m[7]) {
                const uint32_t sum = kvfmt::ScriptChecksum(m.data(), m.size(), static_cast<uint16_t>(m[2] | m[3] << 8));
                for (int k = 0; k < 4; ++k) m[8 + k] = static_cast<uint8_t>(sum >> (8 * k));
            }
            if (kvfmt::ParseScript(m.data(), m.size(), nullptr).error != kvfmt::ScriptError::None) continue;
            ++accepted;
            ExpectRoundTrip(m, path + " mutation " + std::to_string(i));
            // An ASSERT inside ExpectRoundTrip only returns from that helper, so the loop checks
            // for it here and stops at the first broken round trip.
            if (HasFatalFailure()) return;
        }
    }
    // Most mutations are refused by the parser, so this count shows the round trip was still tried
    // on many files.
    EXPECT_GT(accepted, 100);  // the property was exercised on many files
}

TEST(Kvasm, WritesTheDocumentedEncoding)
{
    const Bytes bytes = MustAssemble(R"(
.checksum off stored=0xAABBCCDD
.skipped "Z"
.string szA 80
.number nB
.library Beep "USER32" "MessageBeep" (number:3) returns=1
.segment main
  NumberAssign &%nB, 3
  StringAssign {0x52}&$szA, "hi"
  LibraryCall Beep, %nB
  FunctionEnter
  .local string szL -1
  .local number
  JumpTo @main
  FormatString &$szA, $szA, %nB, $-1
)");
    // Multi-byte values are little-endian: stored=0xAABBCCDD is written as DD CC BB AA, and every
    // count and length is a 16-bit word, low byte first.
    const Bytes expected = {
        0xB8, 0xC9, 12, 0, 80, 0, 0, 0, 0xDD, 0xCC, 0xBB, 0xAA,  // header
        1, 'Z',                                                  // skipped block
        1, 0,                                                    // one segment
        1, 0, 80, 0,                                             // one string variable, capacity 80
        1, 0, 0, 0, 3, 0, 's', 'z', 'A',                         // its name
        1, 0,                                                    // one number variable
        1, 0, 0, 0, 2, 0, 'n', 'B',                              // its name
        0, 0,                                                    // no structures
        1, 0, 1, 0, 1, 0, 6, 0, 'U', 'S', 'E', 'R', '3', '2', 11, 0, 'M', 'e', 's', 's', 'a', 'g', 'e', 'B', 'e', 'e', 'p',
        1, 0, 5, 0, 3, 0,                                        // one parameter: number by value, type 3
        0, 0, 6, 0,                                              // segment: skipped word, six statements
        33, 0, 0x30, 0, 0, 0x41, 3, 0, 0, 0,                     // NumberAssign
        19, 0, 0x52, 0, 0, 0x61, 2, 0, 'h', 'i',                 // StringAssign
        180, 0, 0x80, 0, 0, 0x40, 0, 0,                          // LibraryCall
        182, 0, 0x10, 0, 1, 0, 0xFF, 0xFF, 1, 0, 0, 0, 3, 0, 's', 'z', 'L', 1, 0, 0, 0,  // FunctionEnter
        44, 0, 0x70, 0, 0,                                       // JumpTo segment 0
        3, 1, 0x20, 4, 0, 0x50, 0, 0, 0x60, 0, 0, 0x42, 0, 0, 0x62, 0xFF, 0xFF,  // FormatString
    };
    EXPECT_EQ(bytes, expected);
}

TEST(Kvasm, ChecksumIsComputedWhenOn)
{
    const Bytes bytes = MustAssemble(".checksum on word=2\n.segment\n  ScriptExit\n");
    ASSERT_GE(bytes.size(), 12u);
    // word=2 lands in header byte 6.
    EXPECT_EQ(bytes[6], 2);
    const uint32_t stored = bytes[8] | bytes[9] << 8 | bytes[10] << 16 | static_cast<uint32_t>(bytes[11]) << 24;
    // The stored value must be ScriptChecksum over the whole file, with 12 as its third argument,
    // and it must not be zero.
    EXPECT_EQ(stored, kvfmt::ScriptChecksum(bytes.data(), bytes.size(), 12));
    EXPECT_NE(stored, 0u);
}

TEST(Kvasm, LocalsShadowGlobalsUntilTheNextFunctionEnter)
{
    kvfmt::ScriptImage image;
    std::string error;
    ASSERT_TRUE(kvasm::AssembleImage(R"(
.string x 10
.segment f
  FunctionEnter
  .local string y 5
  .local string x 5
  StringAssign &$x, $y
.segment f_tail
  StringAssign &$x, "still local"
.segment g
  FunctionEnter
  StringAssign &$x, "global again"
)", "scope.kva", &image, &error)) << error;
    // FunctionEnter is statement 0 and .local lines add no statement, so the StringAssign is
    // statement 1. y was declared first and gets -101, and the local x gets -102.
    EXPECT_EQ(image.segments[0].statements[1].operands[0].value, -102);
    EXPECT_EQ(image.segments[0].statements[1].operands[1].value, -101);
    // f_tail has no FunctionEnter, so the locals of f are still in scope across the segment
    // boundary.
    EXPECT_EQ(image.segments[1].statements[0].operands[0].value, -102);
    // The FunctionEnter in g ends the earlier scope, so x is the global again, with number 0.
    EXPECT_EQ(image.segments[2].statements[1].operands[0].value, 0);
}

struct ErrorCase {
    const char* source;
    int line;
    const char* fragment;
};

TEST(Kvasm, SourceErrorsNameFileAndLine)
{
    const std::string big(1024, 'x');
    const std::string longLiteral = ".segment\n  StringAssign &$0, \"" + big + "\"\n";
    // The long literal is 1024 bytes, one over the 1023 limit, and the .skipped text is 100 + 100
    // + 56 = 256 characters, one over 255.
    const ErrorCase cases[] = {
        {".segment\n  NoSuchOperation 1\n", 2, "unknown operation 'NoSuchOperation'"},
        {".segment\n\n  NumberAssign &%0\n", 3, "takes 2 operand(s), 1 given"},
        {".segment\n  NumberAssign &%missing, 1\n", 2, "unknown number variable 'missing'"},
        {".segment\n  StringAssign &$nope, \"\"\n", 2, "unknown string variable 'nope'"},
        {".segment\n  JumpTo @nowhere\n", 2, "unknown segment label 'nowhere'"},
        {longLiteral.c_str(), 2, "longer than 1023"},
        {".string a 1\n.string a 2\n", 2, "'a' already declared"},
        {"  ScriptExit\n", 1, "outside a segment"},
        {".member x 3 4\n", 1, ".member outside a structure"},
        {"\n.struct S\n  .member x 3 4\n", 2, "without .end"},
        {".segment\n  StringAssign &$0, \"bad \\q\"\n", 2, "unknown escape"},
        {".segment\n  StringAssign &$0, \"open\n", 2, "unterminated string"},
        {".string s 10\n.segment\n  FormatString &$s, \"%d\", {0x40}%0\n", 3, "format argument 1"},
        {".library F \"L\" \"F\" (&string)\n.segment\n  LibraryCall F, $0\n", 3, "must be a string variable reference"},
        {".segment\n  LibraryCall Missing\n", 2, "unknown prototype 'Missing'"},
        {".segment\n  LibraryCall #0\n", 2, "prototype 0 does not exist"},
        {".segment\n  op365 1\n", 2, "365 has no valid encoding"},
        {".segment\n  op411\n", 2, "out of range"},
        {".segment\n  Invalid027\n", 2, "invalid"},
        {".segment\n  ScriptExit\n  .local number n\n", 3, "must follow FunctionEnter"},
        {".segment\n  AskOptions b=2 1, 2\n", 2, "does not match"},
        {".segment\n  AskOptions 1, 2, 3\n", 2, "even number"},
        {".segment\n  FunctionEnter word=0x11\n", 2, "low byte must be 0x10"},
        {".segment\n  StringAssign {0x30}&$0, \"\"\n", 2, "does not fit"},
        {".segment\n  NumberAssign &%0, {0x41}%1\n", 2, "does not fit"},
        {".segment\n  FeatureEnable 0x100000000\n", 2, "out of range"},
        {".segment\n  FeatureEnable !16\n", 2, "small immediate"},
        {".skipped \"" "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"
         "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789"
         "01234567890123456789012345678901234567890123456789012345\"\n", 1, "longer than 255"},
        {".checksum maybe\n", 1, "on or off"},
        {".bogus\n", 1, "unknown directive .bogus"},
        {".segment\n  FeatureEnable 1 2\n", 2, "unexpected number 2"},
        // Operands of a form the operation does not take in that position.
        {".string s 10\n.segment\n  StringAssign &$s, &$s\n", 3,
         "operand 2 of StringAssign must be a string (a literal or a string variable), not a string variable reference"},
        {".segment\n  NumberAssign &%0, \"x\"\n", 2, "operand 2 of NumberAssign must be a number (a constant or a number variable), not a string literal"},
        {".segment\n  NumberAssign 1, 2\n", 2, "operand 1 of NumberAssign must be a number variable reference (&%), not a number constant"},
        {".segment\n  StringAssign &%0, \"x\"\n", 2, "operand 1 of StringAssign must be a string variable reference"},
        {".segment\n  JumpTo _\n", 2, "operand 1 of JumpTo must be a raw 16-bit value (@), not a placeholder"},
        {".segment\n  AskOptions 1, \"a\", \"b\", %0\n", 2, "operand 4 of AskOptions must be a number variable reference"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.source);
        Bytes bytes;
        std::string error;
        ASSERT_FALSE(kvasm::Assemble(c.source, "dir/src.kva", &bytes, &error));
        // rfind with position 0 tests for a prefix: the error must begin with "dir/src.kva:<line>:
        // ".
        EXPECT_EQ(error.rfind("dir/src.kva:" + std::to_string(c.line) + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.fragment), std::string::npos) << error;
    }
}

// A placeholder stands for an omitted operand where a 4-byte slot goes, and
// the other 2-byte forms stand for each other.
TEST(Kvasm, PlaceholdersAndTwoByteFormsAssembleWhereTheyFit)
{
    // Each source uses "_" or a two-byte form in a slot of a form it fits. The assembler must
    // accept each one and the parser must accept what it writes.
    const char* sources[] = {
        ".segment\n  NumberAssign &%0, _\n",
        ".segment\n  NumberAssign _, 1\n",
        ".segment\n  StringAssign &$0, _\n",
        ".segment\n  StringAssign _, \"x\"\n",
        ".segment\n  JumpTo !0\n",
        ".segment\n  AskOptions 1, \"a\", \"b\", _\n",
        ".segment\n  RegNoOp \"a\", &%0\n",
    };
    for (const char* source : sources) {
        SCOPED_TRACE(source);
        Bytes bytes;
        std::string error;
        EXPECT_TRUE(kvasm::Assemble(source, "src.kva", &bytes, &error)) << error;
        EXPECT_EQ(kvfmt::ParseScript(bytes.data(), bytes.size(), nullptr).error, kvfmt::ScriptError::None);
    }
}

TEST(Kvasm, DisassemblerRefusesMalformedFilesNamingTheOffset)
{
    const Bytes good = MustAssemble(".segment\n  FeatureEnable 1\n  ScriptExit\n");
    struct Case {
        const char* name;
        Bytes file;
        std::string fragment;
    };
    // Dropping the last three bytes cuts an operand short.
    Bytes truncated(good.begin(), good.end() - 3);
    Bytes badOp = good;
    // The last two bytes are the ScriptExit operation word. Writing 0x9B and 0x01 makes it 0x019B
    // = 411, and the error must name that word's offset, size - 2.
    badOp[badOp.size() - 2] = 0x9B;  // ScriptExit becomes 411
    badOp[badOp.size() - 1] = 0x01;
    const Case cases[] = {
        {"truncated", truncated, "malformed script: operand truncated at offset"},
        {"operation 411", badOp, "bad operation number: operation number out of range at offset " + std::to_string(good.size() - 2)},
        {"empty", Bytes{}, "empty file"},
        {"old version", Bytes{1, 2, 3, 4}, "version too old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text, error;
        EXPECT_FALSE(kvasm::Disassemble(c.file.data(), c.file.size(), &text, &error));
        EXPECT_NE(error.find(c.fragment), std::string::npos) << error;
    }
}

}  // namespace
