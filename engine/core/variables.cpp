// Script variables.  Tables live in global memory (they can exceed a heap
// block); string buffers and names live in the engine heap, so that every
// address a script or a library call can see lies below 4 GiB.
#include "core/variables.h"

#include <windows.h>
#include <cstring>

#include "core/heap.h"
#include "core/message_loader.h"
#include "res/resource_ids.h"
#include "core/script_heap.h"
#include "core/startup_settings.h"
#include "core/text_dbcs.h"

namespace {


// The one set of tables every lookup goes through: `strings` holds the declared strings first and
// the reserved ones last, and `locals` and `arguments` belong to the script function now running.
struct Tables {
    StringVar* strings;
    // After a failed creation this counts only the entries that got a buffer, so FreeStringTable
    // releases exactly those.
    int stringCount;       // declared + reserved
    NumberVar* numbers;
    int numberCount;
    LocalTables locals;
    ArgumentList arguments;
    ArgumentList pending;
} g_vars;

// Reads and writes through an index outside every table go here, so a bad
// index can never touch memory it does not own.
NumberVar g_badNumber;
// Its text is g_badBuffer with capacity 1, so a caller that writes through StringVarRef or
// StringVarBuffer on a bad index has room for the terminator alone.
StringVar g_badString;
char g_badBuffer[2];

// A request for 0 bytes asks for 1, so a null result means the heap failed rather than an empty
// table.
void* TableAlloc(size_t bytes) { return EngHeapAlloc(kHeapGlobalMemory, bytes ? bytes : 1); }
void TableFree(void* p)
{
    if (p) EngHeapFree(kHeapGlobalMemory, p);
}

char* BufferAlloc(size_t bytes) { return static_cast<char*>(EngHeapAlloc(ScriptHeap(), bytes)); }
void BufferFree(void* p)
{
    if (p) EngHeapFree(ScriptHeap(), p);
}

// Global numbers are 0 to numberCount-1, locals run downwards from kLocalBase (-101 local 0, -103
// local 2), and every other index, kNoVariable and -1 to -100 among them, gets the fallback,
// zeroed on each lookup so no earlier write or binding survives.
NumberVar* NumberAt(int index)
{
    if (index >= 0 && index < g_vars.numberCount) return &g_vars.numbers[index];
    if (index <= kLocalBase && kLocalBase - index < g_vars.locals.numberCount)
        return &g_vars.locals.numbers[kLocalBase - index];
    g_badNumber = NumberVar{};
    return &g_badNumber;
}

StringVar* StringAt(int index)
{
    int declared = g_vars.stringCount - kReservedStrings;
    if (index >= 0 && index < declared) return &g_vars.strings[index];
    // The reserved strings -1 to -38 count back from the end of the table: with 5 declared
    // strings, stringCount is 43, so -38 is entry 5 and -1 is entry 42; the null check keeps this
    // off before the table exists.
    if (index < 0 && index >= -kReservedStrings && g_vars.strings) return &g_vars.strings[g_vars.stringCount + index];
    if (index <= kLocalBase && kLocalBase - index < g_vars.locals.stringCount)
        return &g_vars.locals.strings[kLocalBase - index];
    g_badBuffer[0] = '\0';
    g_badString = StringVar{g_badBuffer, 1, nullptr, 0, nullptr, false};
    return &g_badString;
}

// Gives `v` an own zero-filled buffer for a text shorter than `capacity`,
// with `extra` spare bytes beyond the capacity.
bool MakeBuffer(StringVar* v, int32_t capacity, int32_t extra)
{
    // The text must stay shorter than `capacity`, so the `extra` bytes are slack beyond the
    // terminator: a capacity of 100 with extra 2 allocates 102 bytes.
    char* b = BufferAlloc(static_cast<size_t>(capacity) + extra);
    if (!b) return false;
    v->buffer = b;
    v->capacity = capacity;
    return true;
}

// Visits only the first `count` entries, which is why the creators trim the count on failure.
void FreeStringTable(StringVar* table, int count)
{
    if (!table) return;
    for (int i = 0; i < count; ++i) {
        BufferFree(table[i].buffer);
        BufferFree(table[i].name);
    }
    TableFree(table);
}

void FreeNumberTable(NumberVar* table, int count)
{
    if (!table) return;
    for (int i = 0; i < count; ++i) BufferFree(table[i].name);
    TableFree(table);
}

void ReportTooLong()
{
    const char* text = LoadMessage(MSG_STRING_TOO_LONG);
    const char* caption = LoadMessage(MSG_PRODUCT_TITLE);
    // The main window owns the box, and the startup settings add their message-box flags when they
    // are loaded; a message that fails to load shows as empty text.
    UINT extra = g_settings ? g_settings->messageBoxFlags : 0;
    MessageBoxA(g_mainWindow, text ? text : "", caption ? caption : "", MB_ICONERROR | extra);
}

// `name` need not be terminated: exactly `length` bytes are copied and a terminator added; null on
// failure leaves the variable without a name.
char* CopyName(const char* name, size_t length)
{
    char* copy = BufferAlloc(length + 1);
    if (copy) {
        std::memcpy(copy, name, length);
        copy[length] = '\0';
    }
    return copy;
}

}  // namespace

