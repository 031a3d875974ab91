// The script loader: reads the compiled script whole, lets the shared parser
// walk it, and turns what it sees into the engine heap's statements, tables
// and prototypes.  Indices and segment numbers that fall outside their
// tables are refused here, so the executor never meets them.
#include "core/script_loader.h"

#include <cstdio>
#include <cstring>

#include "core/core_hooks.h"
#include "core/error_box.h"
#include "core/executor.h"
#include "core/heap.h"
#include "core/message_loader.h"
#include "core/predefined_vars.h"
#include "res/resource_ids.h"
#include "core/script_heap.h"
#include "core/startup_settings.h"
#include "core/text_dbcs.h"
#include "formats/op_table.h"
#include "formats/script_format.h"

// Set by LoadScript once the script window holds the context, and cleared by FreeScript when it
// frees that same context; the lookup functions below return null while it is null.
ScriptContext* g_script = nullptr;

namespace {

// Registered at most once by RegisterScriptClass and used by LoadScript to create each script
// window.
const char kScriptClass[] = "KVINSTALLSCLASS";

// Reads a little-endian 16-bit value and sign-extends it, so the bytes FF FF give -1 and 34 12
// give 0x1234.
int16_t ReadI16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }

// Zero-byte requests are rounded up to one byte, so an empty table still gets a real block and
// null always means the allocation failed.
void* Alloc(size_t bytes) { return EngHeapAlloc(ScriptHeap(), bytes ? bytes : 1); }
// Same rounding, but from the global-memory heap; blocks from the two heaps must be released with
// the matching Free or BigFree.
void* BigAlloc(size_t bytes) { return EngHeapAlloc(kHeapGlobalMemory, bytes ? bytes : 1); }
void Free(void* p)
{
    if (p) EngHeapFree(ScriptHeap(), p);
}
void BigFree(void* p)
{
    if (p) EngHeapFree(kHeapGlobalMemory, p);
}

