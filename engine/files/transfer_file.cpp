// One file of a transfer: prepare (paths, update decision, in-use handling,
// the read-only and free-space questions), copy (through the compression
// library or unchanged, unscrambling on the way) and finish (temporary file
// moved onto the target, date, time and attributes, restart hand-off,
// shared counts, uninstall log, self-registration).
//
// The questions are asked, and the target touched, only for files the
// update rules will replace: a file that is kept is never asked about and
// never has its attributes changed.
#include <cstring>

#include "core/string_hash.h"
#include "core/text_dbcs.h"
#include "files/directory_ops.h"
#include "files/dos_time.h"
#include "files/file_io.h"
#include "files/files_hooks.h"
#include "files/path_string.h"
#include "files/restart_list.h"
#include "files/shared_files_hook.h"
#include "files/transfer.h"
#include "files/transfer_state.h"
#include "files/transfer_writer.h"
#include "files/vpak_binding.h"
#include "formats/media_format.h"

namespace {

const char* Text(TextAddr text) { return text ? text.get() : ""; }

// `base`, then `dir` (when not empty) and `name`, each joined by one "\".
// The names come from the file table: they must stay below `base`.
int JoinBelow(const char* base, const char* dir, const char* name, char* out)
{
    out[0] = '\0';
    if (!*name || !kvfmt::IsSafeRelativeName(name)) return kMeUnsafeName;
    if (*dir && !kvfmt::IsSafeRelativeName(dir)) return kMeUnsafeName;
    char path[MAX_PATH];
    if (SafeCopy(path, sizeof path, base) != std::strlen(base)) return kMeDestinationPath;
    if (*dir && !PathAppendName(path, dir)) return kMeDestinationPath;
    if (!PathAppendName(path, name)) return kMeDestinationPath;
    SafeCopy(out, MAX_PATH, path);
    return 0;
}

// Flat media: the file is read from the folder its source-name entry names,
// then "\" and the file name.  The folder is only read from, so it is not
// held below anything: a full path (drive or UNC) stands as it is, and a
// relative one lies below the media's folder, the folder of its volume (so
// nothing depends on the process's current directory).  A folder relative to
// the current drive ("\dir") or to a drive's current directory ("C:dir")
// gives no source.  The file name also names the target and must stay a
// plain relative name.
int FlatSource(const char* mediaFolder, const char* folder, const char* name, char* out)
{
    out[0] = '\0';
    if (!*name || !kvfmt::IsSafeRelativeName(name)) return kMeUnsafeName;
    char path[MAX_PATH];
    if (PathIsFullyQualified(folder)) {
        if (SafeCopy(path, sizeof path, folder) != std::strlen(folder)) return kMeNoSource;
    } else {
        if (folder[0] == '\\' || folder[0] == '/' || std::strchr(folder, ':')) return kMeNoSource;
        if (!*mediaFolder || SafeCopy(path, sizeof path, mediaFolder) != std::strlen(mediaFolder)) return kMeNoSource;
        if (*folder && !PathAppendName(path, folder)) return kMeNoSource;
    }
    if (!PathAppendName(path, name)) return kMeNoSource;
    SafeCopy(out, MAX_PATH, path);
    return 0;
}

bool HasExtension(const char* path, const char* extension)
{
    char ext[MAX_PATH];
    return PathExtPart(path, ext) && lstrcmpiA(ext, extension) == 0;
}

void CloseHandles(TransferFile& f)
{
    // The writer thread lets go of the target before it is closed; what it
    // had not written yet is dropped (the file is deleted or complete).
    TransferWriterDiscard();
    if (f.output != kNoFile) FileClose(f.output);
    f.output = kNoFile;
    if (f.input != kNoFile && !f.inputIsVolume) FileClose(f.input);
    f.input = kNoFile;
    f.inputIsVolume = false;
}

// The path the data is written to: beside the target, or the target itself.
const char* WrittenPath(const TransferFile& f)
{
    return (f.flags & (kFileLocked | kFileViaTemp)) ? f.temporary : f.target;
}

// The attribute bits a file can be created with.  Read-only is set only
// once the file is complete, so a failed file can still be deleted.
constexpr DWORD kCreateAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

DWORD CreationAttributes(uint32_t attributes)
{
    DWORD a = attributes & kCreateAttributes;
    return a ? a : FILE_ATTRIBUTE_NORMAL;
}

// Creates the file written for the target, with the entry's attributes
// already in place: one call for the usual new file, a delete and a second
// try for an existing one whose attributes refuse to be overwritten.
// `*fresh` tells whether nothing was there before.
FileHandle CreateOutput(const char* path, uint32_t attributes, bool* fresh)
{
    DWORD a = CreationAttributes(attributes);
    HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, a, nullptr);
    *fresh = h != INVALID_HANDLE_VALUE && GetLastError() != ERROR_ALREADY_EXISTS;
    if (h == INVALID_HANDLE_VALUE) {
        DeleteFileA(path);
        h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, a, nullptr);
    }
    return h == INVALID_HANDLE_VALUE ? kNoFile : reinterpret_cast<FileHandle>(h);
}

