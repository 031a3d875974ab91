// The status MIF file for software-distribution systems and the cooperation
// with a web-download parent application.
#pragma once
#include <cstddef>

constexpr int kMifFieldManufacturer = 12;
constexpr int kMifFieldProduct = 20;
constexpr int kMifFieldVersion = 28;
constexpr int kMifFieldLocale = 36;
constexpr int kMifFieldSerial = 44;
constexpr int kMifFieldInstallation = 52;
constexpr int kMifFieldStatus = 65;
constexpr int kMifFieldDescription = 73;
// Not a field: a failure text; the description becomes the text, the status
// "Failed", and the run counts as failed.
constexpr int kMifFieldFailure = -1;

// Prepares the MIF writer for `path` (the -m switch): the template is read
// from the engine's resources.  Done once.
void MifInit(const char* path);
// Sets one field's text.  Nothing happens unless the MIF was prepared; a
// text of 255 characters or more, or one that would not fit its line of the
// file, is ignored and the field keeps its text.
void MifSetField(int field, const char* text);
// Writes the MIF file (through the outside library when it is there and
// answers, else from the template); `release` drops the template afterwards.
void MifWrite(bool release);
// Releases the MIF library.
void MifUnload();
// True once a failure text was set (the run then never reports success).
bool MifRunFailed();
// The text of a field (empty when unset); lets tests and teardown read it.
const char* MifField(int field);

// Links the run to the web-download parent (-zi): finds its window and
// creates the hidden reply window; on failure the code is reported and web
// mode stays off.
void WebModeStart();
// True while linked to a web-download parent.
bool WebModeActive();
// Asks the parent for media disk `diskIndex` (from 0) and waits for its
// answer; `poll`, when given, is called every 50 ms and a negative result
// cancels.  0 when the parent delivered the file, else -2 (the parent
// reported an error), -3 (the parent went away), -4 (cancelled); the error
// is shown in a box.
int WebRequestFile(int diskIndex, int (*poll)());
// Tells the linked web-download parent that the run has ended.
void WebNotifyEnd();
