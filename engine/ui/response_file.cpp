// The response-file layer: the response file of a recording, its playback
// in dialog order, and the result file of a silent run.  Both files are
// initialization files read and written through the profile functions, so
// every value read is bounded by the buffer it is read into.
#include "ui/response_file.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "config/app_info.h"
#include "formats/response_values.h"
#include "config/status_mif.h"
#include "core/engine_list.h"
#include "core/executor.h"
#include "core/message_loader.h"
#include "res/resource_ids.h"
#include "core/safe_format.h"
#include "core/script_context.h"
#include "core/startup_settings.h"
#include "core/text_dbcs.h"
#include "core/variables.h"

// Compile-time check that the shared names equal the value reader's codes, since the reader's
// results are passed back to callers unchanged.
static_assert(kRespOk == kvfmt::kResponseOk && kRespGeneral == kvfmt::kResponseGeneral &&
              kRespMissing == kvfmt::kResponseMissing && kRespInvalidFile == kvfmt::kResponseInvalidFile &&
              kRespWrongType == kvfmt::kResponseWrongType && kRespValueSize == kvfmt::kResponseValueSize &&
              kRespMaxListCount == kvfmt::kResponseMaxListCount,
              "the response-file codes and sizes agree with the value reader's");

namespace {

constexpr const char* kHeaderSection = kvfmt::kResponseHeaderSection;
// Written as the Version key of the header section in both the response file and the result file.
constexpr char kHeaderVersion[] = "v5.00.000";
constexpr const char* kOrderSection = kvfmt::kResponseOrderSection;
constexpr char kResultSection[] = "ResponseResult";
constexpr char kDefaultResponse[] = "setup.kvs";
constexpr char kDefaultResult[] = "setup.log";
constexpr size_t kKeySize = kvfmt::kResponseKeySize;  // a key with its list suffix
// Capacity of the per-name counter table used by ResponseDialogSection; a name beyond it is
// refused.
constexpr int kMaxDialogKinds = 128;
constexpr int kComponentDepth = 32;      // deeper component trees are refused (loops)
// Index of the string variable whose value is passed as the media to every component operation;
// empty when that index is not valid.
constexpr int kComponentMediaVar = 22;

// One run's state, cleared by ResponseFileOpen: the two absolute paths, the mode, the order cursor
// (currentDialog, dialogCounter, dialogTotal), the context aborted on failure, and whether a
// result code has been written. When recording, dialogCounter counts the sections entered in the
// order.
struct ResponseState {
    char responsePath[kRespPathSize];
    char resultPath[kRespPathSize];
    ResponseMode mode;
    char currentDialog[kRespSectionSize];
    int dialogCounter;
    int dialogTotal;
    unsigned switches;
    ScriptContext* context;
    EngineList* dialogNames;
    bool resultWritten;
};

ResponseState g_state;

// A counter per dialog name, so each exchange of the same name gets the next numbered section.
struct DialogKind {
    char name[kRespSectionSize];
    int counter;
};
DialogKind g_kinds[kMaxDialogKinds];
int g_kindCount = 0;

// Set by ResponseFileBindComponents. While it is null, every components read or write fails with
// the general code.
const ResponseComponentOps* g_components = nullptr;

bool FileExists(const char* path)
{
    DWORD a = GetFileAttributesA(path);
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// `path` made absolute into `out`, so the profile functions never fall back
// to the Windows directory for a bare name; false when it does not fit.
bool FullPath(const char* path, char* out)
{
    char full[MAX_PATH * 2];
    DWORD n = GetFullPathNameA(path, sizeof full, full, nullptr);
    // Fails when the call fails, when n reports a larger size is needed, or when the result is too
    // long for a response path.
    if (n == 0 || n >= sizeof full || std::strlen(full) >= kRespPathSize) return false;
    SafeCopy(out, kRespPathSize, full);
    return true;
}

// `directory of dirOf` + `name` into `out` (exactly one separator).
bool BesideOf(const char* dirOf, const char* name, char* out)
{
    char dir[kRespPathSize];
    SafeCopy(dir, sizeof dir, dirOf);
    // Everything up to and including the last backslash is kept, and a path without one yields the
    // bare name; for example, C:\a\setup.kvs with setup.log gives C:\a\setup.log.
    char* cut = std::strrchr(dir, '\\');
    if (cut) cut[1] = '\0';
    else dir[0] = '\0';
    if (std::strlen(dir) + std::strlen(name) >= kRespPathSize) return false;
    SafeAppend(dir, sizeof dir, name);
    SafeCopy(out, kRespPathSize, dir);
    return true;
}

// `directory` (with or without its trailing backslash) + `name`.
bool Join(const char* directory, const char* name, char* out)
{
    char p[kRespPathSize * 2];
    SafeCopy(p, sizeof p, directory);
    size_t n = std::strlen(p);
    // An empty directory adds no separator and gives the bare name, which the following FullPath
    // call then resolves against the current directory.
    if (n && p[n - 1] != '\\') SafeAppend(p, sizeof p, "\\");
    SafeAppend(p, sizeof p, name);
    if (std::strlen(p) >= kRespPathSize) return false;
    SafeCopy(out, kRespPathSize, p);
    return true;
}

bool WriteNumberKey(const char* path, const char* section, const char* key, long value)
{
    char text[24];
    std::snprintf(text, sizeof text, "%ld", value);
    return WritePrivateProfileStringA(section, key, text, path) != FALSE;
}

bool WriteHeader(const char* path, const char* fileKind)
{
    bool ok = WritePrivateProfileStringA(kHeaderSection, "Version", kHeaderVersion, path) &&
              WritePrivateProfileStringA(kHeaderSection, "File", fileKind, path);
    // Flushes the profile cache so the file exists on disk at once (the flush
    // itself reports no useful result).
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, path);
    return ok;
}

// Writes the result code once: the first code of a run is never replaced.
void WriteResultCode(int code)
{
    // ErrorBox also sets resultWritten, and it is set even when there is no result path, so after
    // any of these, later codes are dropped.
    if (g_state.resultWritten) return;
    if (g_state.resultPath[0]) {
        WriteNumberKey(g_state.resultPath, kResultSection, "ResultCode", code);
        WritePrivateProfileStringA(nullptr, nullptr, nullptr, g_state.resultPath);
    }
    g_state.resultWritten = true;
}

// A failure while opening writes the code and ends the message loop, so the run stops before any
// dialog is shown.
int OpenFailure(int code)
{
    WriteResultCode(code);
    PostQuitMessage(0);
    return code;
}

// The response-file error box: a warning beep, then message `id` formatted
// with the response file path.
void ErrorBox(unsigned id)
{
    const char* caption = LoadMessage(MSG_PRODUCT_TITLE);
    const char* format = LoadMessage(id);
    char text[1024];
    FormatWithString(text, sizeof text, format ? format : "The response file %s cannot be used.",
                     g_state.responsePath);
    MessageBeep(MB_ICONHAND);
    MessageBoxA(g_mainWindow, text, caption ? caption : "Setup", MB_OK | MB_ICONHAND);
    // Marks the result as written, so any later WriteResultCode call does nothing.
    g_state.resultWritten = true;
}

bool ListKey(char* out, const char* key, const char* suffix)
{
    int n = std::snprintf(out, kKeySize, "%s%s", key, suffix);
    // Returns false on truncation, so a shortened key is never written.
    return n > 0 && static_cast<size_t>(n) < kKeySize;
}

int WriteList(const char* section, const char* key, EngineList* list)
{
    // A list that ListIsValid accepts with 0 is written as strings, and one accepted with 4 as
    // 32-bit numbers; any other list is the wrong type.
    bool texts = ListIsValid(list, 0);
    if (!texts && !ListIsValid(list, 4)) return kRespWrongType;
    // Lists longer than the reader's maximum are refused before anything is written.
    if (ListCount(list) > kRespMaxListCount) return kRespGeneral;
    char k[kKeySize];
    const char* path = g_state.responsePath;
    if (!ListKey(k, key, "-type")) return kRespGeneral;
    // Writes key-type, key-count and one key-i per item, counting from 0; for example, three names
    // under Sel give Sel-type=string, Sel-count=3, Sel-0 to Sel-2.
    if (!WritePrivateProfileStringA(section, k, texts ? "string" : "number", path)) return kRespNotWritable;
    if (!ListKey(k, key, "-count") || !WriteNumberKey(path, section, k, ListCount(list))) return kRespNotWritable;
    long i = 0;
    for (void* e = ListFirst(list); e; e = ListNext(list), ++i) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, "-%ld", i);
        if (!ListKey(k, key, suffix)) return kRespGeneral;
        bool ok = texts ? WritePrivateProfileStringA(section, k, static_cast<const char*>(e), path) != FALSE
                        : WriteNumberKey(path, section, k, *static_cast<const int32_t*>(e));
        if (!ok) return kRespNotWritable;
    }
    return kRespOk;
}