// The directory made or found last: the files of a group mostly share one,
// so it is looked at once rather than for every file.
char g_knownDirectory[MAX_PATH];

void EnsureDirectory(const char* file)
{
    char directory[MAX_PATH];
    if (!PathDirPart(file, directory) || lstrcmpiA(directory, g_knownDirectory) == 0) return;
    if (PathIsDir(directory) || DirCreateTree(directory)) SafeCopy(g_knownDirectory, sizeof g_knownDirectory, directory);
}

// The names in the directory the transfer works in, listed once when it
// moves there.  Asking the file system about a name that is not there makes
// some hosts scan the whole directory, so with a directory of many new files
// that question alone would cost as much as writing them.  The list is
// kept up to date with every file the transfer creates; a name missing from
// it is a target that does not exist, any other name is asked about.
struct DirectoryNames {
    bool valid;
    char directory[MAX_PATH];
    StringHash* names;   // upper-cased long and short names
};
DirectoryNames g_names;

void NameKey(const char* name, char* key)
{
    SafeCopy(key, MAX_PATH, name);
    CharUpperA(key);
}

void ForgetNames()
{
    StringHashDestroy(g_names.names);
    g_names = DirectoryNames{};
}

void AddName(const char* name)
{
    char key[MAX_PATH];
    NameKey(name, key);
    if (StringHashInsert(g_names.names, key, nullptr, true) != kHashInserted) ForgetNames();
}

// Lists the directory of `path` unless it is the one listed already.
void ListDirectoryOf(const char* path)
{
    char directory[MAX_PATH];
    if (!PathDirPart(path, directory)) {
        ForgetNames();
        return;
    }
    if (g_names.valid && lstrcmpiA(directory, g_names.directory) == 0) return;
    ForgetNames();
    int heap = TransferHeap();
    g_names.names = heap < 0 ? nullptr : StringHashCreateInHeap(1021, heap);
    if (!g_names.names) return;
    SafeCopy(g_names.directory, sizeof g_names.directory, directory);
    g_names.valid = true;
    char pattern[MAX_PATH];
    if (!PathJoinName(pattern, directory, "*")) {
        ForgetNames();
        return;
    }
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA(pattern, &found);
    if (h == INVALID_HANDLE_VALUE) {
        // A directory that is not there holds nothing; any other failure
        // leaves every name to be asked about.
        DWORD error = GetLastError();
        if (error != ERROR_PATH_NOT_FOUND && error != ERROR_FILE_NOT_FOUND) ForgetNames();
        return;
    }
    do {
        AddName(found.cFileName);
        if (g_names.valid && found.cAlternateFileName[0]) AddName(found.cAlternateFileName);
    } while (g_names.valid && FindNextFileA(h, &found));
    FindClose(h);
}

