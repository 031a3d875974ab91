#include "files/media_db.h"

// Placeholder until the media database lands.
void MediaAbortRequest() {}
const char* TransferCurrentMedia() { return ""; }
const char* TransferCurrentComponent() { return ""; }
