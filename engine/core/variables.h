// Script variables: the global, reserved and local tables of strings and
// numbers, by-reference binding, and the operand fetchers every built-in
// uses.  Number variable 0 is the result register.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kReservedStrings = 38;
constexpr int kLocalBase = -101;        // -101 is local 0, -102 local 1, ...
constexpr int kGrowableDeclared = -1;   // a declared capacity of -1: growable
constexpr int kGrowableInitial = 258;
constexpr int kStringBufferSize = 1024; // the buffers built-ins read strings into
// The index the loader gives an omitted reference operand (a placeholder
// where a variable is written): it names no variable, so a read gives 0 or
// empty and a write goes nowhere.
constexpr int32_t kNoVariable = -0x40000000;

struct NumberVar {
    int32_t value;
    int32_t* ref;         // the storage this variable stands for, or null
    char* name;
};

struct StringVar {
    char* buffer;         // own buffer (capacity + 2 bytes, or + 12 for grown/local)
    int32_t capacity;     // a text must be shorter than this
    char* refBuffer;      // the buffer this variable stands for, or null
    int32_t refCapacity;
    char* name;
    bool growable;
};

// A number operand record: a constant (kind 1) or a number variable.
struct NumberOperand {
    uint16_t kind;
    int16_t index;
    int32_t value;
};

// A string operand record: a literal (kind 1, text owned by the statement)
// or a string variable.
struct StringOperand {
    uint16_t kind;
    int16_t index;
    char* text;
    uint16_t length;
};

// One argument of a pending script-function call.
struct CallArgument {
    uint16_t kind;        // parameter kind: 2 string ref, 3 number ref, 4 string, 5 number
    uint16_t type;        // native parameter type
    void* storage;        // the buffer or number storage the argument stands for
    int32_t size;         // strings: capacity of the buffer, or literal length + 1
    int32_t value;        // numbers by value
};

struct LocalTables {
    StringVar* strings;
    int stringCount;
    NumberVar* numbers;
    int numberCount;
};

struct ArgumentList {
    CallArgument* items;
    int count;
};

// Creates the global string table: `stringCount` declared strings with their
// capacities (-1 growable) plus the 38 reserved ones.  False when memory runs out.
bool VariablesCreateStrings(int stringCount, const int16_t* capacities);
// Creates the global number table (all 0).
bool VariablesCreateNumbers(int numberCount);
// Frees every table (globals, current locals and argument list).
void VariablesFree();
// Whether an index names a variable of the current tables (used to refuse
// scripts and calls that name variables outside them).
bool NumberIndexValid(int index);
bool StringIndexValid(int index);
int GlobalStringCount();   // declared + reserved
int GlobalNumberCount();

int32_t GetNumberVar(int index);
void SetNumberVar(int index, int32_t value);
void SetResult(int32_t value);
int32_t* NumberVarRef(int index);
int32_t FetchNumberOperand(const NumberOperand* operand);
int32_t* NumberOperandRef(NumberOperand* operand);

// Copies the variable's text into `buffer` (of `size` bytes, always terminated).
void GetStringVar(int index, char* buffer, size_t size);
// Stores `text`; a text that does not fit is refused with message 11351 and
// the variable keeps its old text.  True when stored.
bool SetStringVar(int index, const char* text);
// As SetStringVar without the message box (for callers that report themselves).
bool TrySetStringVar(int index, const char* text);
const char* StringVarText(int index);
int32_t StringVarCapacity(int index);
char* StringVarRef(int index, int32_t* capacity);
// The buffer the variable currently uses and its capacity, for built-ins that
// fill it with raw bytes (such as a zero-separated list of names); unlike
// StringVarRef it does not bind the variable to that buffer.
char* StringVarBuffer(int index, int32_t* capacity);
void FetchStringOperand(const StringOperand* operand, char* buffer, size_t size);
const char* StringOperandText(const StringOperand* operand);
int32_t StringOperandSize(const StringOperand* operand);

void SetStringVarName(int index, const char* name, size_t length);
void SetNumberVarName(int index, const char* name, size_t length);

// Local tables of script functions.  A call saves the caller's tables and
// pending arguments (TakeLocals) and restores them on return (RestoreLocals).
bool LocalsCreate(int stringCount, const int16_t* capacities, int numberCount);
LocalTables TakeLocals();
void RestoreLocals(const LocalTables& saved);
void FreeLocals(LocalTables* tables);
ArgumentList TakeArguments();
void SetPendingArguments(const ArgumentList& list);
void RestoreArguments(const ArgumentList& saved);
void FreeArguments(ArgumentList* list);
// Binds the pending arguments to the current locals (numbers and strings
// counted separately, in argument order).  False when an argument has no
// local to bind to.
bool BindArguments();
// Predefined numbers.
enum PredefinedNumber { kNumResult = 0, kNumCommandId = 1, kNumRestartNeeded = 3, kNumRunMode = 4, kNumLogHandle = 5, kNumSelector = 6 };