void ComponentMedia(char* media, size_t size)
{
    media[0] = '\0';
    if (StringIndexValid(kComponentMediaVar)) GetStringVar(kComponentMediaVar, media, size);
}

// Writes the selected children of `parent` as a text list under `key`. It then recurses into each
// selected child that has children, using the child's name as both the key and the parent. The
// depth limit ends cyclic trees.
int WriteComponents(const char* section, const char* key, const char* parent, int depth)
{
    if (!g_components || depth > kComponentDepth) return kRespGeneral;
    char media[kRespValueSize];
    ComponentMedia(media, sizeof media);
    EngineList* children = ListCreate(0);
    EngineList* kept = ListCreate(0);
    // If either list cannot be created, r starts as the general code and the work is skipped, but
    // both lists are still destroyed.
    int r = children && kept ? kRespOk : kRespGeneral;
    if (r == kRespOk && !g_components->children(media, parent, children)) r = kRespGeneral;
    for (void* e = ListFirst(children); r == kRespOk && e; e = ListNext(children))
        if (g_components->isSelected(media, static_cast<const char*>(e)) && !ListAppend(kept, e)) r = kRespGeneral;
    if (r == kRespOk) r = WriteList(section, key, kept);
    for (void* e = ListFirst(kept); r == kRespOk && e; e = ListNext(kept)) {
        const char* child = static_cast<const char*>(e);
        if (g_components->hasChildren(media, child)) r = WriteComponents(section, child, child, depth + 1);
    }
    ListDestroy(children);
    ListDestroy(kept);
    return r;
}

