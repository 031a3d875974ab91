// The loaded script: code segments of parsed statements, structure types,
// function prototypes, and the running state the executor works on.
#pragma once
#include <windows.h>
#include <cstdint>
#include <cstring>

#include "core/engine_list.h"
#include "core/variables.h"
#include "formats/op_numbers.h"

// Operation numbers by name (op::AskOptions), from the shared table.
namespace op = kvfmt::op;

// Object numbers of the user-interface objects every script has.
enum UiObject {
    kObjHelpBox = 1,
    kObjExitBox = 2,
    kObjPauseBox = 3,
    kObjStatusWindow = 4,
    kObjTextWindow = 5,
    kObjMeterWindow = 11,
    kObjMainWindow = 12,
    kObjStatusWindowAlias = 22,
};

enum RunState : uint16_t { kRunRunning = 1, kRunStopped = 2, kRunEnded = 3, kRunSegmentEnd = 4 };

// A statement: its operation, its operand forms (the high nibble of each
// type byte) and its slots, packed in operand order: 4 bytes for operand
// records and variable indices, 2 bytes for raw values and small immediates.
// A 4-byte slot of a number or string operand holds the 32-bit address of
// its record (script data lies below 4 GiB).
struct Statement {
    uint16_t op;
    uint8_t operandCount;
    uint8_t* forms;
    uint8_t* slots;
    uint16_t slotBytes;
};

// The local declarations of a function entry (operation 182).
struct NameEntry {
    int16_t index;
    char* name;
};

struct FunctionEntryDecl {
    uint16_t stringCount;
    int16_t* capacities;
    uint16_t numberCount;
    uint16_t stringNameCount;
    NameEntry* stringNames;
    uint16_t numberNameCount;
    NameEntry* numberNames;
};

struct CodeSegment {
    uint16_t position;
    uint16_t count;
    Statement* statements;
};

struct StructMember {
    char name[66];
    uint16_t type;
    int32_t size;
};

struct StructType {
    char name[68];
    uint16_t number;
    EngineList* members;  // of StructMember records
};

struct PrototypeParameter {
    uint16_t kind, type;
};

struct FunctionPrototype {
    uint16_t number, kind, returnType;
    char library[33];
    char function[33];
    uint16_t parameterCount;
    PrototypeParameter* parameters;
};

struct CallFrame {
    uint16_t segment, position;
    bool atSegmentStart;
    uint16_t runState;
    ArgumentList arguments;
    LocalTables locals;
};

struct ScriptContext {
    HWND scriptWindow;
    HWND mainWindow;
    HINSTANCE instance;
    bool statementRunning;
    bool keepRunning;
    bool atSegmentStart;
    uint32_t baseInterval;
    uint32_t nextInterval;
    uint16_t runState;
    COLORREF colour;
    EngineList* callStack;      // of CallFrame records
    EngineList* breakpoints;
    int32_t lastReportedSegment, lastReportedPosition;
    uint16_t currentSegment;
    uint16_t segmentCount;
    CodeSegment* segments;
    StructType* structs;
    int structCount;
    FunctionPrototype* prototypes;
    int prototypeCount;
    uint32_t statementCount;    // statements executed so far
};

// The running script's context (null when none is loaded).
extern ScriptContext* g_script;

// Slot helpers for built-in handlers: a cursor over a statement's slots.
struct SlotReader {
    const uint8_t* p;
    NumberOperand* Number()
    {
        uint32_t a;
        memcpy(&a, p, 4);
        p += 4;
        return reinterpret_cast<NumberOperand*>(static_cast<uintptr_t>(a));
    }
    StringOperand* String()
    {
        uint32_t a;
        memcpy(&a, p, 4);
        p += 4;
        return reinterpret_cast<StringOperand*>(static_cast<uintptr_t>(a));
    }
    int VarIndex()
    {
        int32_t v;
        memcpy(&v, p, 4);
        p += 4;
        return v;
    }
    uint16_t Raw()
    {
        uint16_t v;
        memcpy(&v, p, 2);
        p += 2;
        return v;
    }
    void Skip4() { p += 4; }
};

// Segment access.
const Statement* SegmentStatement(const CodeSegment* segment, int index);
int SegmentOperation(const CodeSegment* segment, int index);  // -1 out of range
const FunctionPrototype* FindPrototype(int number);
const StructType* FindStructByName(const char* name);
const StructType* FindStructByNumber(int number);
// The size of a structure type, -1 when undefined.
int32_t StructSize(const StructType* type);
// The offset of member `name`, -1 when absent or undefined.
int32_t StructMemberOffset(const StructType* type, const char* name);