// Statement slots hold record pointers as 4-byte values made by this function, and FreeStatement
// turns them back into pointers the same way.
uint32_t Address(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// Copies exactly `length` bytes and adds a terminator, so the source needs no terminator of its
// own; returns null when the script heap has no room.
char* CopyText(const char* text, size_t length)
{
    char* copy = static_cast<char*>(Alloc(length + 1));
    if (copy) {
        std::memcpy(copy, text, length);
        copy[length] = '\0';
    }
    return copy;
}

// Builds the text from message `id`, putting `argument` in place of the first %s only; the format
// is first cut to 511 characters and the finished text to 1023.
void ShowPlainBox(HWND owner, unsigned id, const char* argument)
{
    char text[1024];
    const char* format = LoadMessage(id);
    char limited[512];
    SafeCopy(limited, sizeof limited, format ? format : "");
    if (argument) {
        // The message is a format that receives the path.
        const char* p = std::strstr(limited, "%s");
        if (p) {
            size_t head = static_cast<size_t>(p - limited);
            // The size head + 1 leaves room for the head characters and a terminator; for a format
            // "Cannot read %s." head is 12, so "Cannot read " is copied, then the path, then the
            // final ".".
            SafeCopy(text, head + 1 < sizeof text ? head + 1 : sizeof text, limited);
            SafeAppend(text, sizeof text, argument);
            SafeAppend(text, sizeof text, p + 2);
        } else {
            // A format without %s is shown as it is and the argument is dropped.
            SafeCopy(text, sizeof text, limited);
        }
    } else {
        SafeCopy(text, sizeof text, limited);
    }
    const char* caption = LoadMessage(MSG_PRODUCT_TITLE);
    // The hand icon is always set; the settings may add further flags, and add none while no
    // settings are loaded.
    MessageBoxA(owner, text, caption ? caption : "", MB_ICONHAND | (g_settings ? g_settings->messageBoxFlags : 0));
}

// Walks the slot bytes in the layout BuildOperands and BuildEntry wrote: the operation's prefix,
// then 2 bytes for raw and small forms and 4 for every other form. Only number and string forms
// own a record; reference and placeholder slots hold indices or kNoVariable and are skipped.
void FreeStatement(Statement* s)
{
    if (!s->slots) return;
    const uint8_t* p = s->slots;
    // These prefix sizes must match BuildOperands: 2 bytes for these four operations and 4 for a
    // function call, or every later slot would be read at the wrong offset.
    if (s->op == op::AskOptions || s->op == op::LibraryCall || s->op == op::FormatString || s->op == op::FormatMessageBox) p += 2;
    if (s->op == op::FunctionCall) p += 4;
    // A function-entry statement has no operands; its single 4-byte slot holds the declaration,
    // which owns its name copies and three arrays.
    if (s->op == op::FunctionEnter) {
        uint32_t a;
        std::memcpy(&a, p, 4);
        auto* decl = reinterpret_cast<FunctionEntryDecl*>(static_cast<uintptr_t>(a));
        if (decl) {
            // Only entries below the name counts hold copies, because OnLocalName advances a count
            // only after its copy succeeded.
            for (int i = 0; i < decl->stringNameCount; ++i) Free(decl->stringNames[i].name);
            for (int i = 0; i < decl->numberNameCount; ++i) Free(decl->numberNames[i].name);
            Free(decl->stringNames);
            Free(decl->numberNames);
            Free(decl->capacities);
            Free(decl);
        }
    } else {
        for (int i = 0; i < s->operandCount; ++i) {
            uint8_t form = s->forms[i];
            // The forms array keeps only the high nibble of each operand type, as BuildOperands
            // stores it.
            if (form == kvfmt::kFormRaw7 || form == kvfmt::kFormRaw8 || form == kvfmt::kFormSmall) {
                p += 2;
                continue;
            }
            uint32_t a;
            std::memcpy(&a, p, 4);
            p += 4;
            if (form == kvfmt::kFormNumber) {
                Free(reinterpret_cast<void*>(static_cast<uintptr_t>(a)));
            } else if (form == kvfmt::kFormString) {
                auto* record = reinterpret_cast<StringOperand*>(static_cast<uintptr_t>(a));
                if (record) Free(record->text);
                Free(record);
            }
        }
    }
    Free(s->slots);
    Free(s->forms);
    *s = Statement{};
}

// BuildOperands checks only operand 0 of these three operations against the segment count; other
// raw operands are stored unchecked.
bool IsJumpTargetOperand(uint16_t op, int operandIndex)
{
    // Operations whose raw operand names a code segment.
    return (op == op::JumpIfCompare && operandIndex == 0) || (op == op::JumpTo && operandIndex == 0) || (op == op::SubroutineCall && operandIndex == 0);
}

// Receives the parser's callbacks from kvfmt::ParseScript and fills the ScriptContext; each
// callback returns false to refuse the script. Statements arrive after the OnSegment that opens
// their segment, and local names after their function-entry statement, so the visitor keeps the
// open segment and the latest entry declaration as state between calls.
class LoaderVisitor : public kvfmt::ScriptVisitor {
public:
    explicit LoaderVisitor(ScriptContext* context) : c_(context) {}

    // Allocates the segment table at the declared count; OnSegment and every jump or call target
    // check is later measured against this count.
    bool OnSegmentCount(uint16_t count) override
    {
        c_->segmentCount = count;
        c_->segments = static_cast<CodeSegment*>(BigAlloc(sizeof(CodeSegment) * (count ? count : 1)));
        return c_->segments != nullptr;
    }

    // The capacities arrive as `count` little-endian 16-bit values; they are converted into a
    // temporary array only for VariablesCreateStrings and freed whether or not creation succeeds.
    bool OnStringVariables(uint16_t count, const uint8_t* capacities) override
    {
        int16_t* caps = static_cast<int16_t*>(BigAlloc(sizeof(int16_t) * (count ? count : 1)));
        if (!caps) return false;
        for (int i = 0; i < count; ++i) caps[i] = ReadI16(capacities + 2 * i);
        bool ok = VariablesCreateStrings(count, caps);
        BigFree(caps);
        if (!ok) return false;
        declaredStrings_ = count;
        // Predefined strings are filled only after the variables exist, and declaredStrings_ is
        // set only on success.
        FillPredefinedStrings(count);
        return true;
    }

    // The raw 16-bit index is read as signed, so 0xFFFF becomes -1, and it must pass
    // StringIndexValid before the name is stored.
    bool OnStringName(const kvfmt::NameView& n) override
    {
        int index = static_cast<int16_t>(n.index);
        if (!StringIndexValid(index)) return false;
        SetStringVarName(index, n.text, n.length);
        return true;
    }

    bool OnNumberVariables(uint16_t count) override
    {
        if (!VariablesCreateNumbers(count)) return false;
        // 2 whenever the silent switch was given, also when -r with it kept
        // the run in normal mode.
        int mode = (g_flags.silent || g_flags.silentSwitch) ? 2 : g_flags.record ? 1 : 0;
        // Scripts that declare kNumRunMode or fewer number variables have no run-mode slot, so
        // nothing is written for them.
        if (count > kNumRunMode) SetNumberVar(kNumRunMode, mode);
        return true;
    }

    bool OnNumberName(const kvfmt::NameView& n) override
    {
        int index = static_cast<int16_t>(n.index);
        if (!NumberIndexValid(index)) return false;
        SetNumberVarName(index, n.text, n.length);
        return true;
    }

    // Each structure type is numbered by its position in the table, not by the number the file
    // gives. The name is cut to fit t.name and stays terminated because the record is zeroed
    // before the copy.
    bool OnStructType(uint16_t, const char* name, uint16_t nameLength, int16_t) override
    {
        if (!GrowStructs()) return false;
        StructType& t = c_->structs[c_->structCount];
        t = StructType{};
        size_t n = nameLength < sizeof t.name ? nameLength : sizeof t.name - 1;
        std::memcpy(t.name, name, n);
        t.number = static_cast<uint16_t>(c_->structCount);
        t.members = ListCreate(sizeof(StructMember), ScriptHeap());
        if (!t.members) return false;
        ++c_->structCount;
        return true;
    }

    // A member belongs to the most recently declared structure type, and a member before any type
    // refuses the script. ListLast is called before ListInsertAfter so the new member goes after
    // the current last one, keeping the file's order, which StructSize and StructMemberOffset
    // depend on.
    bool OnStructMember(const kvfmt::StructMemberView& m) override
    {
        if (c_->structCount == 0) return false;
        StructMember member = {};
        size_t n = m.nameLength < sizeof member.name ? m.nameLength : sizeof member.name - 1;
        std::memcpy(member.name, m.name, n);
        member.type = m.type;
        member.size = static_cast<int16_t>(m.size);
        ListLast(c_->structs[c_->structCount - 1].members);
        return ListInsertAfter(c_->structs[c_->structCount - 1].members, &member);
    }

    // FindPrototype finds prototypes by table position, while p.number keeps the number the file
    // gives; the two differ if the file does not number them 0, 1, 2 in order.
    bool OnPrototype(const kvfmt::PrototypeView& v) override
    {
        if (!GrowPrototypes()) return false;
        FunctionPrototype& p = c_->prototypes[c_->prototypeCount];
        p = FunctionPrototype{};
        p.number = v.number;
        p.kind = v.kind;
        p.returnType = v.returnType;
        // Only kind 1 carries a library and function name; other kinds leave both empty from the
        // zeroed record.
        if (v.kind == 1) {
            // The short and long upper-case names of the system libraries are
            // one library; any other spelling is kept as written.
            kvfmt::PrototypeLibraryName(v.library, v.libraryLength, p.library, sizeof p.library);
            size_t n = v.functionLength < sizeof p.function ? v.functionLength : sizeof p.function - 1;
            std::memcpy(p.function, v.function, n);
            p.function[n] = '\0';
        }
        p.parameterCount = v.parameterCount;
        // Each parameter takes 4 bytes in the file, a little-endian 16-bit kind then a 16-bit
        // type; the bytes 02 00 05 00 give kind 2 and type 5.
        p.parameters = static_cast<PrototypeParameter*>(BigAlloc(sizeof(PrototypeParameter) * (v.parameterCount ? v.parameterCount : 1)));
        if (!p.parameters) return false;
        for (int i = 0; i < v.parameterCount; ++i) {
            p.parameters[i].kind = static_cast<uint16_t>(v.parameters[4 * i] | (v.parameters[4 * i + 1] << 8));
            p.parameters[i].type = static_cast<uint16_t>(v.parameters[4 * i + 2] | (v.parameters[4 * i + 3] << 8));
        }
        ++c_->prototypeCount;
        return true;
    }

    // Segments are filled by the index they name, in whatever order they arrive; the declared
    // statement count sets the capacity, and OnStatement refuses any statement beyond it.
    bool OnSegment(uint16_t index, uint16_t, uint16_t count) override
    {
        if (index >= c_->segmentCount) return false;
        segment_ = &c_->segments[index];
        segment_->count = 0;
        segmentCapacity_ = count;
        segment_->statements = static_cast<Statement*>(BigAlloc(sizeof(Statement) * (count ? count : 1)));
        return segment_->statements != nullptr;
    }

    // The record is cleared before building so that after a failed build FreeStatement finds only
    // what was really allocated. The segment count advances only on success, so a failed statement
    // is never freed again by FreeTables.
    bool OnStatement(const kvfmt::StatementView& v) override
    {
        if (!segment_ || segment_->count >= segmentCapacity_) return false;
        Statement* s = &segment_->statements[segment_->count];
        *s = Statement{};
        s->op = v.op;
        bool ok = v.op == op::FunctionEnter ? BuildEntry(s, v) : BuildOperands(s, v);
        if (!ok) {
            FreeStatement(s);
            return false;
        }
        ++segment_->count;
        // A local name must follow its function-entry statement directly; any other statement in
        // between clears lastEntry_, and later OnLocalName calls then refuse the script.
        lastEntry_ = v.op == op::FunctionEnter ? entry_ : nullptr;
        return true;
    }

    // Adds a local name to the declaration of the latest function-entry statement, up to the name
    // count that entry declared; one name more refuses the script. The name text is copied, since
    // the file buffer is freed after parsing.
    bool OnLocalName(bool isString, const kvfmt::NameView& n) override
    {
        FunctionEntryDecl* d = lastEntry_;
        if (!d) return false;
        NameEntry* list = isString ? d->stringNames : d->numberNames;
        uint16_t& count = isString ? d->stringNameCount : d->numberNameCount;
        uint16_t limit = isString ? stringNameLimit_ : numberNameLimit_;
        if (!list || count >= limit) return false;
        list[count].index = static_cast<int16_t>(n.index);
        list[count].name = CopyText(n.text, n.length);
        if (!list[count].name) return false;
        ++count;
        return true;
    }

    // The string-variable count from OnStringVariables; it stays 0 unless that callback succeeded.
    int declaredStrings_ = 0;

private:
    bool GrowStructs() { return Grow(&c_->structs, c_->structCount, &structCapacity_); }
    bool GrowPrototypes() { return Grow(&c_->prototypes, c_->prototypeCount, &prototypeCapacity_); }

    // Makes room for one more record in a table of `count` records, doubling
    // its capacity when it is full.
    template <typename T>
    static bool Grow(T** table, int count, int* capacity)
    {
        if (count < *capacity) return true;
        // An empty table starts at 16 records and each full table doubles, 16 to 32 to 64; only
        // the first `count` records are copied across before the old table is freed.
        int next = *capacity ? *capacity * 2 : 16;
        auto* grown = static_cast<T*>(BigAlloc(sizeof(T) * next));
        if (!grown) return false;
        if (*table) {
            std::memcpy(grown, *table, sizeof(T) * count);
            BigFree(*table);
        }
        *table = grown;
        *capacity = next;
        return true;
    }

    // An index passes when it is a valid global index or is at most kLocalBase; the latter are not
    // checked against any table here.
    static bool NumberIndexAllowed(int index) { return NumberIndexValid(index) || index <= kLocalBase; }
    static bool StringIndexAllowed(int index) { return StringIndexValid(index) || index <= kLocalBase; }

    // Stores the declaration's address as the statement's only 4-byte slot, with no operands,
    // which is how FreeStatement finds it. The name arrays are sized from the entry's declared
    // name counts, and those counts become the limits for the OnLocalName calls that follow.
    bool BuildEntry(Statement* s, const kvfmt::StatementView& v)
    {
        const kvfmt::FunctionEntryView* e = v.entry;
        if (!e) return false;
        auto* d = static_cast<FunctionEntryDecl*>(Alloc(sizeof(FunctionEntryDecl)));
        s->slots = static_cast<uint8_t*>(Alloc(4));
        s->forms = static_cast<uint8_t*>(Alloc(1));
        if (!d || !s->slots || !s->forms) {
            Free(d);
            return false;
        }
        uint32_t a = Address(d);
        std::memcpy(s->slots, &a, 4);
        s->slotBytes = 4;
        s->operandCount = 0;
        d->stringCount = e->stringCount;
        d->numberCount = e->numberCount;
        d->capacities = static_cast<int16_t*>(Alloc(sizeof(int16_t) * (e->stringCount ? e->stringCount : 1)));
        d->stringNames = static_cast<NameEntry*>(Alloc(sizeof(NameEntry) * (e->stringNameCount ? e->stringNameCount : 1)));
        d->numberNames = static_cast<NameEntry*>(Alloc(sizeof(NameEntry) * (e->numberNameCount ? e->numberNameCount : 1)));
        if (!d->capacities || !d->stringNames || !d->numberNames) return false;
        for (int i = 0; i < e->stringCount; ++i) d->capacities[i] = ReadI16(e->stringCapacities + 2 * i);
        stringNameLimit_ = e->stringNameCount;
        numberNameLimit_ = e->numberNameCount;
        entry_ = d;
        return true;
    }

    // First sizes the slot buffer, the prefix plus 2 or 4 bytes per operand by form, then fills it
    // in operand order: extra1 for a 2-byte prefix, extra1 then extra2 for a 4-byte one. A
    // function call with two number operands and one small operand needs 4 + 4 + 4 + 2 = 14 bytes.
    bool BuildOperands(Statement* s, const kvfmt::StatementView& v)
    {
        size_t prefix = 0;
        if (v.op == op::AskOptions || v.op == op::LibraryCall || v.op == op::FormatString || v.op == op::FormatMessageBox) prefix = 2;
        if (v.op == op::FunctionCall) prefix = 4;
        // A function call's extra2 must be below the segment count, like the jump targets checked
        // further down.
        if (v.op == op::FunctionCall && v.extra2 >= c_->segmentCount) return false;
        // The operand count must fit the 8-bit operandCount field of Statement.
        if (v.operandCount > 255) return false;
        size_t bytes = prefix;
        for (int i = 0; i < v.operandCount; ++i) {
            // Only the high nibble selects the form; the low nibble carries a form-specific detail
            // such as the literal flag or a small value.
            uint8_t form = v.operands[i].type & 0xF0;
            bytes += (form == kvfmt::kFormRaw7 || form == kvfmt::kFormRaw8 || form == kvfmt::kFormSmall) ? 2 : 4;
        }
        s->operandCount = static_cast<uint8_t>(v.operandCount);
        s->forms = static_cast<uint8_t*>(Alloc(v.operandCount + 1));
        s->slots = static_cast<uint8_t*>(Alloc(bytes + 1));
        if (!s->forms || !s->slots) return false;
        s->slotBytes = static_cast<uint16_t>(bytes);
        uint8_t* p = s->slots;
        if (prefix >= 2) {
            std::memcpy(p, &v.extra1, 2);
            p += 2;
        }
        if (prefix == 4) {
            std::memcpy(p, &v.extra2, 2);
            p += 2;
        }
        for (int i = 0; i < v.operandCount; ++i) {
            const kvfmt::OperandView& o = v.operands[i];
            uint8_t form = o.type & 0xF0;
            s->forms[i] = form;
            switch (form) {
            case kvfmt::kFormPlaceholder: {
                // An omitted operand: where a value is read it reads as 0 or
                // as empty, where a variable is written the write goes nowhere.
                const kvfmt::OpInfo* info = kvfmt::OpLookup(v.op);
                const char letter = info ? kvfmt::OpOperandLetter(*info, i) : '\0';
                uint32_t slot = 0;
                // The operation's letter for this position decides the slot: N or S get
                // kNoVariable; n and s get a new empty literal record and the form becomes
                // kFormNumber or kFormString, so FreeStatement frees that record; any other letter
                // leaves 0.
                if (letter == 'N' || letter == 'S') {
                    const int32_t none = kNoVariable;
                    std::memcpy(&slot, &none, 4);
                } else if (letter == 'n') {
                    auto* r = static_cast<NumberOperand*>(Alloc(sizeof(NumberOperand)));
                    if (!r) return FailFrom(s, i);
                    *r = NumberOperand{1, 0, 0};
                    s->forms[i] = kvfmt::kFormNumber;
                    slot = Address(r);
                } else if (letter == 's') {
                    auto* r = static_cast<StringOperand*>(Alloc(sizeof(StringOperand)));
                    char* text = CopyText("", 0);
                    if (!r || !text) {
                        Free(r);
                        Free(text);
                        return FailFrom(s, i);
                    }
                    *r = StringOperand{1, 0, text, 0};
                    s->forms[i] = kvfmt::kFormString;
                    slot = Address(r);
                }
                std::memcpy(p, &slot, 4);
                p += 4;
                break;
            }
            case kvfmt::kFormNumberRef:
            case kvfmt::kFormStringRef: {
                // The 16-bit value is sign-extended and stored as a 4-byte index; no record is
                // made, so FreeStatement skips this slot.
                int32_t index = static_cast<int16_t>(o.value);
                if (form == kvfmt::kFormNumberRef ? !NumberIndexAllowed(index) : !StringIndexAllowed(index)) {
                    s->forms[i] = kvfmt::kFormPlaceholder;
                    return FailFrom(s, i);
                }
                std::memcpy(p, &index, 4);
                p += 4;
                break;
            }
            case kvfmt::kFormNumber: {
                auto* r = static_cast<NumberOperand*>(Alloc(sizeof(NumberOperand)));
                if (!r) return FailFrom(s, i);
                // A low nibble of 1 marks a literal value; anything else makes the operand a
                // reference to a number variable by index.
                if ((o.type & 0x0F) == 1) {
                    r->kind = 1;
                    r->value = o.value;
                } else {
                    r->kind = 0;
                    r->index = static_cast<int16_t>(o.value);
                    if (!NumberIndexAllowed(r->index)) {
                        Free(r);
                        return FailFrom(s, i);
                    }
                }
                uint32_t a = Address(r);
                std::memcpy(p, &a, 4);
                p += 4;
                break;
            }
            case kvfmt::kFormString: {
                auto* r = static_cast<StringOperand*>(Alloc(sizeof(StringOperand)));
                if (!r) return FailFrom(s, i);
                // A literal string keeps its own copy with the length from the file; a missing
                // text is copied as the empty string.
                if ((o.type & 0x0F) == 1) {
                    r->kind = 1;
                    r->text = CopyText(o.text ? o.text : "", o.textLength);
                    r->length = o.textLength;
                    if (!r->text) {
                        Free(r);
                        return FailFrom(s, i);
                    }
                } else {
                    r->kind = 0;
                    r->index = static_cast<int16_t>(o.value);
                    if (!StringIndexAllowed(r->index)) {
                        Free(r);
                        return FailFrom(s, i);
                    }
                }
                uint32_t a = Address(r);
                std::memcpy(p, &a, 4);
                p += 4;
                break;
            }
            case kvfmt::kFormRaw7:
            case kvfmt::kFormRaw8:
            case kvfmt::kFormSmall: {
                // A small operand carries its value in the low nibble of its type, so it ranges
                // from 0 to 15; the raw forms take o.value cut to 16 bits.
                uint16_t raw = static_cast<uint16_t>(form == kvfmt::kFormSmall ? (o.type & 0x0F) : o.value);
                // With 5 segments, a jump to segment 4 is kept while a jump to segment 5 refuses
                // the script.
                if (IsJumpTargetOperand(v.op, i) && raw >= c_->segmentCount) return FailFrom(s, i);
                std::memcpy(p, &raw, 2);
                p += 2;
                break;
            }
            default:
                // An unknown form refuses the whole statement.
                return FailFrom(s, i);
            }
        }
        return true;
    }

    // Marks the operands from `i` on as holding nothing, so that freeing the
    // statement releases only the records made before the failure.
    bool FailFrom(Statement* s, int i)
    {
        for (int k = i; k < s->operandCount; ++k) s->forms[k] = kvfmt::kFormPlaceholder;
        // Lowering operandCount to `i` makes FreeStatement walk only the operands built before the
        // failure; failing at operand 2 of 4 frees the records of operands 0 and 1.
        s->operandCount = static_cast<uint8_t>(i);
        return false;
    }

    ScriptContext* c_;
    // The segment being filled; null until the first OnSegment, so a statement before any segment
    // is refused.
    CodeSegment* segment_ = nullptr;
    uint16_t segmentCapacity_ = 0;
    // entry_ is the declaration made by the latest BuildEntry; lastEntry_ holds it only while the
    // latest statement was a function entry.
    FunctionEntryDecl* entry_ = nullptr;
    FunctionEntryDecl* lastEntry_ = nullptr;
    // The name counts declared by the latest function entry, which cap OnLocalName.
    uint16_t stringNameLimit_ = 0, numberNameLimit_ = 0;
    int structCapacity_ = 0, prototypeCapacity_ = 0;
};

// Registers the class at most once per process run; a failed registration leaves the flag false,
// so the next load tries again. Each window gets one pointer-sized extra slot, where LoadScript
// stores the context.
bool RegisterScriptClass(HINSTANCE instance)
{
    static bool registered = false;
    if (registered) return true;
    WNDCLASSA wc = {};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = ScriptWindowProc;
    wc.cbClsExtra = 4;
    wc.cbWndExtra = sizeof(LONG_PTR);
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = kScriptClass;
    registered = RegisterClassA(&wc) != 0;
    return registered;
}

// Reads the whole file in 8,192-byte blocks.  Null with the message shown.
uint8_t* ReadWhole(HWND owner, const char* path, size_t* size)
{
    // Files of zero bytes or more than 0x7FFFFFFF bytes are refused before anything is allocated.
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    LARGE_INTEGER length = {};
    if (h == INVALID_HANDLE_VALUE || !GetFileSizeEx(h, &length) || length.QuadPart == 0 ||
        length.QuadPart > 0x7FFFFFFF) {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        ShowPlainBox(owner, MSG_SCRIPT_UNREADABLE, path);
        return nullptr;
    }
    auto* data = static_cast<uint8_t*>(BigAlloc(static_cast<size_t>(length.QuadPart)));
    if (!data) {
        CloseHandle(h);
        ShowPlainBox(owner, MSG_SCRIPT_READ_BUFFER, nullptr);
        return nullptr;
    }
    size_t done = 0;
    size_t total = static_cast<size_t>(length.QuadPart);
    while (done < total) {
        // Each call reads at most 8192 bytes; a 20,000-byte file takes reads of 8192, 8192 and
        // 3616.
        DWORD want = static_cast<DWORD>(total - done < 8192 ? total - done : 8192);
        DWORD got = 0;
        // A failed or zero-byte read before the end stops the loop, and the size check below then
        // refuses the short file.
        if (!ReadFile(h, data + done, want, &got, nullptr) || got == 0) break;
        done += got;
    }
    CloseHandle(h);
    if (done != total) {
        BigFree(data);
        ShowPlainBox(owner, MSG_SCRIPT_UNREADABLE, path);
        return nullptr;
    }
    *size = total;
    return data;
}

// Releases segments with their statements, the structure member lists and the prototype
// parameters, resetting pointers and counts so that a later call finds nothing to free again.
// LoadScript calls it on a failed parse and FreeScript at the end.
void FreeTables(ScriptContext* c)
{
    if (c->segments) {
        for (int i = 0; i < c->segmentCount; ++i) {
            CodeSegment& seg = c->segments[i];
            for (int k = 0; k < seg.count; ++k) FreeStatement(&seg.statements[k]);
            BigFree(seg.statements);
        }
        BigFree(c->segments);
        c->segments = nullptr;
    }
    for (int i = 0; i < c->structCount; ++i) ListDestroy(c->structs[i].members);
    BigFree(c->structs);
    c->structs = nullptr;
    c->structCount = 0;
    for (int i = 0; i < c->prototypeCount; ++i) BigFree(c->prototypes[i].parameters);
    BigFree(c->prototypes);
    c->prototypes = nullptr;
    c->prototypeCount = 0;
}

}  // namespace

