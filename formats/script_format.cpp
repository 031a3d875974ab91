// The compiled script parser.  It walks the whole file in memory, checks
// every read against the bytes present and hands each item to the visitor.
// The only allocation is the index of prototypes, needed to decode calls.
#include "formats/script_format.h"

#include <cstring>
#include <new>

#include "formats/op_numbers.h"
#include "formats/op_table.h"

namespace kvfmt {
namespace {

// The same bound as the operation table's last number; a higher number fails as BadOperation
// before any lookup.
constexpr uint16_t kLastOperation = 410;

// Marker bytes: the first precedes a format or AskOptions operand count, the second a call's
// prototype index, the third a function call's segment number, and the fourth must be the low byte
// of a function-entry word.
constexpr uint8_t kMarkerList = 0x20;
constexpr uint8_t kMarkerPrototype = 0x80;
constexpr uint8_t kMarkerSegment = 0x70;
constexpr uint8_t kMarkerEntry = 0x10;

// Smallest encodings, used to check a count against the bytes left before
// anything is done with it.
constexpr size_t kMinName = 4;        // u16 index, u16 length
constexpr size_t kMinStruct = 6;      // u16 skipped, u16 name length, i16 members
constexpr size_t kMinMember = 6;      // u16 type, u16 size, u16 name length
// Kind 1 carries two counted names of at least 2 bytes each, and other kinds carry two words;
// either way with kind, return type and count the minimum is 10 bytes.
constexpr size_t kMinPrototype = 10;  // kind, return, two words or two lengths, count
constexpr size_t kParameterBytes = 4; // u16 kind, u16 type
constexpr size_t kMinSegment = 4;     // u16 skipped, u16 statement count
constexpr size_t kMinStatement = 2;   // u16 operation

// All multi-byte values in the file are little-endian.
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Points into the caller's buffer; parameter kinds are decoded only when a call uses the
// prototype.
struct PrototypeRef {
    const uint8_t* parameters;  // pairs of u16 (kind, type)
    uint16_t count;
};

// Owns the prototype index for the duration of one parse.
struct PrototypeIndex {
    // count grows only as each prototype is fully read, so it never covers an unfilled slot.
    PrototypeRef* items = nullptr;
    uint16_t count = 0;
    ~PrototypeIndex() { delete[] items; }
};

// The visitor used when the caller passes none: accepts everything.
class NullVisitor final : public ScriptVisitor {};

// A single forward cursor over the buffer. Every reader either advances pos_ or records the
// failure in result_ and returns false, and each caller returns false at once, so result_ holds
// the first error met.
class Parser {
public:
    Parser(const uint8_t* data, size_t size, ScriptVisitor* visitor)
        : data_(data), size_(size), visitor_(visitor) {}

    ParseResult Run(bool verifyChecksum);

private:
    // Always returns false, so call sites can write `return Fail(...)`.
    bool Fail(ScriptError error, size_t offset, const char* what)
    {
        result_.error = error;
        result_.offset = offset;
        result_.what = what;
        return false;
    }
    // Used when a visitor callback returns false; the offset is the start of the item it was
    // shown.
    bool Refused(size_t offset) { return Fail(ScriptError::Refused, offset, "refused by the loader"); }

    // pos_ never exceeds size_, because Take advances only within Left() and Header jumps to a
    // header length already checked against size_.
    size_t Left() const { return size_ - pos_; }
    // Reserves n bytes at the current position; fails as truncated otherwise.
    bool Take(size_t n, const uint8_t** at, const char* what)
    {
        // On failure pos_ is left unchanged, so the reported offset is where the short read began.
        if (n > Left()) return Fail(ScriptError::Malformed, pos_, what);
        *at = data_ + pos_;
        pos_ += n;
        return true;
    }
    bool U8(uint8_t* v, const char* what)
    {
        const uint8_t* p;
        if (!Take(1, &p, what)) return false;
        *v = p[0];
        return true;
    }
    bool U16(uint16_t* v, const char* what)
    {
        const uint8_t* p;
        if (!Take(2, &p, what)) return false;
        *v = Get16(p);
        return true;
    }
    bool I16(int16_t* v, const char* what)
    {
        uint16_t u;
        if (!U16(&u, what)) return false;
        *v = static_cast<int16_t>(u);
        return true;
    }
    bool U32(uint32_t* v, const char* what)
    {
        const uint8_t* p;
        if (!Take(4, &p, what)) return false;
        *v = Get32(p);
        return true;
    }
    // A 16-bit length followed by that many bytes; the text points into the buffer and is not
    // NUL-terminated.
    bool Counted(const char** text, uint16_t* length, const char* what)
    {
        const uint8_t* p;
        if (!U16(length, what) || !Take(*length, &p, what)) return false;
        *text = reinterpret_cast<const char*>(p);
        return true;
    }
    // A declared count of items, each at least `minBytes` long, must fit.
    bool CountFits(size_t count, size_t minBytes, size_t countOffset, const char* what)
    {
        // Dividing instead of multiplying avoids overflow; with 10 bytes left and items of at
        // least 4 bytes, a count of 3 fails.
        if (count > Left() / minBytes) return Fail(ScriptError::Malformed, countOffset, what);
        return true;
    }