void ProfileGet(void* context, const char* section, const char* key, const char* fallback, char* out, size_t size)
{
    // The reader's callback: the context is the response file path, so every read goes to that
    // file.
    GetPrivateProfileStringA(section, key, fallback, out, static_cast<DWORD>(size), static_cast<const char*>(context));
}

// Names compare case-insensitively, as the profile functions treat section and key names.
bool ProfileSame(const char* a, const char* b) { return lstrcmpiA(a, b) == 0; }

// The response file, read through the profile functions.
kvfmt::ProfileReader Reader() { return kvfmt::ProfileReader{g_state.responsePath, ProfileGet, ProfileSame}; }

// Appends one item read to the list given as `context`.
bool AddText(void* context, const char* text, int32_t) { return ListAppend(static_cast<EngineList*>(context), text); }
bool AddNumber(void* context, const char*, int32_t number)
{
    return ListAppend(static_cast<EngineList*>(context), &number);
}

// Reads `key` of `section` as text; -3 when missing, empty or the marker.
int ReadText(const char* section, const char* key, char* out, size_t size)
{
    char v[kRespValueSize];
    // The value is read into a full-size local buffer and copied to the caller's buffer only when
    // the read succeeds.
    int r = kvfmt::ResponseReadText(Reader(), section, key, v, sizeof v);
    if (r == kRespOk && out && size) SafeCopy(out, size, v);
    return r;
}

int ReadNumber(const char* section, const char* key, int32_t* out)
{
    return kvfmt::ResponseReadNumber(Reader(), section, key, out);
}

int ReadList(const char* section, const char* key, EngineList* list)
{
    bool texts = ListIsValid(list, 0);
    if (!texts && !ListIsValid(list, 4)) return kRespWrongType;
    return kvfmt::ResponseReadList(Reader(), section, key, texts, texts ? AddText : AddNumber, list);
}

// Plays back WriteComponents. Every child of `parent` is first deselected, then each listed name
// is selected. A listed name with children is read recursively under its own key; it is selected
// directly only when it has no children or that nested read fails, and a failed nested read leaves
// this call's result unchanged.
int ReadComponents(const char* section, const char* key, const char* parent, int depth)
{
    if (!g_components || depth > kComponentDepth) return kRespGeneral;
    char media[kRespValueSize];
    ComponentMedia(media, sizeof media);
    EngineList* names = ListCreate(0);
    EngineList* children = ListCreate(0);
    int r = names && children ? ReadList(section, key, names) : kRespGeneral;
    // When the list read fails, no selection is changed.
    if (r == kRespOk && !g_components->children(media, parent, children)) r = kRespGeneral;
    for (void* e = ListFirst(children); r == kRespOk && e; e = ListNext(children))
        g_components->select(media, static_cast<const char*>(e), false);
    for (void* e = ListFirst(names); r == kRespOk && e; e = ListNext(names)) {
        const char* name = static_cast<const char*>(e);
        if (!g_components->hasChildren(media, name) || ReadComponents(section, name, name, depth + 1) != kRespOk)
            g_components->select(media, name, true);
    }
    ListDestroy(names);
    ListDestroy(children);
    return r;
}