// Order matters: class and heap, then the file, the context, the parse, then the window and the
// objects. The file buffer is freed right after parsing, so every piece of text the statements
// keep must have been copied into the heaps by the visitor.
ScriptContext* LoadScript(HWND mainWindow, const char* path, HINSTANCE instance)
{
    if (!RegisterScriptClass(instance) || ScriptHeap() == -1) {
        ShowErrorBox(mainWindow, MSG_SCRIPT_SETUP_FAILED, nullptr);
        return nullptr;
    }
    size_t size = 0;
    uint8_t* data = ReadWhole(mainWindow, path, &size);
    if (!data) return nullptr;

    auto* c = static_cast<ScriptContext*>(BigAlloc(sizeof(ScriptContext)));
    if (!c) {
        BigFree(data);
        ShowErrorBox(mainWindow, MSG_SCRIPT_SETUP_FAILED, nullptr);
        return nullptr;
    }
    LoaderVisitor visitor(c);
    kvfmt::ParseResult r = kvfmt::ParseScript(data, size, &visitor, true);
    BigFree(data);
    if (r.error != kvfmt::ScriptError::None) {
        FreeTables(c);
        // The visitor created the global variables during parsing, so they are freed here together
        // with the tables.
        VariablesFree();
        BigFree(c);
        // Version errors and any unlisted error use ShowErrorBox; the others use the plain box
        // built in this file.
        switch (r.error) {
        case kvfmt::ScriptError::Empty: ShowPlainBox(mainWindow, MSG_SCRIPT_UNREADABLE, path); break;
        case kvfmt::ScriptError::Checksum: ShowPlainBox(mainWindow, MSG_SCRIPT_CHECKSUM, path); break;
        case kvfmt::ScriptError::VersionLow: ShowErrorBox(mainWindow, MSG_SCRIPT_VERSION_LOW, path); break;
        case kvfmt::ScriptError::VersionHigh: ShowErrorBox(mainWindow, MSG_SCRIPT_VERSION_HIGH, path); break;
        case kvfmt::ScriptError::BadOperation: ShowPlainBox(mainWindow, MSG_BAD_OPERATION, nullptr); break;
        default: ShowErrorBox(mainWindow, MSG_SCRIPT_MALFORMED, nullptr); break;
        }
        return nullptr;
    }

    c->mainWindow = mainWindow;
    c->instance = instance;
    // The timer interval starts at 25 for both the base and the next tick.
    c->baseInterval = c->nextInterval = 25;
    c->runState = kRunStopped;
    c->colour = RGB(0, 128, 128);
    c->lastReportedSegment = c->lastReportedPosition = -1;
    c->atSegmentStart = true;
    c->callStack = ListCreate(sizeof(CallFrame), ScriptHeap());
    c->breakpoints = ListCreate(sizeof(int32_t) * 2, ScriptHeap());
    // A zero-size popup owned by the main window, with the script path as its title.
    c->scriptWindow = CreateWindowExA(0, kScriptClass, path, WS_POPUP, 0, 0, 0, 0, mainWindow, nullptr, instance, nullptr);
    if (!c->callStack || !c->breakpoints || !c->scriptWindow) {
        if (c->scriptWindow) DestroyWindow(c->scriptWindow);
        // g_script is not yet set here, so FreeScript leaves the global untouched.
        FreeScript(c);
        ShowErrorBox(mainWindow, MSG_SCRIPT_SETUP_FAILED, nullptr);
        return nullptr;
    }
    // Stores the context in extra slot 0, the pointer-sized slot RegisterScriptClass reserved
    // through cbWndExtra.
    SetWindowLongPtrA(c->scriptWindow, 0, reinterpret_cast<LONG_PTR>(c));
    g_script = c;
    // Cleanup on failure is only the destruction of the script window, the same step ScriptUnload
    // takes; g_script is already set at this point.
    if (!g_coreHooks.createScriptObjects(c)) {
        DestroyWindow(c->scriptWindow);
        ShowErrorBox(mainWindow, MSG_SCRIPT_SETUP_FAILED, nullptr);
        return nullptr;
    }
    g_coreHooks.layoutScriptObjects(c);
    g_coreHooks.refreshMeter();
    // The selector value is written only when the script declared that global number variable and
    // settings are loaded.
    if (GlobalNumberCount() > kNumSelector && g_settings) SetNumberVar(kNumSelector, static_cast<int32_t>(g_settings->selectorValue));
    return c;
}

