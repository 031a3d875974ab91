// The status MIF file for software-distribution systems and the cooperation
// with a web-download parent application.
#pragma once

constexpr int kMifFieldLocale = 36;
constexpr int kMifFieldSerial = 44;
constexpr int kMifFieldStatus = 65;
constexpr int kMifFieldDescription = 73;

// Prepares the MIF writer for `path` (the -m switch).
void MifInit(const char* path);
// Sets one field's text.
void MifSetField(int field, const char* text);
// Writes the MIF file; `final` for the last write of the run.
void MifWrite(bool final);
// Releases the MIF library.
void MifUnload();
// Links the run to the web-download parent (-zi).
void WebModeStart();
// Tells the linked web-download parent that the run has ended.
void WebNotifyEnd();
// The text of a field (empty when unset); lets tests and teardown read it.
const char* MifField(int field);
