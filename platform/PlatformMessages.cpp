/*
 * Puts a name into a message pattern; a pattern without "%s" comes back unchanged.
 */
#include "platform/PlatformMessages.h"

namespace nax {

std::string FormatMessage(const char* pattern, const std::string& name)
{
    std::string text = pattern;
    const size_t at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, name);
    return text;
}

} // namespace nax
