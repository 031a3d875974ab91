// The compiled script file ("SETUP.INS"): constants, the parsed views handed
// to a visitor, and the one parser that the engine's loader and the script
// tools share.  Portable: no <windows.h>; the parser allocates only its
// transient index of prototypes (released before it returns).
//
// Layout (little-endian): u16 magic 0xC9B8, u16 header length, i16 version,
// u16 checksum-present, u32 checksum, header bytes up to the header length;
// then the sections in order: skipped block (u8 n, n bytes), u16 segment
// count, string variables, string variable names, number variables, number
// variable names, structure types, function prototypes, code segments.
// docs/script-format.md describes every field.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kvfmt {

constexpr uint16_t kScriptMagic = 0xC9B8;
constexpr int16_t kScriptVersion = 80;
constexpr uint16_t kScriptFixedHeader = 12;   // magic .. checksum
constexpr uint16_t kMaxLiteralLength = 1023;  // a string literal operand
constexpr int kMaxStatementOperands = 255;    // a statement's operand count is 8 bits

// Type-byte forms (the high nibble).
enum OperandForm : uint8_t {
    kFormPlaceholder = 0x10,
    kFormNumberRef = 0x30,
    kFormNumber = 0x40,
    kFormStringRef = 0x50,
    kFormString = 0x60,
    kFormRaw7 = 0x70,
    kFormRaw8 = 0x80,
    kFormSmall = 0x90,
};

// Parameter kinds of a prototype.
enum ParameterKind : uint16_t {
    kParamStringRef = 2,
    kParamNumberRef = 3,
    kParamString = 4,
    kParamNumber = 5,
};

// Why a file was refused; each maps to the engine's message.
enum class ScriptError {
    None,
    Empty,          // 11023: no bytes
    Checksum,       // 11024
    VersionLow,     // 11141
    VersionHigh,    // 11142
    BadOperation,   // 11071: operation 0 or above 410
    Malformed,      // 11135: anything else that does not parse
    Refused,        // the visitor refused (no memory, index out of its table): 11135
};

// One operand as it stands in the file.
struct OperandView {
    uint8_t type;        // the type byte
    int32_t value;       // constant (0x41), index, raw value, small immediate (low nibble), or the ignored byte of a placeholder
                         // (variable indices are sign-extended from i16; raw 0x7_/0x8_ values are u16, zero-extended)
    const char* text;    // literal text of a 0x61 operand (not terminated), else nullptr
    uint16_t textLength;
};

struct NameView {
    uint16_t index;
    const char* text;    // not terminated
    uint16_t length;
};

// The local declarations of operation 182 (function entry).
struct FunctionEntryView {
    uint16_t word;                     // its low byte is 0x10
    uint16_t stringCount;
    const uint8_t* stringCapacities;   // stringCount little-endian i16 values
    uint16_t stringNameCount;
    uint16_t numberCount;
    uint16_t numberNameCount;
    // Names are delivered one by one through ScriptVisitor::OnLocalName.
};

struct StatementView {
    uint16_t op;
    // Special layouts: 32 (marker 0x20, u16 b); 180 (marker 0x80, prototype);
    // 181 (marker 0x80, prototype, marker 0x70, segment); 259/260 (marker
    // 0x20, operand count); 182 (entry).
    uint8_t marker1, marker2;
    uint16_t extra1, extra2;
    const OperandView* operands;
    int operandCount;
    const FunctionEntryView* entry;    // operation 182 only
    size_t offset;                     // file offset of the statement
};

struct HeaderView {
    uint16_t headerLength;
    int16_t version;
    uint16_t checksumPresent;
    uint32_t checksum;
    const uint8_t* extra;              // header bytes 12 .. headerLength
    uint16_t extraLength;
};

struct StructMemberView {
    uint16_t type, size;
    const char* name;
    uint16_t nameLength;
};

struct PrototypeView {
    uint16_t number;
    uint16_t kind, returnType;
    const char* library;   // kind 1: the library name as written (not terminated)
    uint16_t libraryLength;
    const char* function;  // kind 1: the function name
    uint16_t functionLength;
    uint16_t skipped1, skipped2;       // kind other than 1: the two skipped words
    uint16_t parameterCount;
    const uint8_t* parameters;         // parameterCount pairs of u16 (kind, type)
};

// Receives the parsed file in order.  Every callback returns false to stop
// parsing (the parse then fails with ScriptError::Refused).  Texts point into
// the caller's buffer and are valid only during the call.
class ScriptVisitor {
public:
    virtual ~ScriptVisitor() = default;
    virtual bool OnHeader(const HeaderView&) { return true; }
    virtual bool OnSkippedBlock(const uint8_t*, uint8_t) { return true; }
    virtual bool OnSegmentCount(uint16_t) { return true; }
    virtual bool OnStringVariables(uint16_t count, const uint8_t* capacities) { (void)count; (void)capacities; return true; }
    virtual bool OnStringName(const NameView&) { return true; }
    virtual bool OnNumberVariables(uint16_t) { return true; }
    virtual bool OnNumberName(const NameView&) { return true; }
    virtual bool OnStructType(uint16_t skipped, const char* name, uint16_t nameLength, int16_t memberCount) { (void)skipped; (void)name; (void)nameLength; (void)memberCount; return true; }
    virtual bool OnStructMember(const StructMemberView&) { return true; }
    virtual bool OnPrototype(const PrototypeView&) { return true; }
    virtual bool OnSegment(uint16_t index, uint16_t skipped, uint16_t statementCount) { (void)index; (void)skipped; (void)statementCount; return true; }
    virtual bool OnStatement(const StatementView&) { return true; }
    virtual bool OnLocalName(bool isString, const NameView&) { (void)isString; return true; }
    virtual bool OnSegmentEnd(uint16_t) { return true; }
    // Bytes after the last code segment (not interpreted; called only when
    // there are some).
    virtual bool OnTrailingBytes(const uint8_t* bytes, size_t length) { (void)bytes; (void)length; return true; }
};

struct ParseResult {
    ScriptError error;
    size_t offset;        // where it went wrong
    const char* what;     // a short English description (static text)
};

// Parses `data`.  The parser keeps an index of the prototypes it has seen
// (pointers into `data`), so calls (180, 181) are decoded by their
// prototype's parameter kinds.  With `verifyChecksum` false the checksum is not checked even
// when the file says it is present.
ParseResult ParseScript(const uint8_t* data, size_t size, ScriptVisitor* visitor, bool verifyChecksum = true);

// The checksum of a file: every byte from `headerLength` to the end, summed
// as unsigned 8-bit values into a wrapping 32-bit total.
uint32_t ScriptChecksum(const uint8_t* data, size_t size, uint16_t headerLength);

// The engine message number for an error (11023, 11024, ...), 0 for None.
int ScriptErrorMessage(ScriptError error);

// The library name a library prototype (kind 1) is stored under: "USER" and
// "USER32" become "USER32", "KERNEL" and "KERNEL32" "KERNEL32", "GDI" and
// "GDI32" "GDI32", compared case-sensitively; any other spelling ("user",
// "Kernel", "gdi32") is kept as written.  Writes at most `size` - 1 bytes and
// a terminator into `out` (a longer name is cut); returns `out`.
char* PrototypeLibraryName(const char* name, size_t length, char* out, size_t size);

}  // namespace kvfmt