// False only when `path` is known not to exist.
bool MayExist(const char* path)
{
    ListDirectoryOf(path);
    if (!g_names.valid) return true;
    char name[MAX_PATH], key[MAX_PATH];
    if (!PathNamePart(path, name)) return true;
    NameKey(name, key);
    return StringHashFind(g_names.names, key, nullptr);
}

// Keeps the listing right after the transfer created `path`.
void NoteCreated(const char* path)
{
    char directory[MAX_PATH], name[MAX_PATH];
    if (!g_names.valid || !PathDirPart(path, directory) || lstrcmpiA(directory, g_names.directory) != 0 ||
        !PathNamePart(path, name))
        return;
    AddName(name);
}

// Copies the part unchanged through the two callbacks.
int PlainCopy(Media* media)
{
    uint8_t* buffer = MediaTransferBuffer();
    for (;;) {
        uint32_t length = kMediaTransferBufferSize;
        int r = TransferReadCallback(buffer, &length, media);
        if (r != 0) return r;
        if (length == 0) return 0;
        r = TransferWriteCallback(buffer, &length, media);
        if (r != 0) return r;
    }
}

// The in-use handling, the free-space and the read-only questions for a file
// that will replace its target.  Clears kFileNeeded when the file is to be
// left alone; a negative code on failure.
int PrepareReplacement(Media* media, TransferEntry* entry, const MdFileEntry* fe, bool targetPresent)
{
    TransferFile& f = media->transfer->file;
    const MdFileGroup* group = entry->group;
    bool shared = (group->flags & 0x4) != 0;
    if (shared) f.flags |= kFileShared;
    else if (group->mayBeInUse) f.flags |= kFileInUseCheck;
    if (f.flags & (kFileShared | kFileInUseCheck)) {
        int r = LockedTempName(f.target, f.temporary, sizeof f.temporary);
        if (r < 0) return TransferFail(media, entry, f.target, kMeSharedOrLocked);
        if (r == 1) f.flags |= kFileLocked;
    }
    if (!(f.flags & kFileLocked) && (HasExtension(f.target, "EXE") || HasExtension(f.target, "COM"))) {
        // Programs are written under another name and moved into place
        // whole, so a half-written program never sits at its real name.
        SafeCopy(f.temporary, sizeof f.temporary, f.target);
        if (!PathSetExt(f.temporary, "728")) return TransferFail(media, entry, f.target, kMeDestinationPath);
        f.flags |= kFileViaTemp;
    }

    const MediaHooks& hooks = MediaHooksGet();
    if (hooks.freeSpaceQuery) {
        int answer = 1;
        int r = hooks.freeSpaceQuery(hooks.owner, f.target, &answer, fe->expandedSize, hooks.context);
        if (r != 0 || answer == 0 || answer == 2) {
            f.flags &= ~kFileNeeded;
            return 0;
        }
    }
    uint32_t rules = entry->component ? entry->component->props[kSelUpdateRules] : 0;
    if (!(rules & kRuleAlways) && hooks.readOnlyQuery) {
        TransferStatus& s = g_transferStatus;
        if (s.readOnlyAnswer == 0) s.readOnlyAnswer = 1;
        int asked = 0;
        int r = hooks.readOnlyQuery(hooks.owner, f.target, &s.readOnlyAnswer, &asked, hooks.context);
        int answer = s.readOnlyAnswer;
        if (r != 0 || (asked && (answer == 0 || answer == 2 || answer == 3))) f.flags &= ~kFileNeeded;
    } else if (targetPresent && !(f.flags & kFileLocked) && !FileCanWrite(f.target)) {
        // Nobody to ask: a target that refuses writing is made writable.
        FileAttrSet(f.target, FILE_ATTRIBUTE_ARCHIVE);
    }
    return 0;
}

