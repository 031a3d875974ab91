/*
 * Walks a directory tree depth first with a stack of levels, one per directory entered, each
 * holding two find handles: the pattern search of that directory and a "*" search used only to
 * reach its subdirectories. RecursiveFindStart closes any earlier search and pushes the start
 * directory. Each RecursiveFindNext call resumes at the top level: it first drains that level's
 * pattern matches, then pushes the next subdirectory, and pops and closes the level when neither
 * yields anything. Handles stay open between calls, so a caller that stops early must call
 * RecursiveFindEnd to release them.
 */
#include "files/recursive_find.h"

#include <cstring>

#include "core/text_dbcs.h"

namespace {

// Besides "." and "..", any other name beginning with a dot is also passed over.
bool IsDotName(const char* name) { return name[0] == '.'; }

void CloseLevel(FindLevel* level)
{
    if (level->matches != INVALID_HANDLE_VALUE) FindClose(level->matches);
    if (level->subdirectories != INVALID_HANDLE_VALUE) FindClose(level->subdirectories);
    level->matches = level->subdirectories = INVALID_HANDLE_VALUE;
}

// Fails without touching depth when the stack is full or the directory does not fit; a copy result
// of size-1 or more counts as too long.
bool PushLevel(RecursiveFind* find, const char* directory)
{
    if (find->depth >= kFindMaxDepth) return false;
    FindLevel* level = &find->levels[find->depth];
    if (SafeCopy(level->directory, sizeof level->directory, directory) >= sizeof level->directory - 1) return false;
    // Both searches start unopened; RecursiveFindNext opens them when it first needs them.
    level->matches = level->subdirectories = INVALID_HANDLE_VALUE;
    level->matchesDone = false;
    ++find->depth;
    return true;
}

// The separator a directory uses: its first "\" or "/", else "\".
char SeparatorOf(const char* directory)
{
    // TextNext steps by whole characters, so a trail byte of a double-byte character is never
    // taken for a separator.
    for (const char* p = directory; *p; p = TextNext(p))
        if (*p == '\\' || *p == '/') return *p;
    return '\\';
}

bool EndsInSeparator(const char* text)
{
    size_t n = std::strlen(text);
    if (!n) return false;
    // TextPrev finds the start of the last character for the same double-byte reason.
    const char* last = TextPrev(text, text + n);
    return *last == '\\' || *last == '/';
}

// Joins a level's directory and a name; false when too long.
bool Join(char* out, size_t size, const char* directory, const char* name)
{
    size_t d = std::strlen(directory), n = std::strlen(name);
    // Both the buffer and MAX_PATH bound the result: a 250-character directory plus a 10-character
    // name gives 260, more than 259, and is refused.
    if (d + n + 1 > size || d + n > MAX_PATH - 1) return false;
    std::memcpy(out, directory, d);
    std::memcpy(out + d, name, n + 1);
    return true;
}

bool Wanted(const RecursiveFind* find, const WIN32_FIND_DATAA& data)
{
    if (IsDotName(data.cFileName)) return false;
    bool isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return isDirectory ? (find->flags & kFindDirectories) != 0 : (find->flags & kFindFiles) != 0;
}

}  // namespace

int RecursiveFindStart(RecursiveFind* find, const char* directory, const char* pattern, int flags)
{
    RecursiveFindEnd(find);
    // The earlier search is closed first, so a failed start leaves depth at 0 and nothing open.
    if (!directory || !*directory || !pattern || !*pattern) return -1;
    if (SafeCopy(find->pattern, sizeof find->pattern, pattern) >= sizeof find->pattern - 1) return -1;
    char start[MAX_PATH];
    // Two bytes are kept free, for the separator appended below and the terminator.
    if (SafeCopy(start, sizeof start, directory) >= sizeof start - 2) return -1;
    if (!EndsInSeparator(start)) {
        char separator[2] = {SeparatorOf(start), '\0'};
        SafeAppend(start, sizeof start, separator);
    }
    find->flags = flags;
    return PushLevel(find, start) ? 0 : -1;
}

int RecursiveFindNext(RecursiveFind* find, char* out, size_t outSize, DWORD* attributes, uint32_t* size)
{
    WIN32_FIND_DATAA data;
    char path[MAX_PATH];
    while (find->depth > 0) {
        FindLevel* level = &find->levels[find->depth - 1];
        // First the matches of the pattern in this directory.
        while (!level->matchesDone) {
            bool got;
            if (level->matches == INVALID_HANDLE_VALUE) {
                // A pattern that would make the path too long ends this level's matches only, not
                // the whole search.
                if (!Join(path, sizeof path, level->directory, find->pattern)) {
                    level->matchesDone = true;
                    break;
                }
                level->matches = FindFirstFileA(path, &data);
                got = level->matches != INVALID_HANDLE_VALUE;
            } else {
                got = FindNextFileA(level->matches, &data) != 0;
            }
            if (!got) {
                // After a failed FindFirstFileA the handle is already invalid, so only an
                // exhausted search is closed here.
                if (level->matches != INVALID_HANDLE_VALUE) FindClose(level->matches);
                level->matches = INVALID_HANDLE_VALUE;
                level->matchesDone = true;
                break;
            }
            // Unwanted entries, and names too long for out, are skipped by looping back to
            // FindNextFileA.
            if (!Wanted(find, data)) continue;
            if (!Join(out, outSize, level->directory, data.cFileName)) continue;
            if (attributes) *attributes = data.dwFileAttributes;
            // Only 32 bits are returned, so a size of 4 GiB or more is reported as 0xFFFFFFFF.
            if (size) *size = data.nFileSizeHigh ? 0xFFFFFFFFu : data.nFileSizeLow;
            return 0;
        }
        // Then each subdirectory, depth first.
        bool descended = false;
        if (find->flags & kFindRecurse) {
            // This search stays open across calls: when a child level pushed below is later
            // popped, the loop carries on with the next sibling.
            for (;;) {
                bool got;
                if (level->subdirectories == INVALID_HANDLE_VALUE) {
                    if (!Join(path, sizeof path, level->directory, "*")) break;
                    level->subdirectories = FindFirstFileA(path, &data);
                    got = level->subdirectories != INVALID_HANDLE_VALUE;
                    // A failed first search must not be retried forever.
                    if (!got) break;
                } else {
                    got = FindNextFileA(level->subdirectories, &data) != 0;
                }
                if (!got) break;
                if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || IsDotName(data.cFileName)) continue;
                // A link leads out of the tree: never entered.
                if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
                // At the depth limit subdirectories are passed over, not entered; the current
                // level still finishes.
                if (find->depth >= kFindMaxDepth) continue;
                char sub[MAX_PATH];
                if (!Join(sub, sizeof sub, level->directory, data.cFileName)) continue;
                // The child keeps the separator style of its parent.
                char separator[2] = {SeparatorOf(level->directory), '\0'};
                if (SafeAppend(sub, sizeof sub, separator) >= sizeof sub - 1) continue;
                if (PushLevel(find, sub)) {
                    descended = true;
                    break;
                }
            }
        }
        // Descending restarts the outer loop at the new top level, leaving this level's
        // subdirectory search open.
        if (descended) continue;
        // Level exhausted: both handles are closed and it is popped; once depth reaches 0, this
        // and every later call returns -1.
        CloseLevel(level);
        --find->depth;
    }
    return -1;
}

void RecursiveFindEnd(RecursiveFind* find)
{
    // Does nothing at depth 0; since RecursiveFindStart calls it, depth must be 0 before the first
    // start.
    while (find->depth > 0) {
        CloseLevel(&find->levels[find->depth - 1]);
        --find->depth;
    }
}