bool VariablesCreateNumbers(int numberCount)
{
    // The old table goes first and the count is zeroed before allocating, so after a failure every
    // number index falls back.
    FreeNumberTable(g_vars.numbers, g_vars.numberCount);
    g_vars.numberCount = 0;
    // At least one entry is allocated, so a script with no numbers still gets a non-null table
    // while a count of 0 keeps every index invalid.
    g_vars.numbers = static_cast<NumberVar*>(TableAlloc(sizeof(NumberVar) * (numberCount > 0 ? numberCount : 1)));
    if (!g_vars.numbers) return false;
    g_vars.numberCount = numberCount;
    return true;
}

bool VariablesCreateStrings(int stringCount, const int16_t* capacities)
{
    FreeStringTable(g_vars.strings, g_vars.stringCount);
    g_vars.stringCount = 0;
    int total = stringCount + kReservedStrings;
    g_vars.strings = static_cast<StringVar*>(TableAlloc(sizeof(StringVar) * total));
    if (!g_vars.strings) return false;
    g_vars.stringCount = total;
    for (int i = 0; i < total; ++i) {
        StringVar* v = &g_vars.strings[i];
        // Only declared entries read `capacities`; the 38 reserved strings get kStringBufferSize
        // (1024).
        int32_t declared = i < stringCount ? capacities[i] : kStringBufferSize;
        // A declared -1 becomes a growable buffer of 258; any other negative is clamped to 0.
        v->growable = declared == kGrowableDeclared;
        if (v->growable) declared = kGrowableInitial;
        if (declared < 0) declared = 0;
        if (!MakeBuffer(v, declared, 2)) {
            g_vars.stringCount = i;
            return false;
        }
    }
    return true;
}

void VariablesFree()
{
    // Locals and argument lists are freed before the globals, and the reset leaves null tables and
    // zero counts, so every index falls back until the tables are created again.
    FreeLocals(&g_vars.locals);
    FreeArguments(&g_vars.arguments);
    FreeArguments(&g_vars.pending);
    FreeStringTable(g_vars.strings, g_vars.stringCount);
    FreeNumberTable(g_vars.numbers, g_vars.numberCount);
    g_vars = Tables{};
}

// An index is valid exactly when the same mapping every access uses resolves it to something other
// than the fallback.
bool NumberIndexValid(int index) { return NumberAt(index) != &g_badNumber; }
bool StringIndexValid(int index) { return StringAt(index) != &g_badString; }
int GlobalStringCount() { return g_vars.stringCount; }
int GlobalNumberCount() { return g_vars.numberCount; }

int32_t GetNumberVar(int index)
{
    NumberVar* v = NumberAt(index);
    // A bound number (a by-reference argument, or one handed out by NumberVarRef) reads and writes
    // through `ref`.
    return v->ref ? *v->ref : v->value;
}

void SetNumberVar(int index, int32_t value)
{
    NumberVar* v = NumberAt(index);
    if (v->ref) *v->ref = value;
    else v->value = value;
}

void SetResult(int32_t value) { SetNumberVar(kNumResult, value); }

int32_t* NumberVarRef(int index)
{
    NumberVar* v = NumberAt(index);
    // The first call points the variable at its own value, so later gets and sets still reach the
    // same storage the caller holds; a bad index yields the fallback's value, cleared on the next
    // bad lookup.
    if (!v->ref) v->ref = &v->value;
    return v->ref;
}

// An operand record that is missing (a slot that holds no record) reads as
// 0 or empty: the loader never hands one out, but a slot is never
// dereferenced on trust.
int32_t FetchNumberOperand(const NumberOperand* operand)
{
    if (!operand) return 0;
    // Kind 1 is a constant stored in the record; any other kind names a number variable.
    return operand->kind == 1 ? operand->value : GetNumberVar(operand->index);
}