// Keeps playback in step with the recording: a new section must be the next
// entry of the dialog order.
bool InOrder(const char* section)
{
    // Further reads from the current section need no order check.
    if (g_state.currentDialog[0] && !lstrcmpiA(section, g_state.currentDialog)) return true;
    // A section past the recorded count, or one that is not the next recorded name, is out of
    // order; with an order of Welcome-0 then Dest-0, reading Dest-0 first fails.
    if (g_state.dialogCounter >= g_state.dialogTotal) return false;
    const char* next = static_cast<const char*>(ListAt(g_state.dialogNames, g_state.dialogCounter));
    if (!next || lstrcmpiA(next, section)) return false;
    SafeCopy(g_state.currentDialog, sizeof g_state.currentDialog, section);
    ++g_state.dialogCounter;
    return true;
}

// Enters a section in the dialog order of the recording when it is new.
bool EnterOrder(const char* section)
{
    // A section is added only at its first write, so each section appears once, as DlgN in the
    // order of first use.
    if (ListFind(g_state.dialogNames, section)) return true;
    if (!ListAppend(g_state.dialogNames, section)) return false;
    char key[24];
    std::snprintf(key, sizeof key, "Dlg%d", g_state.dialogCounter);
    if (!WritePrivateProfileStringA(kOrderSection, key, section, g_state.responsePath)) return false;
    ++g_state.dialogCounter;
    // Count is rewritten after each new section, so it always equals the number of DlgN keys
    // written.
    return WriteNumberKey(g_state.responsePath, kOrderSection, "Count", g_state.dialogCounter);
}

bool SectionUsable(const char* section, const char* key)
{
    // The key must leave 24 bytes of kKeySize free for the list suffixes -type, -count and -N.
    return section && key && *section && *key && std::strlen(section) < kRespSectionSize &&
           std::strlen(key) < kKeySize - 24;
}

}  // namespace

// Returns 0 for codes without a message, success included; ResponseFileFail then sets no failure
// text.
unsigned ResponseCodeMessage(int code)
{
    switch (code) {
    case kRespGeneral: return MSG_RESP_GENERAL;
    case kRespWrongMode: return MSG_RESP_WRONG_MODE;
    case kRespMissing: return MSG_RESP_MISSING;
    case kRespNoMemory: return MSG_RESP_NO_MEMORY;
    case kRespNoFile: return MSG_RESP_NO_FILE;
    case kRespNotWritable: return MSG_RESP_NOT_WRITABLE;
    case -7: return MSG_RESP_CODE_7;
    case kRespInvalidFile: return MSG_RESP_INVALID;
    case kRespWrongType: return MSG_RESP_WRONG_TYPE;
    case kRespBadKind: return MSG_RESP_BAD_KIND;
    case kRespReported: return MSG_RESP_REPORTED;
    case kRespOutOfOrder: return MSG_RESP_OUT_OF_ORDER;
    case kRespFolderFailed: return MSG_RESP_FOLDER;
    case kRespRestartDenied: return MSG_RESP_RESTART_DENIED;
    case kRespRestartChoice: return MSG_RESP_RESTART_CHOICE;
    default: return 0;
    }
}

