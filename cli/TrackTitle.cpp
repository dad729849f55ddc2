/*
 * Pulls a track's title out of its description and turns it into UTF-8 in two separate steps.
 * TrackTitle reads the whole file and cuts out the counted string after the first "Track{";
 * whatever does not fit that shape gives an empty title. TextAsUtf8 then takes such raw bytes,
 * keeps them if IsUtf8 accepts them and otherwise re-codes each byte above 0x7F.
 */
#include "TrackTitle.h"

#include <cstdint>
#include <fstream>
#include <iterator>

namespace nax {

std::string TrackTitle(const std::string& trackName)
{
    std::ifstream in(trackName, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // With Track{5 "Hello", at moves past the brace to the 5, and space ends up on the blank after
    // it.
    size_t at = text.find("Track{");
    if (at == std::string::npos)
        return {};
    at += 6;
    size_t space = text.find(' ', at);
    // One to three digits are accepted, so length stays at 999 or below and the sums further down
    // cannot overflow.
    if (space == std::string::npos || space == at || space - at > 3)
        return {};
    size_t length = 0;
    for (size_t i = at; i < space; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return {};
        length = length * 10 + static_cast<size_t>(text[i] - '0');
    }
    // The size test comes first: once it passes, space + 1 is inside the text and may be read.
    if (space + 2 + length > text.size() || text[space + 1] != '"')
        return {};
    return text.substr(space + 2, length);
}

namespace {

bool IsUtf8(const std::string& text)
{
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        size_t more;
        uint32_t value;
        if (c < 0x80) {
            // C0 and C1 could only begin overlong forms, and F5 and above only values past
            // U+10FFFF, so the ranges leave them out.
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
            value = c & 0x1Fu;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            value = c & 0x0Fu;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            value = c & 0x07u;
        } else {
            return false;
        }
        // The last continuation byte is at i + more; a sequence cut off by the end of the text is
        // refused before it is read.
        if (i + more >= text.size())
            return false;
        for (size_t k = 1; k <= more; ++k) {
            const auto d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (d & 0x3Fu);
        }
        // Overlong forms, surrogates and values past U+10FFFF.
        if ((more == 2 && value < 0x800) || (more == 3 && value < 0x10000) || value > 0x10FFFF ||
            (value >= 0xD800 && value <= 0xDFFF))
            return false;
        i += more + 1;
    }
    return true;
}

} // namespace

std::string TextAsUtf8(const std::string& text)
{
    if (IsUtf8(text))
        return text;
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // 0xE9 becomes 0xC3 0xA9: the top two bits go into the first byte, the low six into
            // the second.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

} // namespace nax
