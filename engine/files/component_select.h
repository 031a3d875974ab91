// Component selection and queries over the media database: selection with
// propagation along subcomponents and "requires" links, locking, platform and
// language filters, sizes, space checks, file listing and information, setup
// types and descriptor-only media built in memory.  Every failure is a media
// error code (media_db.h) and is recorded with MediaSetError.
#pragma once
#include <cstdint>
#include "files/media_db.h"

int MediaPlatformFilter(const char* media, uint32_t codeHigh, uint32_t codeLow, int flag);
int MediaLanguageFilter(const char* media, uint32_t code, int flag);
// True when the group passes both filters of `media`.
bool FileGroupPassesFilters(const Media* media, const MdFileGroup* group);
// Size in bytes through `*size`; 0 or a negative code.
int MediaTotalSize(const char* media, const char* component, int withSubs, int expanded, uint64_t* size);
// 0 when every drive has room (drive "" and need 0); -108 with the first short root.
int MediaCheckSpace(const char* media, char* drive, size_t driveSize, uint64_t* need);
int ComponentAdd(const char* media, const char* component, uint32_t size, int selected);
// Text selectors fill `text`; number selectors `*number`.  Selector 50 appends
// to the number list `list` (an EngineList of int32_t).
int ComponentGetProperty(const char* media, const char* component, int selector, int32_t* number, char* text,
                         size_t textSize, EngineList* list);
int ComponentSetProperty(const char* media, const char* component, int selector, int32_t number, const char* text);
int ComponentSelect(const char* media, const char* component, int state);
int ComponentIsSelected(const char* media, const char* component, int* selected);
int ComponentIsLocked(const char* media, const char* component, int* locked);
int ComponentSize(const char* media, const char* component, uint64_t* size);
// Appends names to a string list (EngineList of strings).
int ComponentListSubs(const char* media, const char* component, EngineList* list);
// The visible subcomponents (or top-level components for ""): up to
// `capacity` names into `names` (may be null), their total in `*count`.  The
// names stay valid for the life of the media.
int ComponentListVisibleSubs(const char* media, const char* component, const char** names, unsigned capacity,
                             unsigned* count);
int ComponentListFiles(const char* media, const char* component, const char* pattern, EngineList* list,
                       uint32_t flags);
// Kinds 0x10000/0x20000 append numbers to `list`; others fill number and text.
int ComponentFileInfo(const char* media, const char* component, const char* spec, int kind, int32_t* number,
                      char* text, size_t textSize, EngineList* list);
int ComponentDeselectTree(const char* media, const char* component);
int SetupTypeApply(const char* media, const char* setupType);
// The display name: selector 15 (through the string table), else the part
// of the name after its last "\".
int ComponentDisplayName(const char* media, const char* component, char* text, size_t textSize);
// The component's destination text as stored (selector 4, else the nearest
// ancestor's); "" when none up its ancestors.
const char* ComponentStoredDestination(const Media* media, const MdComponent* component);
// The parent record of a subcomponent (null for a top-level component).
MdComponent* ComponentParent(const Media* media, const MdComponent* component);
