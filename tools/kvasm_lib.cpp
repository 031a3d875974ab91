// kvasm library entry points shared by the tool and the tests.
#include "tools/kvasm_lib.h"

namespace kvasm {

// Assembly goes through AssembleImage and then WriteScriptImage. On failure, bytes is left
// untouched.
bool Assemble(const std::string& source, const std::string& fileName, std::vector<uint8_t>* bytes, std::string* error)
{
    kvfmt::ScriptImage image;
    if (!AssembleImage(source, fileName, &image, error)) return false;
    *bytes = kvfmt::WriteScriptImage(image);
    return true;
}

std::string DescribeParseError(const kvfmt::ParseResult& result)
{
    // kind stays empty for an error value that the switch does not list.
    const char* kind = "";
    switch (result.error) {
    case kvfmt::ScriptError::None: kind = "no error"; break;
    case kvfmt::ScriptError::Empty: kind = "empty file"; break;
    case kvfmt::ScriptError::Checksum: kind = "bad checksum"; break;
    case kvfmt::ScriptError::VersionLow: kind = "version too old"; break;
    case kvfmt::ScriptError::VersionHigh: kind = "version too new"; break;
    case kvfmt::ScriptError::BadOperation: kind = "bad operation number"; break;
    case kvfmt::ScriptError::Malformed: kind = "malformed script"; break;
    case kvfmt::ScriptError::Refused: kind = "refused"; break;
    }
    // A null result.what becomes empty text, for example "bad checksum:  at offset 0 (engine
    // message N)".
    return std::string(kind) + ": " + (result.what ? result.what : "") + " at offset " + std::to_string(result.offset) +
           " (engine message " + std::to_string(kvfmt::ScriptErrorMessage(result.error)) + ")";
}

}  // namespace kvasm
