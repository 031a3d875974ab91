/*
 * Default answers for every FilesHooks slot until the app layer installs its own: text passes
 * through unexpanded, table calls report an empty table (-12), the disk prompt answers as
 * cancelled, counting and registration fail with -1, and logging, notices and billboards do
 * nothing. FilesHooksReset copies these back over g_filesHooks.
 */
#include "files/files_hooks.h"

#include "core/predefined_vars.h"
#include "core/text_dbcs.h"
#include "core/variables.h"

namespace {

constexpr int kEmptyTable = -12;

int Unexpanded(const MdTextSubstSection*, const char* text, char* out, char* error)
{
    SafeCopy(out, kTextExpandSize, text ? text : "");
    if (error) error[0] = '\0';
    return 0;
}
int NoEntryGet(const MdTextSubstSection*, const char*, int*, char*, size_t) { return kEmptyTable; }
int NoEntrySet(const MdTextSubstSection*, const char*, int, const char*) { return kEmptyTable; }
int NoEntryList(const MdTextSubstSection*, EngineList*) { return kEmptyTable; }
void NotLogged(const char*, int32_t, bool) {}
bool NoOneAsked(const char*, const char*, unsigned, char*, size_t) { return false; }
void Nothing() {}
int NotCounted(const char*, bool, int32_t) { return -1; }
int NotRegistered(const char* path)
{
    // Even the default failure names the file in ERRORFILENAME when that string variable exists,
    // as a real registration failure would.
    if (StringIndexValid(kStrErrorFileName)) TrySetStringVar(kStrErrorFileName, path);
    return -1;
}
void NoBillboards(const char*, int) {}

constexpr FilesHooks kDefaults = {Unexpanded, NoEntryGet,  NoEntrySet, NoEntryList, NotLogged,
                                  NoOneAsked, Nothing,     NotCounted, NotRegistered, NoBillboards};

}  // namespace

FilesHooks g_filesHooks = kDefaults;

void FilesHooksReset() { g_filesHooks = kDefaults; }