// The hook's objects go first, then each call frame's locals and arguments, then the tables and
// variables; g_script is cleared only when it points at this context, so freeing any other context
// leaves it alone.
void FreeScript(ScriptContext* c)
{
    if (!c) return;
    g_coreHooks.destroyScriptObjects(c);
    if (c->callStack) {
        for (CallFrame* f = static_cast<CallFrame*>(ListFirst(c->callStack)); f;
             f = static_cast<CallFrame*>(ListNext(c->callStack))) {
            FreeLocals(&f->locals);
            FreeArguments(&f->arguments);
        }
        ListDestroy(c->callStack);
    }
    if (c->breakpoints) ListDestroy(c->breakpoints);
    FreeTables(c);
    VariablesFree();
    if (g_script == c) g_script = nullptr;
    BigFree(c);
}

// Segment, prototype and structure access.

const Statement* SegmentStatement(const CodeSegment* segment, int index)
{
    // Null for a null segment or an index outside 0 to count - 1.
    return segment && index >= 0 && index < segment->count ? &segment->statements[index] : nullptr;
}

int SegmentOperation(const CodeSegment* segment, int index)
{
    const Statement* s = SegmentStatement(segment, index);
    // -1 means there is no statement at that index.
    return s ? s->op : -1;
}

const FunctionPrototype* FindPrototype(int number)
{
    // Looks up by table position, not by the prototype's stored number.
    if (!g_script || number < 0 || number >= g_script->prototypeCount) return nullptr;
    return &g_script->prototypes[number];
}