int32_t* NumberOperandRef(NumberOperand* operand)
{
    // A missing record still gets a writable number, so callers can store a result without
    // checking.
    if (!operand) {
        g_badNumber = NumberVar{};
        return &g_badNumber.value;
    }
    // For a constant the pointer is into the record itself, so a write lands in the statement's
    // operand.
    return operand->kind == 1 ? &operand->value : NumberVarRef(operand->index);
}

const char* StringVarText(int index)
{
    StringVar* v = StringAt(index);
    // A bound buffer wins over the variable's own one; StringVarCapacity pairs each buffer with
    // its own capacity.
    return v->refBuffer ? v->refBuffer : v->buffer;
}

int32_t StringVarCapacity(int index)
{
    StringVar* v = StringAt(index);
    return v->refBuffer ? v->refCapacity : v->capacity;
}

char* StringVarRef(int index, int32_t* capacity)
{
    StringVar* v = StringAt(index);
    // Once bound, TrySetStringVar writes in place and never reallocates, so the pointer handed out
    // here stays valid.
    if (!v->refBuffer) {
        v->refBuffer = v->buffer;
        v->refCapacity = v->capacity;
    }
    if (capacity) *capacity = v->refCapacity;
    return v->refBuffer;
}

char* StringVarBuffer(int index, int32_t* capacity)
{
    StringVar* v = StringAt(index);
    if (capacity) *capacity = v->refBuffer ? v->refCapacity : v->capacity;
    return v->refBuffer ? v->refBuffer : v->buffer;
}

void GetStringVar(int index, char* buffer, size_t size) { SafeCopy(buffer, size, StringVarText(index)); }

bool TrySetStringVar(int index, const char* text)
{
    StringVar* v = StringAt(index);
    if (v == &g_badString || !text) return false;
    size_t length = std::strlen(text);
    if (v->refBuffer) {
        // A bound buffer takes only texts strictly shorter than its capacity; memmove copes with
        // `text` lying inside the destination.
        if (length >= static_cast<size_t>(v->refCapacity)) return false;
        std::memmove(v->refBuffer, text, length + 1);
        return true;
    }
    if (length < static_cast<size_t>(v->capacity)) {
        std::memmove(v->buffer, text, length + 1);
        return true;
    }
    // Only growable variables grow, and only for texts under 1024 bytes: a 300-byte text in a
    // 258-capacity variable gets a 312-byte buffer and capacity 310, so texts up to 309 bytes then
    // fit without growing.
    if (!v->growable || length >= static_cast<size_t>(kStringBufferSize)) return false;
    char* grown = BufferAlloc(length + 12);
    if (!grown) return false;
    // The new buffer is filled before the old one is freed, so a `text` inside the old buffer is
    // still readable and a failed allocation keeps the old text.
    std::memcpy(grown, text, length + 1);
    BufferFree(v->buffer);
    v->buffer = grown;
    v->capacity = static_cast<int32_t>(length) + 10;
    return true;
}

bool SetStringVar(int index, const char* text)
{
    if (TrySetStringVar(index, text)) return true;
    // A write to an index that names no variable goes nowhere, silently.
    if (StringAt(index) != &g_badString) ReportTooLong();
    return false;
}

void FetchStringOperand(const StringOperand* operand, char* buffer, size_t size)
{
    SafeCopy(buffer, size, StringOperandText(operand));
}

const char* StringOperandText(const StringOperand* operand)
{
    // A missing record and a literal without text both read as empty.
    if (!operand) return "";
    return operand->kind == 1 ? (operand->text ? operand->text : "") : StringVarText(operand->index);
}

int32_t StringOperandSize(const StringOperand* operand)
{
    if (!operand) return 1;
    // A literal's size is its length plus the terminator; a missing record has room for the
    // terminator only.
    return operand->kind == 1 ? operand->length + 1 : StringVarCapacity(operand->index);
}

void SetStringVarName(int index, const char* name, size_t length)
{
    StringVar* v = StringAt(index);
    if (v == &g_badString) return;
    BufferFree(v->name);
    v->name = CopyName(name, length);
}

void SetNumberVarName(int index, const char* name, size_t length)
{
    NumberVar* v = NumberAt(index);
    if (v == &g_badNumber) return;
    BufferFree(v->name);
    v->name = CopyName(name, length);
}

