// Parsing of the engine's command line.  Portable (no <windows.h>) so it can
// be tested natively; the caller supplies the double-byte lead-byte test of
// the system code page.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t kCommandLineBufferSize = 4192;  // the whole command line
constexpr size_t kPathBufferSize = 261;           // a path and its terminator
constexpr size_t kTextBufferSize = 1024;          // texts passed along

struct CommandLineOptions {
    char passThrough[kTextBufferSize];  // unrecognised leading words (CMDLINE)
    char scriptPath[kPathBufferSize];   // -f
    char responsePath[kPathBufferSize]; // -f1
    char logPath[kPathBufferSize];      // -f2
    char debuggerArgument[kTextBufferSize]; // -d<text>
    char resourceOverride[kPathBufferSize]; // -q
    char selectorHex[32];               // -q1, the hexadecimal digits as given
    char mifName[kPathBufferSize];      // -m (file name, "status.mif" by default)
    char mifSerial[kTextBufferSize];    // -m1
    char mifLocale[kTextBufferSize];    // -m2
    char supportDirectory[kPathBufferSize]; // -x, with a trailing backslash
    char sourceDirectory[kPathBufferSize];  // -x1
    bool cleanupCopy;    // -c
    bool debug;          // -d
    bool noAutoShow;     // -so
    bool silent;         // -s followed by a blank
    bool record;         // -r
    bool trialRun;       // -t
    bool errorTrace;     // -td
    bool webMode;        // -zi
    bool mifWanted;      // -m
    bool scriptPathGiven, responsePathGiven, logPathGiven, selectorGiven;
    bool resourceOverrideGiven, supportDirectoryGiven, sourceDirectoryGiven;
    bool switchSeen;     // some switch other than -z was recognised
    bool endedInBlank;   // the command line's last character is a blank
    bool valueTooLong;   // a value did not fit its field and was dropped
};

using LeadByteTest = bool (*)(unsigned char);

// Parses `text` into `out` (which is cleared first).  Values that do not fit
// their field are dropped (the field stays empty) and `valueTooLong` is set;
// nothing is ever written past a field.
void ParseCommandLine(const char* text, LeadByteTest isLeadByte, CommandLineOptions* out);

// The pass-through text after parsing: trimmed of blanks and tabs at both ends
// when a switch was recognised, and, when the command line ended in a blank,
// cut at the last blank it still holds.
void FinishPassThrough(CommandLineOptions* options);

// The directory part of `path` including its last backslash, or "" when the
// path names no directory.
void DirectoryOf(const char* path, LeadByteTest isLeadByte, char* out, size_t outSize);