    bool Header(bool verifyChecksum);
    bool Sections();
    bool Names(bool isNumber);
    bool Structures();
    bool Prototypes();
    bool Segments();
    bool Statement();
    bool Operand(OperandView* out);
    bool Operands(int count, StatementView* st);
    bool Call(StatementView* st);
    bool Format(StatementView* st, int fixedCount);
    bool FunctionEntry(StatementView* st, size_t at);
    bool LocalNames(const uint8_t* begin, uint16_t count, bool isString);

    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    ScriptVisitor* visitor_;
    uint16_t segmentCount_ = 0;
    PrototypeIndex prototypes_;
    // One scratch array shared by all statements; each StatementView points at it, so its contents
    // are overwritten by the next statement.
    OperandView operands_[kMaxStatementOperands];
    ParseResult result_{ScriptError::None, 0, "no error"};
};

ParseResult Parser::Run(bool verifyChecksum)
{
    // Header, sections and segments must come in this order: calls need the prototype index that
    // Sections builds, and the segment count is read in Sections.
    if (Header(verifyChecksum) && Sections() && Segments()) {
        // Bytes after the last segment are offered to the visitor. On success, with or without
        // such bytes, the offset reported is the file size.
        if (pos_ < size_ && !visitor_->OnTrailingBytes(data_ + pos_, size_ - pos_)) Refused(pos_);
        else result_.offset = size_;
    }
    return result_;
}

bool Parser::Header(bool verifyChecksum)
{
    // A null buffer also arrives here as size 0 and is reported as Empty.
    if (size_ == 0) return Fail(ScriptError::Empty, 0, "the file is empty");
    if (size_ < 2) return Fail(ScriptError::Malformed, 0, "file too short for a header");
    // A file without the magic is of the old format, version 13.
    if (Get16(data_) != kScriptMagic) return Fail(ScriptError::VersionLow, 0, "no script magic (old format, version 13)");
    if (size_ < kScriptFixedHeader) return Fail(ScriptError::Malformed, 2, "file too short for a header");
    HeaderView h{};
    h.headerLength = Get16(data_ + 2);
    h.version = static_cast<int16_t>(Get16(data_ + 4));
    h.checksumPresent = Get16(data_ + 6);
    h.checksum = Get32(data_ + 8);
    // The header may be longer than its fixed part. pos_ later jumps to headerLength, so the bytes
    // in between are handed over as extra.
    if (h.headerLength < kScriptFixedHeader || h.headerLength > size_)
        return Fail(ScriptError::Malformed, 2, "header length outside the file");
    // The checksum is tested before the version, so a damaged file of the wrong version is
    // reported as Checksum. It is tested only when the file says a checksum is present and the
    // caller asks for it.
    if (h.checksumPresent != 0 && verifyChecksum && ScriptChecksum(data_, size_, h.headerLength) != h.checksum)
        return Fail(ScriptError::Checksum, 8, "checksum mismatch");
    if (h.version < kScriptVersion) return Fail(ScriptError::VersionLow, 4, "script version older than 80");
    if (h.version > kScriptVersion) return Fail(ScriptError::VersionHigh, 4, "script version newer than 80");
    h.extra = data_ + kScriptFixedHeader;
    // Cannot wrap, since headerLength was checked to be at least kScriptFixedHeader.
    h.extraLength = static_cast<uint16_t>(h.headerLength - kScriptFixedHeader);
    if (!visitor_->OnHeader(h)) return Refused(0);
    pos_ = h.headerLength;
    return true;
}

bool Parser::Sections()
{
    // Skipped block.
    size_t at = pos_;
    uint8_t blockLength;
    const uint8_t* block;
    // The length is one byte, so the skipped block holds at most 255 bytes.
    if (!U8(&blockLength, "skipped block truncated") || !Take(blockLength, &block, "skipped block truncated")) return false;
    if (!visitor_->OnSkippedBlock(block, blockLength)) return Refused(at);

    // Segment count: every segment takes at least four bytes further on.
    at = pos_;
    if (!U16(&segmentCount_, "segment count truncated")) return false;
    // The segments come last in the file, but their count is bounded now by the bytes left, at
    // four bytes per segment.
    if (!CountFits(segmentCount_, kMinSegment, at, "segment count exceeds the file")) return false;
    if (!visitor_->OnSegmentCount(segmentCount_)) return Refused(at);

    // Global string variables.
    at = pos_;
    uint16_t strings;
    const uint8_t* capacities;
    if (!U16(&strings, "string variable count truncated")) return false;
    // Widened to size_t before doubling so that 65535 variables need 131070 bytes instead of a
    // wrapped 16-bit value; each variable has a 2-byte capacity.
    if (!Take(size_t{strings} * 2, &capacities, "string variable capacities truncated")) return false;
    if (!visitor_->OnStringVariables(strings, capacities)) return Refused(at);
    // Names follow the variables they describe; number variables have only a count and no
    // capacities.
    if (!Names(false)) return false;

    // Global number variables.
    at = pos_;
    uint16_t numbers;
    if (!U16(&numbers, "number variable count truncated")) return false;
    if (!visitor_->OnNumberVariables(numbers)) return Refused(at);
    if (!Names(true)) return false;

    return Structures() && Prototypes();
}

bool Parser::Names(bool isNumber)
{
    size_t at = pos_;
    uint16_t count;
    if (!U16(&count, "name count truncated")) return false;
    if (!CountFits(count, kMinName, at, "name count exceeds the file")) return false;
    for (uint16_t i = 0; i < count; ++i) {
        at = pos_;
        NameView n{};
        if (!U16(&n.index, "name truncated") || !Counted(&n.text, &n.length, "name truncated")) return false;
        if (!(isNumber ? visitor_->OnNumberName(n) : visitor_->OnStringName(n))) return Refused(at);
    }
    return true;
}

bool Parser::Structures()
{
    size_t at = pos_;
    int16_t count;
    if (!I16(&count, "structure count truncated")) return false;
    // The count is signed, and a negative one is refused before the cast so that it cannot turn
    // into a huge size_t.
    if (count < 0) return Fail(ScriptError::Malformed, at, "negative structure count");
    if (!CountFits(static_cast<size_t>(count), kMinStruct, at, "structure count exceeds the file")) return false;
    for (int16_t i = 0; i < count; ++i) {
        at = pos_;
        uint16_t skipped;
        const char* name;
        uint16_t nameLength;
        int16_t members;
        if (!U16(&skipped, "structure truncated") || !Counted(&name, &nameLength, "structure name truncated")) return false;
        size_t membersAt = pos_;
        if (!I16(&members, "structure member count truncated")) return false;
        if (members < 0) return Fail(ScriptError::Malformed, membersAt, "negative member count");
        if (!CountFits(static_cast<size_t>(members), kMinMember, membersAt, "member count exceeds the file")) return false;
        // The visitor sees the structure before its members, with the member count already
        // bounded.
        if (!visitor_->OnStructType(skipped, name, nameLength, members)) return Refused(at);
        for (int16_t m = 0; m < members; ++m) {
            at = pos_;
            StructMemberView v{};
            if (!U16(&v.type, "member truncated") || !U16(&v.size, "member truncated") ||
                !Counted(&v.name, &v.nameLength, "member name truncated"))
                return false;
            if (!visitor_->OnStructMember(v)) return Refused(at);
        }
    }
    return true;
}

bool Parser::Prototypes()
{
    size_t at = pos_;
    int16_t count;
    if (!I16(&count, "prototype count truncated")) return false;
    if (count < 0) return Fail(ScriptError::Malformed, at, "negative prototype count");
    if (!CountFits(static_cast<size_t>(count), kMinPrototype, at, "prototype count exceeds the file")) return false;
    if (count > 0) {
        // The allocation does not throw; its failure is reported as Malformed at the count.
        prototypes_.items = new (std::nothrow) PrototypeRef[static_cast<size_t>(count)];
        if (!prototypes_.items) return Fail(ScriptError::Malformed, at, "no memory for the prototype index");
    }
    for (int16_t i = 0; i < count; ++i) {
        at = pos_;
        PrototypeView p{};
        // A prototype's number is its position in the table, which is the index that calls give.
        p.number = static_cast<uint16_t>(i);
        if (!U16(&p.kind, "prototype truncated") || !U16(&p.returnType, "prototype truncated")) return false;
        if (p.kind == 1) {
            if (!Counted(&p.library, &p.libraryLength, "library name truncated") ||
                !Counted(&p.function, &p.functionLength, "function name truncated"))
                return false;
        } else if (!U16(&p.skipped1, "prototype truncated") || !U16(&p.skipped2, "prototype truncated")) {
            return false;
        }
        size_t paramsAt = pos_;
        int16_t params;
        if (!I16(&params, "parameter count truncated")) return false;
        if (params < 0) return Fail(ScriptError::Malformed, paramsAt, "negative parameter count");
        p.parameterCount = static_cast<uint16_t>(params);
        // size_t arithmetic keeps 32767 parameters at 131068 bytes; the pairs are only reserved
        // here.
        if (!Take(size_t{p.parameterCount} * kParameterBytes, &p.parameters, "parameters truncated")) return false;
        // The entry is stored before the visitor is asked, so a refusal leaves the index
        // consistent with count.
        prototypes_.items[i] = PrototypeRef{p.parameters, p.parameterCount};
        prototypes_.count = static_cast<uint16_t>(i + 1);
        if (!visitor_->OnPrototype(p)) return Refused(at);
    }
    return true;
}

bool Parser::Segments()
{
    for (uint16_t s = 0; s < segmentCount_; ++s) {
        size_t at = pos_;
        uint16_t skipped, statements;
        if (!U16(&skipped, "segment truncated") || !U16(&statements, "segment truncated")) return false;
        // at + 2 points at the statement count, past the skipped word.
        if (!CountFits(statements, kMinStatement, at + 2, "statement count exceeds the file")) return false;
        if (!visitor_->OnSegment(s, skipped, statements)) return Refused(at);
        for (uint16_t i = 0; i < statements; ++i)
            if (!Statement()) return false;
        // A refusal at a segment's end is reported just after its last statement.
        if (!visitor_->OnSegmentEnd(s)) return Refused(pos_);
    }
    return true;
}

bool Parser::Operand(OperandView* out)
{
    size_t at = pos_;
    *out = OperandView{};
    uint8_t type;
    if (!U8(&type, "operand truncated")) return false;
    out->type = type;
    const uint8_t low = type & 0x0F;
    // The high nibble selects the form and the low nibble the variant; each form has a fixed size
    // after the type byte except string literals.
    switch (type & 0xF0) {
    case kFormPlaceholder: {
        uint8_t ignored;
        if (!U8(&ignored, "operand truncated")) return false;
        // A placeholder is two bytes; its second byte is kept in value.
        out->value = ignored;
        return true;
    }
    case kFormNumber:
        // Only low nibble 1 is a 32-bit literal; any other number variant falls through and is
        // read as a 16-bit index, as references are.
        if (low == 1) {
            uint32_t v;
            if (!U32(&v, "operand truncated")) return false;
            out->value = static_cast<int32_t>(v);
            return true;
        }
        [[fallthrough]];
    case kFormNumberRef:
    case kFormStringRef: {
        int16_t index;
        if (!I16(&index, "operand truncated")) return false;
        out->value = index;
        return true;
    }
    case kFormString:
        if (low == 1) {
            const char* text;
            uint16_t length;
            if (!Counted(&text, &length, "string literal truncated")) return false;
            // The literal stays in the buffer; only its pointer and length are kept.
            if (length > kMaxLiteralLength) return Fail(ScriptError::Malformed, at, "string literal longer than 1023 bytes");
            out->text = text;
            out->textLength = length;
            return true;
        } else {
            int16_t index;
            if (!I16(&index, "operand truncated")) return false;
            out->value = index;
            return true;
        }
    case kFormRaw7:
    case kFormRaw8: {
        uint16_t v;
        if (!U16(&v, "operand truncated")) return false;
        out->value = v;
        return true;
    }
    // Takes no further bytes: the value is the low nibble, so a low nibble of 5 gives 5.
    case kFormSmall:
        out->value = low;
        return true;
    default:
        return Fail(ScriptError::Malformed, at, "unrecognised operand type byte");
    }
}

bool Parser::Operands(int count, StatementView* st)
{
    // Each operand must have a form the operation table allows in its
    // position, so a built-in never reads a slot as something it is not.
    const OpInfo* info = OpLookup(st->op);
    for (int i = 0; i < count; ++i) {
        const size_t operandAt = pos_;
        if (!Operand(&operands_[i])) return false;
        // An operation missing from the table passes letter '\0', and OperandFits decides whether
        // that is allowed.
        const char letter = info ? OpOperandLetter(*info, i) : '\0';
        if (!OperandFits(letter, operands_[i].type))
            return Fail(ScriptError::Malformed, operandAt, "operand of a form the operation does not take");
    }
    // Set only after every operand is read and checked.
    st->operandCount = count;
    return true;
}

// The form a call operand must have for a parameter kind; 0 for none.
uint8_t FormForParameter(uint16_t kind)
{
    // Only the form's high nibble is produced, so an argument checked against kFormNumber may be
    // either number variant.
    switch (kind) {
    case kParamStringRef: return kFormStringRef;
    case kParamNumberRef: return kFormNumberRef;
    case kParamString: return kFormString;
    case kParamNumber: return kFormNumber;
    default: return 0;
    }
}

bool Parser::Call(StatementView* st)
{
    size_t at = pos_;
    // Layout: the prototype marker, a u16 prototype index, for FunctionCall a segment marker and a
    // u16 segment, then one operand per parameter.
    if (!U8(&st->marker1, "call truncated")) return false;
    if (st->marker1 != kMarkerPrototype) return Fail(ScriptError::Malformed, at, "call without its prototype marker");
    at = pos_;
    if (!U16(&st->extra1, "call truncated")) return false;
    // The index is complete here, because Sections finished before any segment is read.
    if (st->extra1 >= prototypes_.count) return Fail(ScriptError::Malformed, at, "call of a prototype that does not exist");
    if (st->op == op::FunctionCall) {
        at = pos_;
        if (!U8(&st->marker2, "call truncated")) return false;
        if (st->marker2 != kMarkerSegment) return Fail(ScriptError::Malformed, at, "function call without its segment marker");
        if (!U16(&st->extra2, "call truncated")) return false;
    }
    const PrototypeRef& proto = prototypes_.items[st->extra1];
    // Keeps the arguments within operands_, which has kMaxStatementOperands slots.
    if (proto.count > kMaxStatementOperands) return Fail(ScriptError::Malformed, at, "call with more than 255 arguments");
    for (uint16_t i = 0; i < proto.count; ++i) {
        // Each parameter is a 4-byte pair; only its first word, the kind, is used.
        const uint8_t form = FormForParameter(Get16(proto.parameters + i * kParameterBytes));
        if (form == 0) return Fail(ScriptError::Malformed, pos_, "call of a prototype with an unknown parameter kind");
        size_t operandAt = pos_;
        if (!Operand(&operands_[i])) return false;
        if ((operands_[i].type & 0xF0) != form)
            return Fail(ScriptError::Malformed, operandAt, "call argument does not match its parameter kind");
    }
    st->operandCount = proto.count;
    return true;
}

bool Parser::Format(StatementView* st, int fixedCount)
{
    size_t at = pos_;
    if (!U8(&st->marker1, "statement truncated")) return false;
    if (st->marker1 != kMarkerList) return Fail(ScriptError::Malformed, at, "format statement without its marker");
    at = pos_;
    if (!U16(&st->extra1, "statement truncated")) return false;
    // The declared count includes the fixed operands and must fit in operands_.
    if (st->extra1 < fixedCount || st->extra1 > kMaxStatementOperands)
        return Fail(ScriptError::Malformed, at, "format statement with a bad operand count");
    // 259: string reference, format; 260: number, caption, format.
    static const uint8_t kFixed259[] = {kFormStringRef, kFormString};
    static const uint8_t kFixed260[] = {kFormNumber, kFormString, kFormString};
    // A fixedCount of 2 means operation 259, and anything else means 260.
    const uint8_t* fixed = fixedCount == 2 ? kFixed259 : kFixed260;
    for (int i = 0; i < st->extra1; ++i) {
        size_t operandAt = pos_;
        if (!Operand(&operands_[i])) return false;
        const uint8_t type = operands_[i].type;
        if (i < fixedCount) {
            if ((type & 0xF0) != fixed[i]) return Fail(ScriptError::Malformed, operandAt, "format statement operand of the wrong form");
        } else if (type != 0x41 && type != 0x42 && type != 0x61 && type != 0x62) {
            return Fail(ScriptError::Malformed, operandAt, "format argument of a type other than 0x41, 0x42, 0x61, 0x62");
        }
    }
    st->operandCount = st->extra1;
    return true;
}

bool Parser::FunctionEntry(StatementView* st, size_t at)
{
    // A local: st->entry points at it only while OnStatement runs.
    FunctionEntryView e{};
    size_t wordAt = pos_;
    if (!U16(&e.word, "function entry truncated")) return false;
    // Only the low byte is the marker; the high byte passes through in e.word.
    if ((e.word & 0xFF) != kMarkerEntry) return Fail(ScriptError::Malformed, wordAt, "function entry without its marker");
    if (!U16(&e.stringCount, "function entry truncated") ||
        !Take(size_t{e.stringCount} * 2, &e.stringCapacities, "local string capacities truncated"))
        return false;
    // Walk the names once to check them; they are delivered after the statement.
    size_t countAt = pos_;
    if (!U16(&e.stringNameCount, "function entry truncated")) return false;
    if (!CountFits(e.stringNameCount, kMinName, countAt, "local name count exceeds the file")) return false;
    // The start of the names is recorded so that LocalNames can walk the same bytes again after
    // the statement is delivered.
    const uint8_t* stringNames = data_ + pos_;
    for (uint16_t i = 0; i < e.stringNameCount; ++i) {
        uint16_t index, length;
        const char* text;
        if (!U16(&index, "local name truncated") || !Counted(&text, &length, "local name truncated")) return false;
    }
    // Local number variables have a count but no capacities, unlike strings.
    if (!U16(&e.numberCount, "function entry truncated")) return false;
    countAt = pos_;
    if (!U16(&e.numberNameCount, "function entry truncated")) return false;
    if (!CountFits(e.numberNameCount, kMinName, countAt, "local name count exceeds the file")) return false;
    const uint8_t* numberNames = data_ + pos_;
    for (uint16_t i = 0; i < e.numberNameCount; ++i) {
        uint16_t index, length;
        const char* text;
        if (!U16(&index, "local name truncated") || !Counted(&text, &length, "local name truncated")) return false;
    }
    st->entry = &e;
    st->operandCount = 0;
    if (!visitor_->OnStatement(*st)) return Refused(at);
    // String names are delivered first, then number names, both after the entry statement.
    return LocalNames(stringNames, e.stringNameCount, true) && LocalNames(numberNames, e.numberNameCount, false);
}

// Delivers names already checked by FunctionEntry.
bool Parser::LocalNames(const uint8_t* p, uint16_t count, bool isString)
{
    for (uint16_t i = 0; i < count; ++i) {
        NameView n{};
        // No bounds checks are needed: FunctionEntry already walked these exact bytes with Take.
        n.index = Get16(p);
        n.length = Get16(p + 2);
        n.text = reinterpret_cast<const char*>(p + 4);
        if (!visitor_->OnLocalName(isString, n)) return Refused(static_cast<size_t>(p - data_));
        // Each name takes 4 bytes (index and length) plus its text.
        p += 4 + n.length;
    }
    return true;
}

bool Parser::Statement()
{
    const size_t at = pos_;
    StatementView st{};
    st.offset = at;
    st.operands = operands_;
    if (!U16(&st.op, "statement truncated")) return false;
    // Operation 0 and numbers above 410 fail before any layout is chosen.
    if (st.op == 0 || st.op > kLastOperation) return Fail(ScriptError::BadOperation, at, "operation number out of range");
    switch (st.op) {
    case op::Invalid365:
        return Fail(ScriptError::Malformed, at, "operation 365 has no valid encoding");
    case op::AskOptions: {
        size_t markerAt = pos_;
        if (!U8(&st.marker1, "statement truncated")) return false;
        if (st.marker1 != kMarkerList) return Fail(ScriptError::Malformed, markerAt, "operation 32 without its marker");
        size_t countAt = pos_;
        if (!U16(&st.extra1, "statement truncated")) return false;
        // Only the low byte counts pairs. There are 2b + 2 operands: n, s, then b pairs of s and
        // N. A count of 0x0003 gives 8 operands, and the high byte is ignored.
        const int b = st.extra1 & 0xFF;
        if (2 * b + 2 > kMaxStatementOperands) return Fail(ScriptError::Malformed, countAt, "operation 32 with more than 126 pairs");
        if (!Operands(2 * b + 2, &st)) return false;
        break;
    }
    case op::LibraryCall:
    case op::FunctionCall:
        if (!Call(&st)) return false;
        break;
    case op::FunctionEnter:
        // Returns directly because FunctionEntry delivers the statement itself, before the local
        // names.
        return FunctionEntry(&st, at);
    case op::FormatString:
        if (!Format(&st, 2)) return false;
        break;
    case op::FormatMessageBox:
        if (!Format(&st, 3)) return false;
        break;
    default: {
        // All other operations use the table's ordinary layout, with 0 to 15 operands taken from
        // the flags' low nibble.
        const OpInfo* info = OpLookup(st.op);
        if (!info) return Fail(ScriptError::BadOperation, at, "operation number out of range");
        if (OpIsInvalid(*info)) return Fail(ScriptError::Malformed, at, "invalid operation");
        if (OpHasOwnLayout(*info)) return Fail(ScriptError::Malformed, at, "operation with an unknown own layout");
        if (!Operands(OpOperandCount(*info), &st)) return false;
        break;
    }
    }
    // The visitor sees each statement only after all its operands are read and checked.
    if (!visitor_->OnStatement(st)) return Refused(at);
    return true;
}

}  // namespace

ParseResult ParseScript(const uint8_t* data, size_t size, ScriptVisitor* visitor, bool verifyChecksum)
{
    NullVisitor none;
    // A null buffer is parsed as empty, and a null visitor is replaced by one that accepts
    // everything.
    Parser parser(data, data ? size : 0, visitor ? visitor : &none);
    return parser.Run(verifyChecksum);
}

uint32_t ScriptChecksum(const uint8_t* data, size_t size, uint16_t headerLength)
{
    uint32_t sum = 0;
    // Sums the bytes after the header, wrapping at 32 bits; the header, which holds the stored
    // sum, is excluded. Bytes 1, 2 and 3 give 6.
    for (size_t i = headerLength; i < size; ++i) sum += data[i];
    return sum;
}

int ScriptErrorMessage(ScriptError error)
{
    // Malformed and Refused share one message number, and a value outside the enumeration also
    // falls through to it.
    switch (error) {
    case ScriptError::None: return 0;
    case ScriptError::Empty: return 11023;
    case ScriptError::Checksum: return 11024;
    case ScriptError::VersionLow: return 11141;
    case ScriptError::VersionHigh: return 11142;
    case ScriptError::BadOperation: return 11071;
    case ScriptError::Malformed:
    case ScriptError::Refused: return 11135;
    }
    return 11135;
}

char* PrototypeLibraryName(const char* name, size_t length, char* out, size_t size)
{
    // With no room to write, out is returned untouched.
    if (!out || size == 0) return out;
    // 16-bit module names are mapped to their 32-bit names. The match is exact and case-sensitive,
    // so "KERNEL" becomes "KERNEL32" but "kernel" is copied as it is.
    static const char* const kSystem[][2] = {
        {"USER", "USER32"}, {"USER32", "USER32"}, {"KERNEL", "KERNEL32"},
        {"KERNEL32", "KERNEL32"}, {"GDI", "GDI32"}, {"GDI32", "GDI32"},
    };
    // A null name is treated as empty, which matches no entry and gives "".
    const char* source = name ? name : "";
    size_t n = name ? length : 0;
    for (const auto& system : kSystem) {
        size_t k = 0;
        while (system[0][k] != '\0') ++k;
        if (k == n && std::memcmp(source, system[0], k) == 0) {
            source = system[1];
            n = 0;
            while (source[n] != '\0') ++n;
            break;
        }
    }
    // The result is cut to size - 1 bytes; with size 5, "USER32" becomes "USER".
    if (n > size - 1) n = size - 1;
    std::memcpy(out, source, n);
    out[n] = '\0';
    return out;
}

}  // namespace kvfmt
