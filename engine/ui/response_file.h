// The response-file layer: recording a user's answers to a response file,
// playing them back without dialogs, and the result file of a silent run.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct ScriptContext;
struct EngineList;

// Result codes of the layer (written as ResultCode and returned to callers).
enum ResponseCode : int {
    kRespOk = 0,
    kRespGeneral = -1,
    kRespWrongMode = -2,
    kRespMissing = -3,
    kRespNoMemory = -4,
    kRespNoFile = -5,
    kRespNotWritable = -6,
    kRespInvalidFile = -8,
    kRespWrongType = -9,
    kRespBadKind = -10,
    kRespReported = -11,
    kRespOutOfOrder = -12,
    kRespFolderFailed = -51,
    kRespRestartDenied = -52,
    kRespRestartChoice = -53,
};

// Value kinds.
enum ResponseKind : int { kRespText = 1, kRespNumber = 2, kRespList = 3, kRespComponents = 4 };

enum ResponseMode : int { kRespModeNormal = 0, kRespModeRecord = 1, kRespModeSilent = 2 };

// Switch bits given to ResponseFileOpen.
constexpr unsigned kRespSwitchRecord = 1;
constexpr unsigned kRespSwitchSilent = 2;

// Buffers for values read hold at least this many bytes (a value is at most 511).
constexpr size_t kRespValueSize = 512;
// Bounds of a file path and of a dialog section name (with terminators).
constexpr size_t kRespPathSize = 261;
constexpr size_t kRespSectionSize = 201;
// The longest list the layer reads or writes.
constexpr int kRespMaxListCount = 10000;

// A value handed to ResponseFileWrite / ResponseFileRead.  Kind 1 uses
// `text` (writing) or `buffer`/`bufferSize` (reading); kind 2 `number`;
// kind 3 `list` (a list of texts, element size 0, or of numbers, element
// size 4); kind 4 `text`, the parent component ("" for the top level).
struct ResponseValue {
    const char* text;
    char* buffer;
    size_t bufferSize;
    int32_t number;
    EngineList* list;
};

// Opens the layer once at startup.  `responsePath` and `resultPath` may be
// empty (defaults apply).  0, or -4, -5, -6, -8.  A silent-mode failure has
// written its code to the result file and posted the quit message.
int ResponseFileOpen(const char* responsePath, const char* resultPath, unsigned switches);
// Binds the running script, so a playback failure can stop it.
int ResponseFileBind(ScriptContext* context);
// Record mode: writes one value.  0 or a negative code (after the error box).
int ResponseFileWrite(const char* section, const char* key, int kind, const ResponseValue* value);
// Silent mode: reads one value.  0, -2, -12, or -11 after a reported failure.
int ResponseFileRead(const char* section, const char* key, int kind, ResponseValue* value);
// Silent mode: reports a failure (result file, status text) and stops the run.
int ResponseFileFail(const char* section, const char* key, int kind, int code);
// Writes section "Application" from the product information; true when written.
bool ResponseFileApplication();
// Silent mode: writes ResultCode 0 unless a code has been written already.
int ResponseFileFinish();
// Frees the layer's state (after ResponseFileFinish).
void ResponseFileClose();

ResponseMode ResponseFileMode();
const char* ResponseFilePath();
const char* ResultFilePath();
// The message id of a result code; 0 when it has none.
unsigned ResponseCodeMessage(int code);

// ---- Per-dialog recording and playback ------------------------------------

// One value a dialog records and plays back: its key, kind and storage
// (kind 1: `text` of `textSize` bytes; kind 2: `number`; kind 3: `list`;
// kind 4: `text` names the parent component).
struct ResponseKey {
    const char* key;
    int kind;
    char* text;
    size_t textSize;
    int32_t* number;
    EngineList* list;
};

// Forms the section of the next instance of dialog kind `name`
// ("<name>-<n>") and advances that kind's counter; false when the name does
// not fit or the table of kinds is full.
bool ResponseDialogSection(const char* name, char* section, size_t sectionSize);
// Records (record mode) or plays back (silent mode) the keys of one instance
// of dialog kind `name`, in table order.  0 when every key went through;
// else the first negative code (-2 in normal mode, and no counter moves).
int ResponseDialogExchange(const char* name, const ResponseKey* keys, int count);
// Resets every dialog kind's counter to 0 (a new run).
void ResponseDialogReset();

// ---- Component selection --------------------------------------------------

// What the component module offers the layer for kind-4 values.  `media` is
// the component media name (string variable 22); `parent` "" is the top level.
struct ResponseComponentOps {
    // Appends the names of the direct children of `parent` to a list of texts.
    bool (*children)(const char* media, const char* parent, EngineList* names);
    bool (*isSelected)(const char* media, const char* component);
    bool (*hasChildren)(const char* media, const char* component);
    bool (*select)(const char* media, const char* component, bool selected);
};
// Binds the component module (null unbinds).  Without it kind 4 fails with -1.
void ResponseFileBindComponents(const ResponseComponentOps* ops);