int ResponseFileOpen(const char* responsePath, const char* resultPath, unsigned switches)
{
    // Closing first frees the dialog-order list of an earlier run, before the state is cleared.
    ResponseFileClose();
    g_state = ResponseState{};
    ResponseDialogReset();
    // Exactly one of the two switches must be set; with both or neither, the run is in neither
    // mode and success is returned.
    g_state.switches = switches & (kRespSwitchRecord | kRespSwitchSilent);
    bool silent = g_state.switches == kRespSwitchSilent;
    bool record = g_state.switches == kRespSwitchRecord;
    if (!silent && !record) return kRespOk;

    const char* scriptDir = g_settings ? g_settings->scriptDirectory : "";
    const char* windowsDir = g_settings ? g_settings->windowsDirectory : "";
    bool pathsOk = true;
    // A given path is made absolute. Otherwise setup.kvs is used, in the script directory for
    // playback and in the Windows directory for recording.
    if (responsePath && *responsePath) pathsOk = FullPath(responsePath, g_state.responsePath);
    else pathsOk = Join(silent ? scriptDir : windowsDir, kDefaultResponse, g_state.responsePath) &&
                   FullPath(g_state.responsePath, g_state.responsePath);
    // Without an explicit result path, setup.log is placed beside the response file.
    if (silent && pathsOk) {
        if (resultPath && *resultPath) pathsOk = FullPath(resultPath, g_state.resultPath);
        else pathsOk = BesideOf(g_state.responsePath, kDefaultResult, g_state.resultPath);
    }

    g_state.dialogNames = ListCreate(0);
    if (!g_state.dialogNames) {
        PostQuitMessage(0);
        return kRespNoMemory;
    }

    if (silent) {
        // The result file is recreated with its header before the response file is checked, so a
        // missing response file still leaves a log carrying its result code.
        if (g_state.resultPath[0]) {
            DeleteFileA(g_state.resultPath);
            WriteHeader(g_state.resultPath, "Log File");
        }
        if (!pathsOk || !FileExists(g_state.responsePath)) return OpenFailure(kRespNoFile);
        int32_t count = 0;
        // Loads the recorded dialog order into dialogNames; playback then walks it through
        // InOrder.
        int r = kvfmt::ResponseReadOrder(Reader(), AddText, g_state.dialogNames, &count);
        if (r != kRespOk) return OpenFailure(r);
        g_state.dialogTotal = count;
        g_state.mode = kRespModeSilent;
        return kRespOk;
    }

    // Recording always starts from an empty response file.
    if (pathsOk) DeleteFileA(g_state.responsePath);
    if (!pathsOk || !WriteHeader(g_state.responsePath, "Response File")) {
        ErrorBox(MSG_RESP_NOT_WRITABLE);
        return kRespNotWritable;
    }
    g_state.mode = kRespModeRecord;
    return kRespOk;
}

int ResponseFileBind(ScriptContext* context)
{
    // ResponseFileFail aborts this context; until one is bound, it falls back to the global
    // script.
    g_state.context = context;
    return kRespOk;
}

int ResponseFileWrite(const char* section, const char* key, int kind, const ResponseValue* value)
{
    if (g_state.mode != kRespModeRecord) return kRespWrongMode;
    if (kind < kRespText || kind > kRespComponents) return kRespBadKind;
    int r = kRespOk;
    // The section is entered in the order before its first key is written. A components value
    // takes its parent from value->text, which is empty for the top level.
    if (!SectionUsable(section, key) || !value) r = kRespGeneral;
    else if (!EnterOrder(section)) r = kRespNotWritable;
    else if (kind == kRespText)
        r = WritePrivateProfileStringA(section, key, value->text ? value->text : "", g_state.responsePath)
                ? kRespOk : kRespNotWritable;
    else if (kind == kRespNumber)
        r = WriteNumberKey(g_state.responsePath, section, key, value->number) ? kRespOk : kRespNotWritable;
    else if (kind == kRespList) r = WriteList(section, key, value->list);
    else r = WriteComponents(section, key, value->text ? value->text : "", 0);
    // Every negative result is shown to the user before it is returned.
    if (r < 0) ErrorBox(MSG_RESP_NOT_WRITABLE);
    return r;
}

int ResponseFileRead(const char* section, const char* key, int kind, ResponseValue* value)
{
    if (g_state.mode != kRespModeSilent) return kRespWrongMode;
    // An unusable or out-of-order section is reported, and the run aborted, before any key is
    // read.
    if (!section || std::strlen(section) >= kRespSectionSize || !InOrder(section)) {
        ResponseFileFail(section, key, kind, kRespOutOfOrder);
        return kRespOutOfOrder;
    }
    int r;
    if (!SectionUsable(section, key) || !value) r = kRespGeneral;
    else if (kind == kRespText) r = value->buffer ? ReadText(section, key, value->buffer, value->bufferSize) : kRespGeneral;
    else if (kind == kRespNumber) r = ReadNumber(section, key, &value->number);
    else if (kind == kRespList) r = ReadList(section, key, value->list);
    else if (kind == kRespComponents) r = ReadComponents(section, key, value->text ? value->text : "", 0);
    else r = kRespBadKind;
    // Non-negative reader results count as success. A failure is logged and the script aborted,
    // and the caller gets kRespReported instead of the cause.
    if (r >= 0) return kRespOk;
    ResponseFileFail(section, key, kind, r);
    return kRespReported;
}