bool LocalsCreate(int stringCount, const int16_t* capacities, int numberCount)
{
    // The current locals are freed first, so a caller that needs them takes them with TakeLocals
    // beforehand; the new tables are built aside and installed only when every buffer succeeds.
    FreeLocals(&g_vars.locals);
    LocalTables t = {};
    t.strings = static_cast<StringVar*>(TableAlloc(sizeof(StringVar) * (stringCount > 0 ? stringCount : 1)));
    t.numbers = static_cast<NumberVar*>(TableAlloc(sizeof(NumberVar) * (numberCount > 0 ? numberCount : 1)));
    if (!t.strings || !t.numbers) {
        FreeLocals(&t);
        return false;
    }
    t.stringCount = stringCount;
    t.numberCount = numberCount;
    for (int i = 0; i < stringCount; ++i) {
        StringVar* v = &t.strings[i];
        int32_t declared = capacities[i];
        v->growable = declared == kGrowableDeclared;
        if (v->growable) declared = kGrowableInitial;
        if (declared < 0) declared = 0;
        // Locals get 10 more than declared: a declared 50 gives capacity 60 in a 62-byte buffer,
        // and a growable local starts at 268.
        if (!MakeBuffer(v, declared + 10, 2)) {
            t.stringCount = i;
            FreeLocals(&t);
            return false;
        }
    }
    g_vars.locals = t;
    return true;
}

LocalTables TakeLocals()
{
    // Ownership passes to the caller and empty tables stay behind, so a nested LocalsCreate cannot
    // free them; RestoreLocals later frees the callee's tables and reinstates these.
    LocalTables t = g_vars.locals;
    g_vars.locals = LocalTables{};
    return t;
}

void RestoreLocals(const LocalTables& saved)
{
    FreeLocals(&g_vars.locals);
    g_vars.locals = saved;
}

void FreeLocals(LocalTables* t)
{
    FreeStringTable(t->strings, t->stringCount);
    FreeNumberTable(t->numbers, t->numberCount);
    *t = LocalTables{};
}

ArgumentList TakeArguments()
{
    ArgumentList a = g_vars.arguments;
    g_vars.arguments = ArgumentList{};
    return a;
}

void SetPendingArguments(const ArgumentList& list)
{
    // The list passed in becomes the current one and the engine now owns it; the previous list is
    // freed.
    FreeArguments(&g_vars.arguments);
    g_vars.arguments = list;
}

void RestoreArguments(const ArgumentList& saved)
{
    FreeArguments(&g_vars.arguments);
    g_vars.arguments = saved;
}

void FreeArguments(ArgumentList* list)
{
    // Items are freed from the script heap, so every list must be allocated there.
    if (list->items) EngHeapFree(ScriptHeap(), list->items);
    *list = ArgumentList{};
}

bool BindArguments()
{
    // Numbers and strings are counted separately: arguments (string, number, string) bind to local
    // string 0, local number 0 and local string 1.
    int numbers = 0, strings = 0;
    for (int i = 0; i < g_vars.arguments.count; ++i) {
        CallArgument& a = g_vars.arguments.items[i];
        // Kinds 3 and 5 are numbers; every other kind binds as a string.
        if (a.kind == 3 || a.kind == 5) {
            if (numbers >= g_vars.locals.numberCount) return false;
            NumberVar& v = g_vars.locals.numbers[numbers++];
            // A by-reference number aliases the caller's storage; a by-value number copies its
            // value.
            if (a.kind == 3) v.ref = static_cast<int32_t*>(a.storage);
            else v.value = a.value;
        } else {
            if (strings >= g_vars.locals.stringCount) return false;
            StringVar& v = g_vars.locals.strings[strings++];
            if (a.kind == 2) {
                // A by-reference string writes straight into the caller's buffer, limited to its
                // capacity.
                v.refBuffer = static_cast<char*>(a.storage);
                v.refCapacity = a.size;
            } else {
                char* b = BufferAlloc(static_cast<size_t>(a.size) + 12);
                if (!b) return false;
                const char* src = static_cast<const char*>(a.storage);
                size_t n = std::strlen(src);
                // The copy keeps at most size - 1 bytes: a 10-byte text with size 6 copies 5; the
                // local then takes the argument's size as its capacity and cannot grow.
                if (n >= static_cast<size_t>(a.size)) n = a.size > 0 ? a.size - 1 : 0;
                std::memcpy(b, src, n);
                BufferFree(v.buffer);
                v.buffer = b;
                v.capacity = a.size;
                v.growable = false;
            }
        }
    }
    // A false return partway leaves the earlier arguments already bound.
    return true;
}