// Date, time, attributes, restart hand-off, shared count, log and
// self-registration of a file written completely.
int FinishFile(Media* media, TransferEntry* entry, const MdFileEntry* fe)
{
    TransferFile& f = media->transfer->file;
    const MdFileGroup* group = entry->group;
    if ((f.flags & kFileViaTemp) && !(f.flags & kFileLocked)) {
        FileDelete(f.target);
        if (FileMove(f.temporary, f.target) != 0) {
            FileDelete(f.temporary);
            return TransferFail(media, entry, f.target, kMeMoveTemp);
        }
        NoteCreated(f.target);
    }
    // The date and time were stamped through the open file; the attributes
    // are set here unless the file was created with all of them.
    const char* written = (f.flags & kFileLocked) ? f.temporary : f.target;
    if (!(f.flags & kFileAttributesSet)) FileAttrSet(written, fe->attributes ? fe->attributes : FILE_ATTRIBUTE_NORMAL);

    bool shared = (f.flags & kFileShared) != 0;
    int32_t options = group->selfRegister ? 0x20 : 0;
    if (f.flags & kFileLocked) g_filesHooks.logCopiedFile(f.temporary, 64, false);
    if (f.flags & (kFileShared | kFileInUseCheck)) {
        int r = 0;
        if (f.flags & kFileLocked) {
            uint32_t flags = (f.flags & kFileTargetNew) ? kRestartTargetNew : 0;
            if (!shared) flags |= kRestartNotShared;
            r = ScheduleReplace(f.temporary, f.target, flags);
        } else if (shared) {
            r = SharedFileCountRaise(f.target, !(f.flags & kFileTargetNew), options);
        }
        if (r != 0) {
            if (f.flags & kFileLocked) FileDelete(f.temporary);
            return TransferFail(media, entry, f.target, kMeSharedOrLocked);
        }
    }
    g_filesHooks.logCopiedFile(f.target, options, shared);
    if (group->selfRegister && SelfRegisterFile(f.target) != 0)
        return TransferFail(media, entry, f.target, kMeSelfRegister);
    return 0;
}

}  // namespace

void TransferForgetDirectory()
{
    g_knownDirectory[0] = '\0';
    ForgetNames();
}

int TransferFail(Media* media, const TransferEntry* entry, const char* file, int code)
{
    const char* component = entry && entry->component ? Text(entry->component->name) : "";
    const char* group = entry && entry->group ? Text(entry->group->name) : "";
    return MediaSetError(media ? media->name : "", component, group, file ? file : "", code);
}

void TransferAbandonFile(TransferMediaState* state)
{
    TransferFile& f = state->file;
    CloseHandles(f);
    if (f.flags & kFileStarted) FileDelete(WrittenPath(f));
    f.flags &= ~(kFileSplitting | kFileStarted);
}

