/*
 * Copies a text sequence by sequence, replacing what does not decode as UTF-8. The helper measures
 * the sequence at a position and the loop advances by that length, so valid text comes through
 * unchanged.
 */
#include "base/utf8.h"

namespace haru {

namespace {

// The length of the valid UTF-8 sequence at s[i], or 0.
size_t sequenceLength(const std::string& s, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b = byte(i);
    if (b < 0x80) return 1;
    size_t n = 0;
    unsigned lowest = 0; // the smallest code point of that length: no overlong forms
    unsigned cp = 0;
    if ((b & 0xE0) == 0xC0)
        n = 2, lowest = 0x80, cp = b & 0x1F;
    else if ((b & 0xF0) == 0xE0)
        n = 3, lowest = 0x800, cp = b & 0x0F;
    else if ((b & 0xF8) == 0xF0)
        n = 4, lowest = 0x10000, cp = b & 0x07;
    else
        return 0;
    // Checked before the continuation bytes are read, so a sequence cut off by the end of the text
    // is not read past it.
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // Besides overlong forms, this refuses surrogates and anything beyond the last code point.
    if (cp < lowest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

} // namespace

std::string validUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t n = sequenceLength(text, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // Moving on by one byte lets a valid character after a broken sequence survive: E2 82
            // 41 gives two replacements and "A".
            ++i;
        } else {
            out.append(text, i, n);
            i += n;
        }
    }
    return out;
}

} // namespace haru
