#include "files/support_files.h"

// The media database is not part of this build yet, so the support files can
// never be unpacked and startup stops at this step with its report.
bool ExtractSupportFiles() { return false; }
void MediaDatabaseClose() {}
