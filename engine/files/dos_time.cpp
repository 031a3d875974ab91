// DOS dates and times.
#include "files/dos_time.h"

#include <windows.h>

#include "files/file_io.h"

namespace {

// Three-way comparison of two unsigned field values: 1, -1 or 0.
int Compare(uint32_t a, uint32_t b) { return a > b ? 1 : a < b ? -1 : 0; }

}  // namespace

int DosDateTimeValid(uint16_t date, uint16_t time)
{
    // The year is 1980 plus bits 15-9, so 1980 to 2107; for example 2024-02-29 packs as 44<<9 |
    // 2<<5 | 29 = 22621.
    unsigned year = 1980u + (date >> 9);
    unsigned month = (date >> 5) & 0xF;
    unsigned day = date & 0x1F;
    unsigned hours = time >> 11;
    unsigned minutes = (time >> 5) & 0x3F;
    unsigned twoSeconds = time & 0x1F;
    if (month < 1 || month > 12 || day < 1 || hours > 23 || minutes > 59 || twoSeconds > 29) return 0;
    static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian rule: 2024 is a leap year, while 2100 is divisible by 100 but not 400, so day 29
    // of month 2 passes for 2024 and fails for 2100.
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    unsigned limit = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
    return day <= limit;
}

int DosTimeCompare(uint32_t packedA, uint32_t packedB)
{
    // The date sits in the low half and the time in the high half, as DosTimePack builds them.
    // Comparing the fields one by one keeps the time half from outranking the date.
    uint32_t dateA = packedA & 0xFFFF, dateB = packedB & 0xFFFF;
    uint32_t timeA = packedA >> 16, timeB = packedB >> 16;
    // Field by field, most significant first.
    const int shifts[3] = {9, 5, 0};
    const uint32_t masks[3] = {0x7F, 0xF, 0x1F};
    // For example, 2024-03-01 against 2024-02-29 ties on the year, then month 3 > 2 returns 1
    // without looking at the day.
    for (int i = 0; i < 3; ++i)
        if (int c = Compare((dateA >> shifts[i]) & masks[i], (dateB >> shifts[i]) & masks[i])) return c;
    const int timeShifts[3] = {11, 5, 0};
    const uint32_t timeMasks[3] = {0x1F, 0x3F, 0x1F};
    for (int i = 0; i < 3; ++i)
        if (int c = Compare((timeA >> timeShifts[i]) & timeMasks[i], (timeB >> timeShifts[i]) & timeMasks[i]))
            return c;
    return 0;
}

int FileDosTimeGet(const char* path, uint16_t* date, uint16_t* time)
{
    FileHandle h = FileOpen(path, kFileModeRead);
    if (h == kNoFile) return 0;
    int ok = FileHandleDosTimeGet(h, date, time);
    FileClose(h);
    return ok;
}

int FileHandleDosTimeGet(FileHandle file, uint16_t* date, uint16_t* time)
{
    FILETIME written, local;
    WORD d = 0, t = 0;
    // GetFileTime gives UTC, which is turned into local time before the DOS form. When any step
    // fails, *date and *time are left untouched.
    if (!GetFileTime(reinterpret_cast<HANDLE>(file), nullptr, nullptr, &written) ||
        !FileTimeToLocalFileTime(&written, &local) || !FileTimeToDosDateTime(&local, &d, &t))
        return 0;
    if (date) *date = d;
    if (time) *time = t;
    return 1;
}

int FileHandleDosTimeSet(FileHandle file, uint16_t date, uint16_t time)
{
    // Values that are not valid are refused before any conversion; for example, minutes 60 or day
    // 31 in April return 0.
    if (!DosDateTimeValid(date, time)) return 0;
    FILETIME local, written;
    if (!DosDateTimeToFileTime(date, time, &local) || !LocalFileTimeToFileTime(&local, &written)) return 0;
    return SetFileTime(reinterpret_cast<HANDLE>(file), nullptr, nullptr, &written) ? 1 : 0;
}

int FileDosTimeSet(const char* path, uint16_t date, uint16_t time)
{
    if (!DosDateTimeValid(date, time)) return 0;
    FileHandle h = FileOpen(path, kFileModeReadWrite);
    if (h == kNoFile) return 0;
    int ok = FileHandleDosTimeSet(h, date, time);
    FileClose(h);
    return ok;
}

int FileTimeCompare(const char* pathA, const char* pathB)
{
    uint16_t da, ta, db, tb;
    // -999 lies outside -1..1, so a caller can tell an unreadable file apart from an ordering.
    if (!FileDosTimeGet(pathA, &da, &ta) || !FileDosTimeGet(pathB, &db, &tb)) return -999;
    return DosTimeCompare(DosTimePack(da, ta), DosTimePack(db, tb));
}
