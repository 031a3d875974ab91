// What the file layer asks of the layers above it: the text substitution of
// media texts and the uninstall log (configuration), the disk prompt (user
// interface) and the notice that the support files are in place.  app/ fills
// these in at start (EngineInstallHooks); until then each answers as its
// comment says.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/engine_list.h"

struct MdTextSubstSection;

// Room for an expanded media text (and for the token that failed).
constexpr size_t kTextExpandSize = 4096;

struct FilesHooks {
    // Expands the "<TOKEN>" references of `text` from `table` into `out`
    // (kTextExpandSize bytes); 0 or the substitution's negative code, with
    // the failed token in `error` (may be null).  Default: the text as it is.
    int (*textExpand)(const MdTextSubstSection* table, const char* text, char* out, char* error);
    // One entry of a substitution table read, replaced or listed.  Default:
    // -12, the table is empty.
    int (*textEntryGet)(const MdTextSubstSection* table, const char* name, int* type, char* value, size_t valueSize);
    int (*textEntrySet)(const MdTextSubstSection* table, const char* name, int mode, const char* value);
    int (*textEntryList)(const MdTextSubstSection* table, EngineList* list);
    // A file the transfer put in place goes to the uninstall log (as a shared
    // file when `shared`).  Default: nothing is logged.
    void (*logCopiedFile)(const char* path, int32_t options, bool shared);
    // Asks for the folder holding `volumeName` (disk `disk`), starting at
    // `startFolder`; true with the folder in `chosen`.  Default: false, as
    // when the user cancels.
    bool (*diskPrompt)(const char* volumeName, const char* startFolder, unsigned disk, char* chosen,
                       size_t chosenSize);
    // The support files were unpacked (the component database is open).
    void (*supportFilesExtracted)();
    // Raises the shared-file counter of an installed file (`existedBefore`:
    // the file was there before; `logNumber`: its CSF record's number).  0,
    // or -1 on failure.  Default: -1, no counter is kept.
    int (*sharedCountRaise)(const char* path, bool existedBefore, int32_t logNumber);
    // Registers a self-registering file (or collects it while registration
    // is deferred).  0, or -1 with ERRORFILENAME naming the file.  Default:
    // -1, nothing registers.
    int (*selfRegister)(const char* path);
    // Billboards around the transfer of media `media`: step 1 before each
    // disk, 0 after it, -1 when the media's transfer is over.  Default:
    // nothing is shown.
    void (*billboardStep)(const char* media, int step);
};

extern FilesHooks g_filesHooks;

// Back to the defaults (tests).
void FilesHooksReset();