int ResponseFileFail(const char*, const char*, int, int code)
{
    if (g_state.mode != kRespModeSilent) return kRespWrongMode;
    // Only the first failure of a run fills the failure field, matching the result file, which
    // also keeps only the first code.
    bool first = !g_state.resultWritten;
    unsigned id = ResponseCodeMessage(code);
    const char* text = id ? LoadMessage(id) : nullptr;
    if (text && first) MifSetField(kMifFieldFailure, text);
    WriteResultCode(code);
    // Stop the run the way a script abort does; with no script yet, quit.
    ScriptContext* context = g_state.context ? g_state.context : g_script;
    if (context) AbortScript(context);
    else PostQuitMessage(0);
    return kRespOk;
}

bool ResponseFileApplication()
{
    // Application details go to the result file in playback and to the response file in recording;
    // in any other mode nothing is written.
    const char* path = g_state.mode == kRespModeSilent   ? g_state.resultPath
                       : g_state.mode == kRespModeRecord ? g_state.responsePath
                                                         : nullptr;
    if (!path || !*path) return false;
    const AppInfo& info = CurrentAppInfo();
    return WritePrivateProfileStringA("Application", "Name", info.product, path) &&
           WritePrivateProfileStringA("Application", "Version", info.version, path) &&
           WritePrivateProfileStringA("Application", "Company", info.company, path);
}

int ResponseFileFinish()
{
    if (g_state.mode != kRespModeSilent) return kRespWrongMode;
    // Success is written only when no failure code was written earlier in the run.
    WriteResultCode(kRespOk);
    return kRespOk;
}

void ResponseFileClose()
{
    if (g_state.dialogNames) ListDestroy(g_state.dialogNames);
    g_state.dialogNames = nullptr;
    g_state.context = nullptr;
}

ResponseMode ResponseFileMode() { return g_state.mode; }
const char* ResponseFilePath() { return g_state.responsePath; }
const char* ResultFilePath() { return g_state.resultPath; }

void ResponseFileBindComponents(const ResponseComponentOps* ops) { g_components = ops; }

bool ResponseDialogSection(const char* name, char* section, size_t sectionSize)
{
    if (!name || !*name || !section || sectionSize == 0) return false;
    int i = 0;
    while (i < g_kindCount && lstrcmpiA(g_kinds[i].name, name)) ++i;
    if (i == g_kindCount) {
        if (g_kindCount == kMaxDialogKinds || std::strlen(name) >= kRespSectionSize) return false;
        SafeCopy(g_kinds[i].name, sizeof g_kinds[i].name, name);
        g_kinds[i].counter = 0;
        ++g_kindCount;
    }
    // Calls with the same name get the next number each time: Welcome-0, then Welcome-1.
    int n = std::snprintf(section, sectionSize, "%s-%d", name, g_kinds[i].counter);
    // A section that does not fit leaves the counter unchanged, so the same number is tried again
    // on the next call.
    if (n <= 0 || static_cast<size_t>(n) >= sectionSize || static_cast<size_t>(n) >= kRespSectionSize) return false;
    ++g_kinds[i].counter;
    return true;
}

int ResponseDialogExchange(const char* name, const ResponseKey* keys, int count)
{
    // Both modes derive the section the same way, so playback finds the recorded keys only when
    // the dialogs run in the same order with the same names.
    if (g_state.mode == kRespModeNormal) return kRespWrongMode;
    char section[kRespSectionSize];
    if (!ResponseDialogSection(name, section, sizeof section)) return kRespGeneral;
    bool record = g_state.mode == kRespModeRecord;
    for (int i = 0; i < count; ++i) {
        const ResponseKey& k = keys[i];
        ResponseValue v{};
        v.text = k.text;
        v.buffer = k.text;
        v.bufferSize = k.textSize;
        // Numbers pass through the local value; after a playback read, the result is copied back
        // into the caller's variable.
        v.number = k.number ? *k.number : 0;
        v.list = k.list;
        int r = record ? ResponseFileWrite(section, k.key, k.kind, &v) : ResponseFileRead(section, k.key, k.kind, &v);
        // The first failing key stops the exchange, and the later keys are neither written nor
        // read.
        if (r < 0) return r;
        if (!record && k.kind == kRespNumber && k.number) *k.number = v.number;
    }
    return kRespOk;
}

void ResponseDialogReset()
{
    // Numbering restarts at 0 for every name, and the next names fill the table from its first
    // entry.
    g_kindCount = 0;
}