int TransferOneFile(Media* media, TransferMediaState* state, TransferEntry* entry, uint32_t index)
{
    TransferFile& f = state->file;
    const MdFileEntry* fe = MediaFileEntry(media, index);
    if (!fe) return TransferFail(media, entry, "", kMeNotFound);
    const kvfmt::VolumeHeader& h = media->header;
    bool cabinet = (entry->flags & kEntryCabinet) != 0;
    bool copy = (entry->flags & kEntryCopy) != 0;
    bool flat = (h.flags & kvfmt::kVolumeFlat) != 0;
    bool plain = (h.flags & kvfmt::kVolumePlain) != 0;
    bool noCopy = g_transferStatus.noCopy;

    bool continuing = false;
    if (f.flags & kFileSplitting) {
        // The rest of a split file must be the first file of the very next volume.
        if (!cabinet || static_cast<int32_t>(index) != f.index || index != h.firstFile ||
            !(h.flags & kvfmt::kVolumeFirstContinues)) {
            TransferAbandonFile(state);
            return TransferFail(media, entry, f.target, kMeNoDestination);
        }
        continuing = true;
    }

    const char* dirName = MediaDirectoryName(media, fe->dirIndex);
    const char* fileName = Text(fe->name);
    if (!continuing) {
        std::memset(&f, 0, sizeof f);
        f.input = f.output = kNoFile;
        f.index = static_cast<int32_t>(index);
        // Targets lie below a full destination path; nothing is placed
        // relative to the current directory.
        if (!PathIsFullyQualified(entry->destination)) return TransferFail(media, entry, fileName, kMeUnsafeName);
        int r = JoinBelow(entry->destination, dirName, fileName, f.target);
        if (r != 0) return TransferFail(media, entry, *f.target ? f.target : fileName, r);
        if (copy || (!cabinet && plain)) {
            if (!*entry->source) return TransferFail(media, entry, f.target, kMeNoSource);
            r = JoinBelow(entry->source, dirName, fileName, f.source);
        } else if (!cabinet) {
            r = FlatSource(entry->source, MediaSourceName(media, fe->sourceIndex), fileName, f.source);
        } else {
            SafeCopy(f.source, sizeof f.source, media->volumePath);
        }
        if (r != 0) return TransferFail(media, entry, fileName, r == kMeUnsafeName ? r : kMeNoSource);

        UpdateFacts target{};
        if (MayExist(f.target)) UpdateTargetFacts(f.target, &target);
        UpdateFacts source{};
        source.hasVersion = fe->versionHigh != 0 || fe->versionLow != 0;
        source.versionHigh = fe->versionHigh;
        source.versionLow = fe->versionLow;
        source.dosDate = static_cast<uint16_t>(fe->dosDate);
        source.dosTime = static_cast<uint16_t>(fe->dosTime);
        uint32_t rules = entry->component ? entry->component->props[kSelUpdateRules] : 0;
        if (!target.present) f.flags |= kFileTargetNew;
        if (UpdateRules(rules, source, target)) f.flags |= kFileNeeded;
        if (!copy) {
            if (fe->flags & kvfmt::kFileScrambled) f.flags |= kFileScrambledData;
            if ((fe->flags & kvfmt::kFileCompressed) && !plain) f.flags |= kFileCompressedData;
        }
        if ((f.flags & kFileNeeded) && !noCopy) {
            r = PrepareReplacement(media, entry, fe, target.present);
            if (r != 0) return r;
        }
    }
    if (MediaAbortRequested()) return TransferFail(media, entry, f.target, kMeStopped);

    // Which stored bytes this pass reads: a plain source file is read whole,
    // and it lies as it is, so its size is the expanded one.
    uint32_t position = cabinet ? fe->dataOffset : 0;
    uint32_t readSize = (copy || (!cabinet && plain)) ? fe->expandedSize : fe->storedSize;
    bool beginsSplit = false;
    if (cabinet) {
        if (continuing) {
            position = h.firstContOffset;
            readSize = h.firstContStored;
        } else if (index == h.lastFile && (h.flags & kvfmt::kVolumeLastContinues)) {
            position = h.lastPartOffset;
            readSize = h.lastPartStored;
            beginsSplit = true;
        } else if (fe->flags & kvfmt::kFileSplit) {
            return TransferFail(media, entry, f.target, kMeNotFound);
        }
        if ((continuing || beginsSplit) && readSize == 0) {
            TransferAbandonFile(state);
            return TransferFail(media, entry, f.target, kMeSplitSizes);
        }
    }

    if (!continuing || !ProgressRestoreSplit(f.target))
        ProgressFileStart(f.target, fe->expandedSize, copy ? fe->expandedSize : fe->storedSize, 0);

    bool writes = (f.flags & kFileNeeded) && !noCopy;
    if (!writes) {
        // Kept files and trial runs count their bytes and copy nothing.
        int r = ProgressCount(readSize);
        if (r != 0) return TransferFail(media, entry, f.target, r);
    } else {
        EnsureDirectory(WrittenPath(f));
        if (cabinet) {
            f.input = state->volume;
            f.inputIsVolume = true;
        } else {
            f.input = FileOpen(f.source, kFileModeRead);
            if (f.input == kNoFile) return TransferFail(media, entry, f.source, kMeRead);
        }
        if (continuing) {
            f.output = FileOpen(WrittenPath(f), kFileModeReadWrite);
            if (f.output == kNoFile) {
                TransferAbandonFile(state);
                return TransferFail(media, entry, f.target, kMeAppend);
            }
            f.writeOffset = FileSizeOf(f.output);
        } else {
            bool fresh = false;
            f.output = CreateOutput(WrittenPath(f), fe->attributes, &fresh);
            if (f.output == kNoFile) {
                CloseHandles(f);
                return TransferFail(media, entry, f.target, kMeCreate);
            }
            f.flags |= kFileStarted;
            NoteCreated(WrittenPath(f));
            if (fresh && fe->attributes == (fe->attributes & kCreateAttributes)) f.flags |= kFileAttributesSet;
            f.writeOffset = 0;
        }
        f.readPosition = position;
        f.remaining = readSize;
        f.partPosition = 0;
        uint32_t seekIn = position, seekOut = f.writeOffset;
        int r = 0;
        if ((f.inputIsVolume || position != 0) && FileSeekTo(f.input, &seekIn) < 0) r = kMeRead;
        else if (seekOut != 0 && FileSeekTo(f.output, &seekOut) < 0) r = kMeWrite;
        else {
            // A larger file is written by the writer thread while the next
            // blocks are read and expanded here; it is all in the file
            // before anything else happens to it.
            bool pipelined = fe->expandedSize >= kTransferPipelineMinimum && TransferWriterBegin(f.output);
            if ((f.flags & kFileCompressedData) && !flat) {
                if (!media->libraryInUse) r = VpakBind(media, entry->group);
                if (r == 0) r = VpakExpandFile(media);
            } else {
                r = PlainCopy(media);
            }
            if (pipelined) {
                // A write that failed came before whatever stopped the
                // reading, as it would have without the writer thread.
                int written = r == 0 ? TransferWriterFinish() : TransferWriterDiscard();
                if (written != 0) r = written;
            }
        }
        if (r != 0) {
            TransferAbandonFile(state);
            return TransferFail(media, entry, f.target, r);
        }
        if (!beginsSplit)
            FileHandleDosTimeSet(f.output, static_cast<uint16_t>(fe->dosDate), static_cast<uint16_t>(fe->dosTime));
    }

    CloseHandles(f);
    if (beginsSplit) {
        f.flags |= kFileSplitting;
        ProgressSaveSplit(f.target);
        return kTransferNextDisk;
    }
    f.flags &= ~(kFileSplitting | kFileStarted);
    if (!writes) return 0;
    return FinishFile(media, entry, fe);
}

