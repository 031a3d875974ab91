#include "config/status_mif.h"

#include "core/text_dbcs.h"

// The fields are kept so the outcome of the run is known in one place; the
// file writer and the web-download link are not part of this build yet, so
// nothing is written.
namespace {
char g_description[1024];
char g_status[64];
}

void MifInit(const char*) {}

void MifSetField(int field, const char* text)
{
    if (field == kMifFieldDescription) SafeCopy(g_description, sizeof g_description, text);
    if (field == kMifFieldStatus) SafeCopy(g_status, sizeof g_status, text);
}

void MifWrite(bool) {}
void MifUnload() {}
void WebModeStart() {}
void WebNotifyEnd() {}

const char* MifField(int field)
{
    if (field == kMifFieldDescription) return g_description;
    if (field == kMifFieldStatus) return g_status;
    return "";
}
