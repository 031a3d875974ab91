// DOS dates and times: packing, comparison and the files' last-write times.
// A packed value holds the DOS date in its low 16 bits (year since 1980 in
// bits 15-9, month 8-5, day 4-0) and the DOS time in its high 16 bits (hours
// 15-11, minutes 10-5, seconds / 2 in 4-0), in local time.
#pragma once
#include <stdint.h>

#include "files/file_io.h"

inline uint32_t DosTimePack(uint16_t date, uint16_t time)
{
    return static_cast<uint32_t>(date) | (static_cast<uint32_t>(time) << 16);
}

// 1 when `date` and `time` are a real DOS date and time (month 1-12, a day
// of that month, hours below 24, minutes below 60, seconds below 60).
int DosDateTimeValid(uint16_t date, uint16_t time);
// 1 when A is newer, -1 when B is newer, 0 when equal; compared field by
// field: year, month, day, hours, minutes, two-second units.
int DosTimeCompare(uint32_t packedA, uint32_t packedB);
// The file's last-write time in local DOS form; 1 on success.
int FileDosTimeGet(const char* path, uint16_t* date, uint16_t* time);
// Sets only the last-write time, taking the values as local time; 1 on
// success, 0 when the values are not valid or the file cannot be opened.
int FileDosTimeSet(const char* path, uint16_t date, uint16_t time);
// The same on a file open for writing.
int FileHandleDosTimeSet(FileHandle file, uint16_t date, uint16_t time);
// The DOS date and time of an open file's last write (local time): 1, or 0.
int FileHandleDosTimeGet(FileHandle file, uint16_t* date, uint16_t* time);
// DosTimeCompare of the two files' times; -999 when either cannot be read.
int FileTimeCompare(const char* pathA, const char* pathB);
