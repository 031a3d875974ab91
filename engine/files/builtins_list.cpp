// List built-ins: a script knows a list by the number ListNew gave it.  Every
// handler first asks the core's table of live lists whether that number is a
// list of the kind it works on, so a number that never was a list, or names a
// freed one, is refused with -1 and nothing is read at it.
//
// Results: 0 done; 1 nothing to deliver (empty list, end of list, not found);
// -1 not a live list of the expected kind, or failure.
#include <windows.h>
#include <cstring>

#include "files/builtins_list.h"

#include "core/builtin_handler.h"
#include "core/engine_list.h"
#include "core/script_context.h"
#include "core/variables.h"
#include "files/buffered_file.h"
#include "files/path_string.h"

namespace {

// Element sizes of the lists a script makes: a number list holds 32-bit
// records, the same shape the component and response-file built-ins take.
constexpr int kStringKind = 0;
constexpr int kNumberKind = 4;

// ListStringInsert / ListNumberInsert positions.
constexpr int32_t kInsertAfter = 0;
constexpr int32_t kInsertBefore = 1;

// ListCursorMove positions.
constexpr int32_t kMoveFirst = -401;
constexpr int32_t kMoveLast = -301;
constexpr int32_t kMovePrevious = -201;
constexpr int32_t kMoveNext = -101;

// The longest line ListLinesLoad reads in one piece; a longer line is split.
constexpr size_t kLinePiece = 1023;
constexpr char kEndOfFile = 26;

int32_t Num(SlotReader& r) { return FetchNumberOperand(r.Number()); }

EngineList* StringList(SlotReader& r) { return ListFromScriptHandle(Num(r), kStringKind); }
EngineList* NumberList(SlotReader& r) { return ListFromScriptHandle(Num(r), kNumberKind); }

// Inserts `element` after the cursor (kInsertAfter) or before it
// (kInsertBefore: at the front when the list is empty or the cursor is on
// the first element).  Any other position leaves the result register alone.
BuiltinResult InsertAt(EngineList* list, const void* element, int32_t position)
{
    if (list == nullptr)
        return Result(-1);
    bool done;
    if (position == kInsertAfter) {
        done = ListInsertAfter(list, element);
    } else if (position == kInsertBefore) {
        if (ListCount(list) == 0 || ListIsFirst(list))
            done = ListInsertFront(list, element);
        else
            done = ListPrevious(list) != nullptr && ListInsertAfter(list, element);
    } else {
        return Unchanged();
    }
    return Result(done ? 0 : -1);
}

// ---- string lists -----------------------------------------------------------

// Makes a list: -1 numbers, 0 strings, a positive kind records of that size.
BuiltinResult OpListNew(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    int32_t kind = Num(r);
    if (kind < -1)
        return Result(-1);
    EngineList* list = ListCreate(kind == -1 ? kNumberKind : kind);
    return Result(list != nullptr ? ListScriptHandle(list) : -1);
}

// Destroys any live list and clears the variable that held it.
BuiltinResult OpListFree(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    int index = r.VarIndex();
    EngineList* list = ListFromScriptHandle(GetNumberVar(index), kListAnyKind);
    if (list == nullptr)
        return Result(-1);
    ListDestroy(list);
    SetNumberVar(index, 0);
    return Result(0);
}

// Inserts a text after or before the current element.
BuiltinResult OpListStringInsert(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    EngineList* list = StringList(r);
    char text[kStringBufferSize];
    FetchStringOperand(r.String(), text, sizeof text);
    int32_t position = Num(r);
    return InsertAt(list, text, position);
}

// Deletes the current element.
BuiltinResult OpListStringRemove(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    EngineList* list = StringList(r);
    if (list == nullptr)
        return Result(-1);
    return Result(ListRemove(list) ? 0 : 1);
}

// From the current element on, the first text equal to the operand (case
// counts) becomes current.
BuiltinResult OpListStringSeek(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    EngineList* list = StringList(r);
    char text[kStringBufferSize];
    FetchStringOperand(r.String(), text, sizeof text);
    if (list == nullptr)
        return Result(-1);
    ListNode* saved = list->cursor;
    for (ListNode* node = list->cursor; node != nullptr; node = node->next) {
        if (std::strcmp(static_cast<const char*>(node->element), text) == 0) {
            list->cursor = node;
            return Result(0);
        }
    }
    list->cursor = saved;
    return Result(1);
}

// Delivers a string element into the variable.
BuiltinResult DeliverString(int index, const void* element)
{
    if (element == nullptr)
        return Result(1);
    SetStringVar(index, static_cast<const char*>(element));
    return Result(0);
}

// The navigation operations (first, next, current) of both list kinds: the
// list's cursor moves and the element it reaches goes to the variable; 1
// when there is none (an empty list, or the end).
template <EngineList* (*Find)(SlotReader&), void* (*Move)(EngineList*), BuiltinResult (*Deliver)(int, const void*)>
BuiltinResult OpListStep(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    EngineList* list = Find(r);
    int index = r.VarIndex();
    return list != nullptr ? Deliver(index, Move(list)) : Result(-1);
}

// Replaces the current element's text; 1 when the list is empty.
BuiltinResult OpListStringReplace(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    EngineList* list = StringList(r);
    char text[kStringBufferSize];
    FetchStringOperand(r.String(), text, sizeof text);
    if (list == nullptr)
        return Result(-1);
    if (ListCurrent(list) == nullptr)
        return Result(1);
    return Result(ListReplace(list, text) ? 0 : -1);
}

// ---- number lists -----------------------------------------------------------

BuiltinResult OpListNumberInsert(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    EngineList* list = NumberList(r);
    int32_t value = Num(r);
    int32_t position = Num(r);
    return InsertAt(list, &value, position);
}

BuiltinResult OpListNumberRemove(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    EngineList* list = NumberList(r);
    if (list == nullptr)
        return Result(-1);
    return Result(ListRemove(list) ? 0 : 1);
}

int32_t NumberOf(const void* element)
{
    int32_t value;
    std::memcpy(&value, element, sizeof value);
    return value;
}

// From the current element on, the first equal number becomes current.
BuiltinResult OpListNumberSeek(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    EngineList* list = NumberList(r);
    int32_t value = Num(r);
    if (list == nullptr)
        return Result(-1);
    for (ListNode* node = list->cursor; node != nullptr; node = node->next) {
        if (NumberOf(node->element) == value) {
            list->cursor = node;
            return Result(0);
        }
    }
    return Result(1);
}

BuiltinResult DeliverNumber(int index, const void* element)
{
    if (element == nullptr)
        return Result(1);
    SetNumberVar(index, NumberOf(element));
    return Result(0);
}

BuiltinResult OpListNumberReplace(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    EngineList* list = NumberList(r);
    int32_t value = Num(r);
    if (list == nullptr)
        return Result(-1);
    if (ListCurrent(list) == nullptr)
        return Result(1);
    return Result(ListReplace(list, &value) ? 0 : -1);
}

// ---- any list -----------------------------------------------------------------

// The element count (16 bits) of any live list.
BuiltinResult OpListSize(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    EngineList* list = ListFromScriptHandle(Num(r), kListAnyKind);
    return Result(list != nullptr ? static_cast<uint16_t>(ListCount(list)) : -1);
}

// Moves the current position: first, last, previous, next or an index.
BuiltinResult OpListCursorMove(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    EngineList* list = ListFromScriptHandle(Num(r), kListAnyKind);
    int32_t position = Num(r);
    if (list == nullptr)
        return Result(-1);
    if (ListCount(list) == 0)
        return Result(1);
    switch (position) {
    case kMoveFirst: ListFirst(list); return Result(0);
    case kMoveLast: ListLast(list); return Result(0);
    case kMovePrevious: return Result(ListPrevious(list) != nullptr ? 0 : 1);
    case kMoveNext: return Result(ListNext(list) != nullptr ? 0 : 1);
    default: break;
    }
    if (position < 0 || position >= ListCount(list))
        return Result(-1);
    ListAt(list, position);
    return Result(0);
}

// ---- line files ---------------------------------------------------------------

// Writes every element, from the first, followed by CR LF, to a file made
// anew; a failed write or close deletes the file.  The path must name its
// place fully: nothing is written relative to the current directory.
BuiltinResult OpListLinesSave(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    EngineList* list = StringList(r);
    char path[kStringBufferSize];
    FetchStringOperand(r.String(), path, sizeof path);
    if (list == nullptr || !PathIsFullyQualified(path) || std::strlen(path) >= MAX_PATH)
        return Result(-1);
    FileHandle file = BufOpen(path, kFileModeRecreate);
    if (file == kNoFile)
        return Result(-1);
    bool ok = true;
    for (ListNode* node = list->first; node != nullptr && ok; node = node->next) {
        const char* text = static_cast<const char*>(node->element);
        uint32_t length = static_cast<uint32_t>(std::strlen(text));
        ok = (length == 0 || BufWrite(file, text, length) == static_cast<int32_t>(length)) &&
             BufWrite(file, "\r\n", 2) == 2;
    }
    if (BufClose(file) != 0)
        ok = false;
    if (!ok) {
        BufDelete(path);
        return Result(-1);
    }
    return Result(0);
}

// Reads a file's lines, each added after the current element so they keep
// their order.  A line ends at CR LF, CR or LF; a line longer than 1023
// bytes is split; byte 26 ends a line's text, and a line that starts with it
// ends the reading.
BuiltinResult OpListLinesLoad(const Statement& statement, ScriptContext*)
{
    SlotReader r{statement.slots};
    EngineList* list = StringList(r);
    char path[kStringBufferSize];
    FetchStringOperand(r.String(), path, sizeof path);
    if (list == nullptr || path[0] == '\0')
        return Result(-1);
    FileHandle file = BufOpen(path, kFileModeRead);
    if (file == kNoFile)
        return Result(-1);
    char line[kLinePiece + 1];
    bool ok = true;
    bool more = true;
    int pending = -1;  // a byte read ahead that belongs to the next line
    while (more && ok) {
        size_t length = 0;
        bool anything = false;  // a byte of this line was read
        while (length < kLinePiece) {
            int c;
            if (pending >= 0) {
                c = pending;
                pending = -1;
            } else {
                unsigned char byte;
                if (BufRead(file, &byte, 1) != 1) {
                    more = false;
                    break;
                }
                c = byte;
            }
            anything = true;
            if (c == '\r' || c == '\n') {
                if (c == '\r') {
                    unsigned char next;
                    if (BufRead(file, &next, 1) == 1 && next != '\n')
                        pending = next;
                }
                break;
            }
            line[length++] = static_cast<char>(c);
        }
        if (!anything)
            break;
        if (length > 0 && line[0] == kEndOfFile)
            break;
        line[length] = '\0';
        char* eof = static_cast<char*>(std::memchr(line, kEndOfFile, length));
        if (eof != nullptr)
            *eof = '\0';
        ok = ListInsertAfter(list, line);
    }
    BufClose(file);
    return Result(ok ? 0 : -1);
}

// Loading a list from a library's text resource is not offered.
BuiltinResult OpListResourceLoad(const Statement&, ScriptContext*)
{
    return Result(-1);
}

const BuiltinEntry kListBuiltins[] = {
    {op::ListNew, OpListNew},
    {op::ListFree, OpListFree},
    {op::ListStringInsert, OpListStringInsert},
    {op::ListStringSeek, OpListStringSeek},
    {op::ListNumberInsert, OpListNumberInsert},
    {op::ListStringFirst, OpListStep<StringList, ListFirst, DeliverString>},
    {op::ListStringNext, OpListStep<StringList, ListNext, DeliverString>},
    {op::ListNumberFirst, OpListStep<NumberList, ListFirst, DeliverNumber>},
    {op::ListNumberNext, OpListStep<NumberList, ListNext, DeliverNumber>},
    {op::ListStringRemove, OpListStringRemove},
    {op::ListStringReplace, OpListStringReplace},
    {op::ListNumberReplace, OpListNumberReplace},
    {op::ListStringCurrent, OpListStep<StringList, ListCurrent, DeliverString>},
    {op::ListNumberCurrent, OpListStep<NumberList, ListCurrent, DeliverNumber>},
    {op::ListNumberRemove, OpListNumberRemove},
    {op::ListNumberSeek, OpListNumberSeek},
    {op::ListSize, OpListSize},
    {op::ListLinesSave, OpListLinesSave},
    {op::ListLinesLoad, OpListLinesLoad},
    {op::ListResourceLoad, OpListResourceLoad},
    {op::ListCursorMove, OpListCursorMove},
};

}  // namespace

void RegisterListBuiltins()
{
    DispatchRegister(kListBuiltins);
}