const StructType* FindStructByNumber(int number)
{
    if (!g_script || number < 0 || number >= g_script->structCount) return nullptr;
    return &g_script->structs[number];
}

const StructType* FindStructByName(const char* name)
{
    if (!g_script) return nullptr;
    for (int i = 0; i < g_script->structCount; ++i) {
        // An exact, case-sensitive match; when names repeat, the first type with that name wins.
        if (std::strcmp(g_script->structs[i].name, name) == 0) return &g_script->structs[i];
    }
    return nullptr;
}

namespace {
// Sizes by member type: type 0 takes its declared size, types 1 and 2 take 1 and 2 bytes, types 3
// to 6 take 4; a declared size of -1 or any other type gives -1.
int32_t MemberSize(const StructMember* m)
{
    if (m->size == -1) return -1;
    switch (m->type) {
    case 0: return m->size;
    case 1: return 1;
    case 2: return 2;
    case 3: case 4: case 5: case 6: return 4;
    default: return -1;
    }
}
}  // namespace

// Members are summed with no padding, so types 1, 2 and 3 give 1 + 2 + 4 = 7; any member of
// unknown size makes the result -1.
int32_t StructSize(const StructType* type)
{
    if (!type) return -1;
    int32_t total = 0;
    for (auto* m = static_cast<StructMember*>(ListFirst(type->members)); m;
         m = static_cast<StructMember*>(ListNext(type->members))) {
        int32_t size = MemberSize(m);
        if (size < 0) return -1;
        total += size;
    }
    return total;
}

// Returns the sum of the sizes of the members before the named one, so with members of types 1, 2
// and 3 the third sits at offset 3; -1 when the name is missing or an earlier member's size is
// unknown.
int32_t StructMemberOffset(const StructType* type, const char* name)
{
    if (!type) return -1;
    int32_t offset = 0;
    for (auto* m = static_cast<StructMember*>(ListFirst(type->members)); m;
         m = static_cast<StructMember*>(ListNext(type->members))) {
        if (std::strcmp(m->name, name) == 0) return offset;
        int32_t size = MemberSize(m);
        if (size < 0) return -1;
        offset += size;
    }
    return -1;
}
