/*
 * Builds and shows a modal error box for a message id. The disk-space, support-directory and
 * low-memory ids use the fixed startup texts and caption. Any other id is loaded through the
 * message lookup, cut to kMessageTextLimit characters, formatted with the string argument only
 * when ErrorTakesStringArgument allows it, and shown under the caption loaded from
 * MSG_INIT_ERROR_CAPTION. The settings' message box flags, when settings exist, are added to the
 * hand icon.
 */
#include "core/error_box.h"

#include "core/message_loader.h"
#include "res/resource_ids.h"
#include "core/safe_format.h"
#include "core/startup_settings.h"
#include "core/text_dbcs.h"

namespace {

constexpr size_t kMessageTextLimit = 200;

int Show(HWND owner, unsigned id, const char* textArgument, long numberArgument)
{
    char caption[kStartupTextSize];
    char text[1024];
    SafeCopy(caption, sizeof caption, g_startupTexts.caption);
    switch (id) {
    case ERR_DISK_SPACE:
        FormatWithNumber(text, sizeof text, g_startupTexts.diskSpace, numberArgument);
        break;
    case ERR_SUPPORT_DIR:
        SafeCopy(text, sizeof text, g_startupTexts.supportDirectory);
        break;
    case ERR_LOW_MEMORY:
        SafeCopy(text, sizeof text, g_startupTexts.lowMemory);
        break;
    default: {
        const char* message = LoadMessage(id);
        char limited[kMessageTextLimit + 1];
        SafeCopy(limited, sizeof limited, message ? message : "");
        // Only the listed ids get the argument; a null argument is formatted as an empty string. A
        // missing message gives an empty box text.
        if (ErrorTakesStringArgument(id))
            FormatWithString(text, sizeof text, limited, textArgument ? textArgument : "");
        else
            SafeCopy(text, sizeof text, limited);
        const char* title = LoadMessage(MSG_INIT_ERROR_CAPTION);
        SafeCopy(caption, sizeof caption, title ? title : "");
        break;
    }
    }
    // With no settings loaded yet, no extra flags are added.
    UINT extra = g_settings ? g_settings->messageBoxFlags : 0;
    MessageBoxA(owner, text, caption, MB_ICONHAND | extra);
    return 1;
}

}  // namespace

bool ErrorTakesStringArgument(unsigned id)
{
    switch (id) {
    case 11113: case 11134: case 11137: case 11139: case 11141:
    case 11142: case 11143: case 11144: case 11149:
        return true;
    default:
        return false;
    }
}

int ShowErrorBox(HWND owner, unsigned id, const char* argument) { return Show(owner, id, argument, 0); }

int ShowErrorBoxNumber(HWND owner, unsigned id, long argument) { return Show(owner, id, nullptr, argument); }