int VPAK_CALL TransferReadCallback(void* buffer, uint32_t* length, void* user)
{
    auto* media = static_cast<Media*>(user);
    TransferFile& f = media->transfer->file;
    uint32_t wanted = *length;
    *length = 0;
    if (TransferKeepAlive() != 0) return kMeStopped;
    // A block the writer thread failed to write stops the reading at once.
    if (int failed = TransferWriterFailure()) return failed;
    if (f.remaining == 0) return 0;
    if (wanted > f.remaining) wanted = f.remaining;
    DWORD got = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(f.input), buffer, wanted, &got, nullptr) || got != wanted)
        return kMeInterrupted;
    if (f.flags & kFileScrambledData) kvfmt::MediaUnscramble(static_cast<uint8_t*>(buffer), got, f.partPosition);
    f.partPosition += got;
    f.remaining -= got;
    *length = got;
    return ProgressCount(got) != 0 ? kMeInterrupted : 0;
}

int VPAK_CALL TransferWriteCallback(void* buffer, uint32_t* length, void* user)
{
    auto* media = static_cast<Media*>(user);
    TransferFile& f = media->transfer->file;
    if (MediaAbortRequested()) return kMeStopped;
    if (TransferWriterActive()) return TransferWriterPut(buffer, *length);
    return TransferWriteAll(f.output, buffer, *length) ? 0 : kMeWrite;
}
