// The compiled-script parser: what it hands the visitor for hand-built
// files, and a table of malformed files with the error each must give.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "formats/script_format.h"
#include "tools/kvasm_lib.h"

namespace {

using kvfmt::ParseResult;
using kvfmt::ParseScript;
using kvfmt::ScriptError;

using Bytes = std::vector<uint8_t>;

// Writes the low 16 bits in little-endian order; any higher bits of v are dropped.
void Put16(Bytes& b, uint32_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& b, uint32_t v)
{
    // Low word first, so the whole 32-bit value is little-endian.
    Put16(b, v);
    Put16(b, v >> 16);
}
void PutText(Bytes& b, const std::string& s)
{
    // The length is a 16-bit prefix with no terminator after the text.
    Put16(b, static_cast<uint32_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
}
void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// A file with no variables or structures, the given prototype section body
// (after its count) and one segment holding the given statements.
struct FileLayout {
    // Version 80 is the only one accepted: the header cases show 79 refused as too low and 81 as
    // too high.
    int16_t version = 80;
    uint16_t checksumPresent = 0;
    int16_t prototypeCount = 0;
    Bytes prototypes;
    uint16_t statementCount = 1;
    Bytes statements;
};

// Lays out the file as follows. Magic at 0, header length at 2, version at 4, checksum flag at 6
// and a 32-bit checksum at 8 make up the 12-byte header. Then come a one-byte skipped-block length
// at 12, segment count at 13, then string, name, number, name and structure counts at 15 to 23,
// and the prototype count at 25.
Bytes Build(const FileLayout& f)
{
    Bytes b;
    Put16(b, 0xC9B8);
    Put16(b, 12);
    Put16(b, static_cast<uint16_t>(f.version));
    Put16(b, f.checksumPresent);
    Put32(b, 0);
    b.push_back(0);  // skipped block
    Put16(b, 1);     // one segment
    Put16(b, 0);     // string variables
    Put16(b, 0);     // their names
    Put16(b, 0);     // number variables
    Put16(b, 0);     // their names
    Put16(b, 0);     // structures
    Put16(b, static_cast<uint16_t>(f.prototypeCount));
    Append(b, f.prototypes);
    Put16(b, 0);  // segment: skipped word
    Put16(b, f.statementCount);
    Append(b, f.statements);
    // The checksum must be computed only after every byte is appended. It covers bytes from offset
    // 12 onward, so writing it into offsets 8 to 11 cannot change the sum.
    if (f.checksumPresent) {
        const uint32_t sum = kvfmt::ScriptChecksum(b.data(), b.size(), 12);
        for (int i = 0; i < 4; ++i) b[8 + i] = static_cast<uint8_t>(sum >> (8 * i));
    }
    return b;
}

Bytes Statement(uint16_t op, const Bytes& rest)
{
    // Each statement is a 16-bit operation number followed directly by its operand bytes.
    Bytes b;
    Put16(b, op);
    Append(b, rest);
    return b;
}

// A library prototype with the given parameter kinds (type 0).
Bytes LibraryPrototype(const std::vector<uint16_t>& kinds)
{
    Bytes b;
    // The leading 1 is what the visitor later reports as the prototype's kind. Each parameter kind
    // is followed by a zero word.
    Put16(b, 1);
    Put16(b, 0);
    PutText(b, "USER32");
    PutText(b, "MessageBoxA");
    Put16(b, static_cast<uint32_t>(kinds.size()));
    for (uint16_t k : kinds) {
        Put16(b, k);
        Put16(b, 0);
    }
    return b;
}

Bytes Literal(size_t length)
{
    // Type byte 0x61 followed by a length-prefixed text, so a literal of n characters takes 3 + n
    // bytes.
    Bytes b{0x61};
    PutText(b, std::string(length, 'x'));
    return b;
}

// StringAssign (19): S, s.
Bytes AssignLiteral(size_t length)
{
    // A string reference to variable 0 (type 0x50 and a 16-bit index), then the literal. The
    // statement is 2 + 3 + 3 + length bytes, for example 1031 for length 1023.
    Bytes rest{0x50, 0x00, 0x00};
    Append(rest, Literal(length));
    return Statement(19, rest);
}

std::string ScriptsDir()
{
    // KV_SOURCE_DIR must be defined by the build, or this does not compile.
    return std::string(KV_SOURCE_DIR) + "/tests/host/scripts/";
}

Bytes AssembleFile(const std::string& name)
{
    // An unreadable file gives empty source, which the EXPECT below reports. The function still
    // returns whatever bytes the assembler produced.
    std::ifstream in(ScriptsDir() + name);
    std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(source.empty()) << name;
    Bytes bytes;
    std::string error;
    EXPECT_TRUE(kvasm::Assemble(source, name, &bytes, &error)) << error;
    return bytes;
}

// ---------------------------------------------------------------------------

struct MalformedCase {
    const char* name;
    Bytes file;
    ScriptError error;
    long offset;  // -1: not checked
};

std::vector<MalformedCase> MalformedCases()
{
    std::vector<MalformedCase> cases;
    // With no prototypes the statement begins after the 12-byte header, the 1-byte block, eight
    // 16-bit counts and the segment's two words: 12 + 1 + 16 + 4 = 31. The offsets below are
    // relative to it: +2 is the first operand, and +3 follows a one-byte marker.
    const size_t statementAt = Build(FileLayout{}).size();  // offset of a statement with no prototypes

    // Wraps a single statement in the default layout and records the expected error and offset.
    auto simple = [&](const char* name, const Bytes& statement, ScriptError error, long offset = -1) {
        FileLayout f;
        f.statements = statement;
        cases.push_back({name, Build(f), error, offset});
    };
    simple("operation 411", Statement(411, {}), ScriptError::BadOperation, static_cast<long>(statementAt));
    simple("operation 0", Statement(0, {}), ScriptError::BadOperation, static_cast<long>(statementAt));
    simple("operation 0xFFFF", Statement(0xFFFF, {}), ScriptError::BadOperation);
    simple("operation 365", Statement(365, {0x41, 0, 0, 0, 0}), ScriptError::Malformed, static_cast<long>(statementAt));
    simple("invalid table entry 27", Statement(27, {}), ScriptError::Malformed, static_cast<long>(statementAt));
    // The offset points at the operand's type byte, which comes right after the 2-byte operation
    // number.
    simple("type byte 0x20", Statement(1, {0x20, 0, 0}), ScriptError::Malformed, static_cast<long>(statementAt + 2));
    simple("type byte 0x00", Statement(1, {0x00, 0, 0}), ScriptError::Malformed);
    simple("type byte 0xA1", Statement(1, {0xA1, 0, 0}), ScriptError::Malformed);
    simple("type byte 0xF0", Statement(1, {0xF0, 0, 0}), ScriptError::Malformed);
    // Operation 2 bytes plus string reference 3 bytes puts the literal's type byte at +5. The
    // error is reported there, while 1023 characters is accepted.
    simple("literal of 1024 bytes", AssignLiteral(1024), ScriptError::Malformed, static_cast<long>(statementAt + 5));
    {
        // Bytes 6 and 7 of this statement are the literal's length word, after the operation (2),
        // the reference (3) and the literal's type byte (1).
        Bytes st = AssignLiteral(3);
        st[6] = 0xFF;  // length low byte: 0x03FF... claims more bytes than present
        st[7] = 0xFF;
        simple("literal length beyond the file", st, ScriptError::Malformed);
    }
    simple("option list without marker", Statement(32, {0x21, 0, 0, 0x41, 1, 0, 0, 0, 0x41, 1, 0, 0, 0}), ScriptError::Malformed);
    // The byte after marker 0x20 holds the pair count, and the error is reported at that byte, +3.
    simple("option list of 127 pairs", Statement(32, {0x20, 127, 0}), ScriptError::Malformed, static_cast<long>(statementAt + 3));
    simple("function entry without marker", Statement(182, {0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0}), ScriptError::Malformed);
    simple("format with one operand", Statement(259, {0x20, 1, 0, 0x50, 0, 0}), ScriptError::Malformed);
    simple("format 0x40 argument", Statement(259, {0x20, 3, 0, 0x50, 0, 0, 0x60, 0, 0, 0x40, 0, 0}), ScriptError::Malformed,
           static_cast<long>(statementAt + 11));
    simple("format 0x63 argument", Statement(259, {0x20, 3, 0, 0x50, 0, 0, 0x60, 0, 0, 0x63, 0, 0}), ScriptError::Malformed);
    simple("format 0x31 argument", Statement(259, {0x20, 3, 0, 0x50, 0, 0, 0x60, 0, 0, 0x31, 0, 0}), ScriptError::Malformed);
    simple("format target not a reference", Statement(259, {0x20, 2, 0, 0x60, 0, 0, 0x60, 0, 0}), ScriptError::Malformed);
    // Operation 260 accepts a 0x42 argument, unlike the 0x40, 0x63 and 0x31 arguments refused by
    // operation 259 above.
    simple("message format 0x42 argument", Statement(260, {0x20, 4, 0, 0x41, 0, 0, 0, 0, 0x61, 0, 0, 0x60, 0, 0, 0x42, 5, 0}),
           ScriptError::None);
    simple("message format first operand a string", Statement(260, {0x20, 3, 0, 0x60, 0, 0, 0x61, 0, 0, 0x60, 0, 0}),
           ScriptError::Malformed);
    // The prototype index word after marker 0x80 is at +3. With a prototype count of zero, index 0
    // is already out of range.
    simple("library call without prototypes", Statement(180, {0x80, 0, 0}), ScriptError::Malformed, static_cast<long>(statementAt + 3));
    {
        FileLayout f;
        f.statementCount = 60000;  // far more statements than bytes
        f.statements = Statement(1, {0x41, 1, 0, 0, 0});
        cases.push_back({"statement count beyond the file", Build(f), ScriptError::Malformed, -1});
    }

    // Every file here declares exactly one library prototype with the given parameter kinds.
    // Offsets go unchecked.
    auto withPrototypes = [&](const char* name, const std::vector<uint16_t>& kinds, const Bytes& statement, ScriptError error) {
        FileLayout f;
        f.prototypeCount = 1;
        f.prototypes = LibraryPrototype(kinds);
        f.statements = statement;
        cases.push_back({name, Build(f), error, -1});
    };
    // Index 1 is out of range for a single prototype, while index 0 on the next line is accepted.
    withPrototypes("call of prototype 1 of 1", {}, Statement(180, {0x80, 1, 0}), ScriptError::Malformed);
    withPrototypes("call of prototype 0 of 1", {}, Statement(180, {0x80, 0, 0}), ScriptError::None);
    withPrototypes("call with a wrong marker", {}, Statement(180, {0x81, 0, 0}), ScriptError::Malformed);
    withPrototypes("function call with a wrong segment marker", {}, Statement(181, {0x80, 0, 0, 0x71, 0, 0}), ScriptError::Malformed);
    // The same kinds {5, 2} load in VisitorFile with a number constant and a 0x5C string
    // reference. A string variable (0x60) in the second position is refused here.
    withPrototypes("call argument of the wrong form", {5, 2}, Statement(180, {0x80, 0, 0, 0x41, 1, 0, 0, 0, 0x60, 0, 0}),
                   ScriptError::Malformed);
    withPrototypes("call of a parameter kind 7", {7}, Statement(180, {0x80, 0, 0, 0x41, 1, 0, 0, 0}), ScriptError::Malformed);
    {
        FileLayout f;
        f.prototypeCount = 0x7FFF;  // cannot fit in the bytes left: refused before any allocation
        f.prototypes = LibraryPrototype({});
        f.statements = Statement(43, {});
        cases.push_back({"prototype count beyond the file", Build(f), ScriptError::Malformed, -1});
        // -1 is stored as 0xFFFF and refused as negative, not read as 65535.
        f.prototypeCount = -1;
        cases.push_back({"negative prototype count", Build(f), ScriptError::Malformed, -1});
    }

    // Header cases.
    FileLayout exitOnly;
    // A single operation 43 with no operands makes the smallest valid file. The header cases patch
    // copies of it.
    exitOnly.statements = Statement(43, {});
    const Bytes good = Build(exitOnly);
    // Overwrites bytes in place, starting at the given offset, in a copy of the good file, so the
    // file length never changes.
    auto patched = [&](const char* name, size_t at, std::vector<uint8_t> bytes, ScriptError error, long offset) {
        Bytes b = good;
        for (size_t i = 0; i < bytes.size(); ++i) b[at + i] = bytes[i];
        cases.push_back({name, b, error, offset});
    };
    // A wrong magic is reported as VersionLow at offset 0, not as Malformed.
    patched("wrong magic", 0, {0xB8, 0xCA}, ScriptError::VersionLow, 0);
    patched("version 79", 4, {79, 0}, ScriptError::VersionLow, 4);
    patched("version 81", 4, {81, 0}, ScriptError::VersionHigh, 4);
    // The version word is read as signed, so 0xFFFF counts as -1 and is too low.
    patched("version -1", 4, {0xFF, 0xFF}, ScriptError::VersionLow, 4);
    patched("header length 11", 2, {11, 0}, ScriptError::Malformed, 2);
    patched("header length beyond the file", 2, {0xFF, 0x7F}, ScriptError::Malformed, 2);
    // Sets the flag word at 6 to 1 and puts 0x55 in the checksum's low byte at 8. The error is
    // reported at 8, where the checksum lives.
    patched("bad checksum with the flag set", 6, {1, 0, 0x55, 0, 0, 0}, ScriptError::Checksum, 8);
    // With the flag word zero, the stored checksum is never compared.
    patched("bad checksum with the flag clear", 6, {0, 0, 0x55, 0, 0, 0}, ScriptError::None, -1);
    // Offset 13 is the segment count, just after the one-byte skipped-block length at 12.
    patched("segment count beyond the file", 13, {0xFF, 0xFF}, ScriptError::Malformed, 13);
    // Offset 23 is the structure count, which is read as signed.
    patched("negative structure count", 23, {0xFF, 0xFF}, ScriptError::Malformed, 23);
    cases.push_back({"empty file", Bytes{}, ScriptError::Empty, 0});
    cases.push_back({"one byte", Bytes{0xB8}, ScriptError::Malformed, 0});
    cases.push_back({"magic only", Bytes{0xB8, 0xC9}, ScriptError::Malformed, -1});
    Bytes trailing = good;
    Append(trailing, {1, 2, 3});
    // Bytes after the last segment are ignored, not refused.
    cases.push_back({"bytes after the last segment", trailing, ScriptError::None, -1});
    return cases;
}

TEST(ScriptFormat, MalformedFilesGiveTheirError)
{
    for (const MalformedCase& c : MalformedCases()) {
        SCOPED_TRACE(c.name);
        // A copy of exactly the file's size, so that the sanitizer sees any over-read.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[c.file.size() + 1]);
        if (!c.file.empty()) std::memcpy(exact.get(), c.file.data(), c.file.size());
        const ParseResult r = ParseScript(c.file.empty() ? nullptr : exact.get(), c.file.size(), nullptr);
        EXPECT_EQ(r.error, c.error) << (r.what ? r.what : "") << " at " << r.offset;
        // The offset is compared only when the case gives one and an error is expected. Success
        // cases leave the offset unspecified.
        if (c.offset >= 0 && c.error != ScriptError::None) {
            EXPECT_EQ(r.offset, static_cast<size_t>(c.offset)) << r.what;
        }
        // The parser sets a description even when it succeeds.
        EXPECT_NE(r.what, nullptr);
    }
}

// Every operand is checked against the form the operation table gives its
// position; a placeholder stands for an omitted operand wherever a 4-byte
// slot goes.
TEST(ScriptFormat, OperandFormsAreCheckedAgainstTheTable)
{
    const Bytes placeholder{0x10, 0};
    // The encoded sizes are: placeholder 2 bytes, references and variables 3, number constant 5,
    // literal 4 here (one character), small form 1.
    const Bytes numberRef{0x30, 0, 0}, number{0x41, 7, 0, 0, 0}, numberVar{0x42, 0, 0};
    const Bytes stringRef{0x50, 0, 0}, literal{0x61, 1, 0, 'a'}, stringVar{0x60, 0, 0};
    const Bytes raw{0x70, 0, 0}, raw8{0x80, 0, 0}, small{0x93};
    struct Case {
        const char* name;
        uint16_t op;
        std::vector<Bytes> operands;
        int bad;  // index of the operand refused, -1: loads
    };
    const Case cases[] = {
        // NumberAssign (33): N, n.
        {"NumberAssign &%n, 7", 33, {numberRef, number}, -1},
        {"NumberAssign &%n, _", 33, {numberRef, placeholder}, -1},
        {"NumberAssign _, 7", 33, {placeholder, number}, -1},
        {"NumberAssign &%n, &%n", 33, {numberRef, numberRef}, 1},
        {"NumberAssign &%n, \"a\"", 33, {numberRef, literal}, 1},
        {"NumberAssign &%n, $s", 33, {numberRef, stringVar}, 1},
        {"NumberAssign &%n, @0", 33, {numberRef, raw}, 1},
        {"NumberAssign &%n, !3", 33, {numberRef, small}, 1},
        {"NumberAssign 7, 7", 33, {number, number}, 0},
        {"NumberAssign %n, 7", 33, {numberVar, number}, 0},
        {"NumberAssign &$s, 7", 33, {stringRef, number}, 0},
        // StringAssign (19): S, s.
        {"StringAssign &$s, \"a\"", 19, {stringRef, literal}, -1},
        {"StringAssign &$s, $s", 19, {stringRef, stringVar}, -1},
        {"StringAssign &$s, _", 19, {stringRef, placeholder}, -1},
        {"StringAssign _, \"a\"", 19, {placeholder, literal}, -1},
        {"StringAssign &$s, &$s", 19, {stringRef, stringRef}, 1},
        {"StringAssign &$s, 7", 19, {stringRef, number}, 1},
        {"StringAssign &$s, &%n", 19, {stringRef, numberRef}, 1},
        {"StringAssign \"a\", \"a\"", 19, {literal, literal}, 0},
        {"StringAssign $s, \"a\"", 19, {stringVar, literal}, 0},
        {"StringAssign &%n, \"a\"", 19, {numberRef, literal}, 0},
        // JumpTo (44): r takes any 2-byte form, nothing else.
        {"JumpTo @0", 44, {raw}, -1},
        {"JumpTo {0x80}@0", 44, {raw8}, -1},
        {"JumpTo !3", 44, {small}, -1},
        {"JumpTo _", 44, {placeholder}, 0},
        {"JumpTo 0", 44, {number}, 0},
        // RegNoOp (364): s, then an operand of any form.
        {"RegNoOp \"a\", &%n", 364, {literal, numberRef}, -1},
        {"RegNoOp \"a\", @0", 364, {literal, raw}, -1},
        {"RegNoOp \"a\", _", 364, {literal, placeholder}, -1},
        // AskOptions (32): n, s, then pairs of s and N.
        {"AskOptions 1, \"a\", \"b\", &%n", 32, {number, literal, literal, numberRef}, -1},
        {"AskOptions 1, \"a\", \"b\", _", 32, {number, literal, literal, placeholder}, -1},
        {"AskOptions 1, \"a\", \"b\", %n", 32, {number, literal, literal, numberVar}, 3},
        {"AskOptions 1, \"a\", &$s, &%n", 32, {number, literal, stringRef, numberRef}, 2},
        {"AskOptions \"a\", \"a\"", 32, {literal, literal}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes rest;
        // AskOptions starts with marker 0x20 and a byte holding the pair count, which is (operands
        // - 2) / 2. Four operands make one pair; the two-operand case makes zero.
        if (c.op == 32) rest = {0x20, static_cast<uint8_t>((c.operands.size() - 2) / 2), 0};
        // Records where each operand starts inside the statement body, so the expected error
        // offset can be computed below.
        std::vector<size_t> at;
        for (const Bytes& o : c.operands) {
            at.push_back(rest.size());
            Append(rest, o);
        }
        FileLayout f;
        f.statements = Statement(c.op, rest);
        const Bytes b = Build(f);
        const ParseResult r = ParseScript(b.data(), b.size(), nullptr);
        if (c.bad < 0) {
            EXPECT_EQ(r.error, ScriptError::None) << r.what << " at " << r.offset;
        } else {
            EXPECT_EQ(r.error, ScriptError::Malformed);
            // File offset of the refused operand equals the statement start, plus 2 for the
            // operation word, plus its position. For example, the second operand of "NumberAssign
            // &%n, &%n" sits at 31 + 2 + 3 = 36.
            EXPECT_EQ(r.offset, b.size() - f.statements.size() + 2 + at[static_cast<size_t>(c.bad)]) << r.what;
            EXPECT_EQ(kvfmt::ScriptErrorMessage(r.error), 11135);
        }
    }
}

TEST(ScriptFormat, SystemLibraryNamesAreNormalisedCaseSensitively)
{
    const struct {
        const char* written;
        const char* stored;
    } cases[] = {
        {"USER", "USER32"},     {"USER32", "USER32"},     {"KERNEL", "KERNEL32"}, {"KERNEL32", "KERNEL32"},
        {"GDI", "GDI32"},       {"GDI32", "GDI32"},       {"user", "user"},       {"User", "User"},
        {"Kernel", "Kernel"},   {"kernel32", "kernel32"}, {"gdi", "gdi"},         {"USER3", "USER3"},
        {"USER32.DLL", "USER32.DLL"}, {"MYLIB", "MYLIB"}, {"", ""},
    };
    for (const auto& c : cases) {
        char out[33];
        // Only the exact uppercase names USER, KERNEL and GDI get "32" appended. Every other name,
        // including other cases, is copied unchanged.
        EXPECT_STREQ(kvfmt::PrototypeLibraryName(c.written, std::strlen(c.written), out, sizeof out), c.stored)
            << c.written;
    }
    // A name longer than the field is cut, never overrun.
    const std::string longName(40, 'L');
    char small[8];
    EXPECT_STREQ(kvfmt::PrototypeLibraryName(longName.data(), longName.size(), small, sizeof small), "LLLLLLL");
    // The normalised name fits a short field too.
    char tiny[4];
    // "KERNEL" is first normalised to "KERNEL32" and then cut to 3 characters plus a terminator.
    EXPECT_STREQ(kvfmt::PrototypeLibraryName("KERNEL", 6, tiny, sizeof tiny), "KER");
}

TEST(ScriptFormat, ChecksumIsSkippedOnRequest)
{
    FileLayout f;
    f.checksumPresent = 1;
    f.statements = Statement(43, {});
    Bytes b = Build(f);
    EXPECT_EQ(ParseScript(b.data(), b.size(), nullptr).error, ScriptError::None);
    // Flips the low bit of the stored checksum, so the stored value no longer matches the sum.
    b[8] ^= 1;
    EXPECT_EQ(ParseScript(b.data(), b.size(), nullptr).error, ScriptError::Checksum);
    // Passing false as the fourth argument skips the checksum comparison, so the same bytes load.
    EXPECT_EQ(ParseScript(b.data(), b.size(), nullptr, false).error, ScriptError::None);
}

TEST(ScriptFormat, LiteralOf1023BytesParsesInA1031ByteStatement)
{
    FileLayout f;
    f.statements = AssignLiteral(1023);
    // 2 (operation) + 3 (reference) + 3 (literal type and length) + 1023 characters = 1031.
    ASSERT_EQ(f.statements.size(), 2u + 3u + 3u + 1023u);
    const Bytes b = Build(f);
    const ParseResult r = ParseScript(b.data(), b.size(), nullptr);
    EXPECT_EQ(r.error, ScriptError::None) << r.what;
}

TEST(ScriptFormat, EveryTruncationIsRefusedWithoutOverRead)
{
    for (const char* name : {"basics.kva", "operands.kva", "layouts.kva"}) {
        const Bytes full = AssembleFile(name);
        ASSERT_EQ(ParseScript(full.data(), full.size(), nullptr).error, ScriptError::None) << name;
        for (size_t n = 0; n < full.size(); ++n) {
            // Exactly n bytes on the heap: ASan reports any read past them.
            std::unique_ptr<uint8_t[]> prefix(new uint8_t[n ? n : 1]);
            std::memcpy(prefix.get(), full.data(), n);
            // With the checksum check off, a cut file can fail only for its length. Every prefix
            // must give Empty or Malformed, with an offset inside the prefix.
            const ParseResult unchecked = ParseScript(prefix.get(), n, nullptr, false);
            const ScriptError expected = n == 0 ? ScriptError::Empty : ScriptError::Malformed;
            ASSERT_EQ(unchecked.error, expected) << name << " cut at " << n;
            ASSERT_LE(unchecked.offset, n) << name << " cut at " << n;
            // With the check on, a cut can also be reported as a checksum error, so only "not
            // None" is required.
            ASSERT_NE(ParseScript(prefix.get(), n, nullptr, true).error, ScriptError::None) << name << " cut at " << n;
        }
    }
}

TEST(ScriptFormat, ErrorsMapToEngineMessages)
{
    // Malformed and Refused share message 11135. Every other error has its own message.
    const std::pair<ScriptError, int> table[] = {
        {ScriptError::None, 0},          {ScriptError::Empty, 11023},     {ScriptError::Checksum, 11024},
        {ScriptError::VersionLow, 11141}, {ScriptError::VersionHigh, 11142}, {ScriptError::BadOperation, 11071},
        {ScriptError::Malformed, 11135}, {ScriptError::Refused, 11135},
    };
    for (const auto& [error, message] : table) EXPECT_EQ(kvfmt::ScriptErrorMessage(error), message);
}

TEST(ScriptFormat, ChecksumSumsUnsignedBytesAfterTheHeader)
{
    const Bytes b{1, 2, 3, 0xFF, 0x80, 7};
    // From offset 3 the sum is 255 + 128 + 7 = 390. Reading the bytes as signed would give -1 -
    // 128 + 7.
    EXPECT_EQ(kvfmt::ScriptChecksum(b.data(), b.size(), 3), 0xFFu + 0x80u + 7u);
    // A start at or past the end sums nothing and gives 0.
    EXPECT_EQ(kvfmt::ScriptChecksum(b.data(), b.size(), 6), 0u);
    EXPECT_EQ(kvfmt::ScriptChecksum(b.data(), b.size(), 9), 0u);
}

// ---------------------------------------------------------------------------
// What the visitor receives.

class Recorder : public kvfmt::ScriptVisitor {
public:
    std::vector<std::string> log;
    // The zero-based statement index at which OnStatement returns false. With -1, no statement is
    // refused.
    int stopAtStatement = -1;
    int statements = 0;

    bool OnHeader(const kvfmt::HeaderView& h) override
    {
        // The extra bytes are those between the 12-byte fixed header and the given header length.
        Add("header " + std::to_string(h.headerLength) + " v" + std::to_string(h.version) + " extra " +
            std::string(reinterpret_cast<const char*>(h.extra), h.extraLength));
        return true;
    }
    bool OnSkippedBlock(const uint8_t* b, uint8_t n) override
    {
        Add("skipped " + std::string(reinterpret_cast<const char*>(b), n));
        return true;
    }
    bool OnSegmentCount(uint16_t n) override
    {
        Add("segments " + std::to_string(n));
        return true;
    }
    bool OnStringVariables(uint16_t n, const uint8_t* caps) override
    {
        std::string s = "strings";
        // Capacities are 16-bit little-endian values, printed as signed so that 0xFFFF shows as
        // -1.
        for (uint16_t i = 0; i < n; ++i) s += " " + std::to_string(static_cast<int16_t>(caps[2 * i] | caps[2 * i + 1] << 8));
        Add(s);
        return true;
    }
    bool OnStringName(const kvfmt::NameView& n) override
    {
        Add("string name " + std::to_string(n.index) + " " + std::string(n.text, n.length));
        return true;
    }
    bool OnNumberVariables(uint16_t n) override
    {
        Add("numbers " + std::to_string(n));
        return true;
    }
    bool OnPrototype(const kvfmt::PrototypeView& p) override
    {
        Add("prototype " + std::to_string(p.number) + " kind " + std::to_string(p.kind) + " " +
            std::string(p.library ? p.library : "", p.libraryLength) + "." +
            std::string(p.function ? p.function : "", p.functionLength) + " params " + std::to_string(p.parameterCount));
        return true;
    }
    bool OnSegment(uint16_t index, uint16_t skipped, uint16_t count) override
    {
        Add("segment " + std::to_string(index) + " skip " + std::to_string(skipped) + " count " + std::to_string(count));
        return true;
    }
    bool OnStatement(const kvfmt::StatementView& s) override
    {
        std::string t = "op " + std::to_string(s.op) + " @" + std::to_string(s.offset);
        // Markers and their extras appear only when nonzero, so plain statements log just the
        // operation, offset and operands.
        if (s.marker1) t += " m1 " + std::to_string(s.marker1) + " x1 " + std::to_string(s.extra1);
        if (s.marker2) t += " m2 " + std::to_string(s.marker2) + " x2 " + std::to_string(s.extra2);
        for (int i = 0; i < s.operandCount; ++i) {
            const kvfmt::OperandView& o = s.operands[i];
            char type[8];
            std::snprintf(type, sizeof type, "%02X", o.type);
            t += std::string(" [") + type + " " + std::to_string(o.value);
            if (o.text) t += " '" + std::string(o.text, o.textLength) + "'";
            t += "]";
        }
        if (s.entry) {
            t += " entry " + std::to_string(s.entry->word) + " strings";
            for (uint16_t i = 0; i < s.entry->stringCount; ++i)
                t += " " + std::to_string(static_cast<int16_t>(s.entry->stringCapacities[2 * i] |
                                                               s.entry->stringCapacities[2 * i + 1] << 8));
            t += " numbers " + std::to_string(s.entry->numberCount);
        }
        Add(t);
        // Compares before incrementing, so it returns false on the statement whose index equals
        // stopAtStatement. The log entry for that statement is already written.
        return statements++ != stopAtStatement;
    }
    bool OnLocalName(bool isString, const kvfmt::NameView& n) override
    {
        Add(std::string(isString ? "local string " : "local number ") + std::to_string(n.index) + " " +
            std::string(n.text, n.length));
        return true;
    }
    bool OnSegmentEnd(uint16_t index) override
    {
        Add("end " + std::to_string(index));
        return true;
    }

private:
    void Add(const std::string& s) { log.push_back(s); }
};

// A hand-built file covering the operand sizes and the visitor's views.
Bytes VisitorFile(size_t* secondStatement)
{
    Bytes b;
    Put16(b, 0xC9B8);
    // Header length 14 leaves the two bytes "hx" as header extras after the checksum.
    Put16(b, 14);
    Put16(b, 80);
    Put16(b, 0);
    Put32(b, 0);
    b.push_back('h');
    b.push_back('x');
    // Skipped-block length 2, followed by its two bytes "sk".
    b.push_back(2);
    b.push_back('s');
    b.push_back('k');
    Put16(b, 1);
    // Two string variables with capacities 80 and 0xFFFF, then a name count of 1 and the name for
    // index 1, "szB".
    Put16(b, 2);
    Put16(b, 80);
    Put16(b, 0xFFFF);
    Put16(b, 1);
    Put16(b, 1);
    PutText(b, "szB");
    // Three number variables, none of them named.
    Put16(b, 3);
    Put16(b, 0);
    Put16(b, 0);  // structures
    Put16(b, 1);
    Append(b, LibraryPrototype({5, 2}));
    // The segment's skipped word is 9, and it holds 4 statements.
    Put16(b, 9);
    Put16(b, 4);
    // 33 NumberAssign: 0x30 ref -101, 0x41 constant -2 (5 bytes)
    Append(b, Statement(33, {0x30, 0x9B, 0xFF, 0x41, 0xFE, 0xFF, 0xFF, 0xFF}));
    *secondStatement = b.size();
    // 34 JumpIfCompare: raw 0xFFFF, 0x8_ raw 1, 0x42 variable 7 (3 bytes), 0x4F variable -1
    Append(b, Statement(34, {0x70, 0xFF, 0xFF, 0x83, 1, 0, 0x42, 7, 0, 0x4F, 0xFF, 0xFF}));
    // 180 with its prototype: number, string reference
    Append(b, Statement(180, {0x80, 0, 0, 0x41, 5, 0, 0, 0, 0x5C, 1, 0}));
    // 182: word 0x0310, strings 10 and -1, one string name, 2 numbers, one number name
    Bytes entry{0x10, 0x03};
    // The entry holds two string capacities, one name (index 1, "szL"), two numbers and one number
    // name (index 0, "nL"). These names reach the visitor through OnLocalName after the statement
    // itself.
    Put16(entry, 2);
    Put16(entry, 10);
    Put16(entry, 0xFFFF);
    Put16(entry, 1);
    Put16(entry, 1);
    PutText(entry, "szL");
    Put16(entry, 2);
    Put16(entry, 1);
    Put16(entry, 0);
    PutText(entry, "nL");
    Append(b, Statement(182, entry));
    return b;
}

TEST(ScriptFormat, VisitorSeesEveryItemInOrder)
{
    size_t second = 0;
    const Bytes b = VisitorFile(&second);
    Recorder rec;
    const ParseResult r = ParseScript(b.data(), b.size(), &rec);
    ASSERT_EQ(r.error, ScriptError::None) << r.what << " at " << r.offset;
    // The statement offsets follow from the sizes. The first statement is 10 bytes, so it starts
    // at second - 10; operation 34 is 14 bytes, then operation 180 is 13. 0x9B 0xFF reads as
    // signed -101, and word 0x0310 is 784.
    const std::vector<std::string> expected = {
        "header 14 v80 extra hx",
        "skipped sk",
        "segments 1",
        "strings 80 -1",
        "string name 1 szB",
        "numbers 3",
        "prototype 0 kind 1 USER32.MessageBoxA params 2",
        "segment 0 skip 9 count 4",
        "op 33 @" + std::to_string(second - 10) + " [30 -101] [41 -2]",
        "op 34 @" + std::to_string(second) + " [70 65535] [83 1] [42 7] [4F -1]",
        "op 180 @" + std::to_string(second + 14) + " m1 128 x1 0 [41 5] [5C 1]",
        "op 182 @" + std::to_string(second + 14 + 13) + " entry 784 strings 10 -1 numbers 2",
        "local string 1 szL",
        "local number 0 nL",
        "end 0",
    };
    EXPECT_EQ(rec.log, expected);
}

TEST(ScriptFormat, VisitorRefusalStopsTheParse)
{
    size_t second = 0;
    const Bytes b = VisitorFile(&second);
    Recorder rec;
    // Refusing the second statement (index 1) stops the parse with Refused at that statement's
    // start. Its log entry is the last one written.
    rec.stopAtStatement = 1;
    const ParseResult r = ParseScript(b.data(), b.size(), &rec);
    EXPECT_EQ(r.error, ScriptError::Refused);
    EXPECT_EQ(r.offset, second);
    EXPECT_EQ(rec.log.back().rfind("op 34", 0), 0u);
    EXPECT_EQ(kvfmt::ScriptErrorMessage(r.error), 11135);
}

TEST(ScriptFormat, SpecialLayoutsGiveTheirExtras)
{
    FileLayout f;
    f.prototypeCount = 1;
    f.prototypes = LibraryPrototype({4});
    f.statementCount = 3;
    // Operation 181 carries two markers. 0x80 with prototype index 0 and 0x70 with 0x1234 (4660)
    // show as m1/x1 and m2/x2. The statement is 12 bytes.
    f.statements = Statement(181, {0x80, 0, 0, 0x70, 0x34, 0x12, 0x61, 1, 0, 'a'});
    Append(f.statements, Statement(32, {0x20, 0, 0x05, 0x10, 0x2A, 0x61, 0, 0}));  // b = 0x0500: no pair, two operands
    // Marker 0x20 with count 3: a string reference, an empty literal and a 0x62 operand with value
    // 4. It starts at at + 22, after 12 + 10 bytes.
    Append(f.statements, Statement(259, {0x20, 3, 0, 0x50, 2, 0, 0x61, 0, 0, 0x62, 4, 0}));
    const Bytes b = Build(f);
    Recorder rec;
    ASSERT_EQ(ParseScript(b.data(), b.size(), &rec).error, ScriptError::None);
    const size_t at = b.size() - f.statements.size();
    // The last four log entries are the three statements and the segment end, so indexing from the
    // back skips the header items.
    EXPECT_EQ(rec.log[rec.log.size() - 4], "op 181 @" + std::to_string(at) + " m1 128 x1 0 m2 112 x2 4660 [61 0 'a']");
    EXPECT_EQ(rec.log[rec.log.size() - 3], "op 32 @" + std::to_string(at + 12) + " m1 32 x1 1280 [10 42] [61 0 '']");
    EXPECT_EQ(rec.log[rec.log.size() - 2], "op 259 @" + std::to_string(at + 22) + " m1 32 x1 3 [50 2] [61 0 ''] [62 4]");
}

}  // namespace
