/*
 * Converts text between UTF-8 and UTF-16 one code point at a time. The shared loop in convert
 * calls a decoder, which reads a code point and advances the index, then an encoder, which writes
 * it as one to four units into a small array; these are copied out only when a buffer was given.
 * Malformed input is replaced in the decoders, so the encoders receive valid code points only. No
 * terminator is added to the result.
 */
#include <WindowsServices/text.h>

#include <WindowsServices/errors.h>

#include <limits>

namespace WindowsServices {

namespace {

constexpr char32_t ReplacementCharacter = 0xFFFD;

// Decodes one code point at text[i], advancing i; malformed input gives U+FFFD and skips the
// longest invalid prefix (at least one byte).
char32_t decodeUtf8(std::string_view text, size_t &i)
{
    const auto byte = [&](size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    int length = 0;
    char32_t codePoint = 0;
    // The smallest code point that needs this length. Anything below it is an overlong form: E0 80
    // 80 decodes to 0, under 0x800, and is replaced at the end.
    char32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
        minimum = 0x10000;
    } else {
        // Stray continuation bytes, C0 and C1 (which could only start overlong forms) and F5
        // upwards end here and are skipped singly.
        ++i;
        return ReplacementCharacter;
    }
    size_t next = i + 1;
    for (int k = 1; k < length; ++k, ++next) {
        if (next >= text.size() || (byte(next) & 0xC0) != 0x80) {
            // The offending byte is not consumed but decoded afresh by the next call: in E2 82 41
            // the first two bytes give one U+FFFD and 41 still gives 'A'.
            i = next;
            return ReplacementCharacter;
        }
        // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        codePoint = (codePoint << 6) | (byte(next) & 0x3F);
    }
    i = next;
    // The lead ranges let some bad values through: ED A0 80 gives the surrogate 0xD800, and F4 90
    // 80 80 gives 0x110000. Such a sequence is consumed whole for one replacement.
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return ReplacementCharacter;
    return codePoint;
}

char32_t decodeUtf16(WideStringView text, size_t &i)
{
    const char16_t unit = text[i++];
    if (unit < 0xD800 || unit > 0xDFFF)
        return unit;
    // A high surrogate without a low one after it is replaced alone; the unit that follows stays
    // for the next call.
    if (unit <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
        const char16_t low = text[i++];
        // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        return 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (low - 0xDC00);
    }
    return ReplacementCharacter; // a lone surrogate
}

template<typename Output, typename Input, typename Decode, typename Encode>
int convert(Input text, Output *output, int outputCapacity, Decode decode, Encode encode)
{
    if (text.empty() || outputCapacity < 0 || (outputCapacity > 0 && output == nullptr)) {
        setLastError(ErrorCode::InvalidParameter);
        return 0;
    }
    size_t length = 0;
    Output units[4];
    for (size_t i = 0; i < text.size();) {
        const int count = encode(decode(text, i), units);
        if (outputCapacity > 0) {
            // Tested before any unit of the code point is copied, so a surrogate pair or
            // multi-byte sequence is never cut in half. Units written earlier stay in the buffer
            // although 0 is returned.
            if (length + static_cast<size_t>(count) > static_cast<size_t>(outputCapacity)) {
                setLastError(ErrorCode::InsufficientBuffer);
                return 0;
            }
            for (int k = 0; k < count; ++k)
                output[length + static_cast<size_t>(k)] = units[k];
        }
        length += static_cast<size_t>(count);
        // The result must fit an int. This matters when only measuring, as a given buffer already
        // bounds the length by its capacity.
        if (length > static_cast<size_t>(std::numeric_limits<int>::max())) {
            setLastError(ErrorCode::InvalidParameter);
            return 0;
        }
    }
    return static_cast<int>(length);
}

int encodeUtf16(char32_t codePoint, WideChar *units)
{
    if (codePoint < 0x10000) {
        units[0] = static_cast<WideChar>(codePoint);
        return 1;
    }
    // The reverse of decodeUtf16: 0x1F600 leaves 0xF600, whose upper ten bits 0x3D give D83D and
    // lower ten bits 0x200 give DE00.
    codePoint -= 0x10000;
    units[0] = static_cast<WideChar>(0xD800 + (codePoint >> 10));
    units[1] = static_cast<WideChar>(0xDC00 + (codePoint & 0x3FF));
    return 2;
}

int encodeUtf8(char32_t codePoint, char *units)
{
    // The limits match the minimum values of decodeUtf8, so each code point gets its shortest
    // form: 0x20AC falls in the three-byte case and becomes E2 82 AC.
    if (codePoint < 0x80) {
        units[0] = static_cast<char>(codePoint);
        return 1;
    }
    if (codePoint < 0x800) {
        units[0] = static_cast<char>(0xC0 | (codePoint >> 6));
        units[1] = static_cast<char>(0x80 | (codePoint & 0x3F));
        return 2;
    }
    if (codePoint < 0x10000) {
        units[0] = static_cast<char>(0xE0 | (codePoint >> 12));
        units[1] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        units[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
        return 3;
    }
    units[0] = static_cast<char>(0xF0 | (codePoint >> 18));
    units[1] = static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    units[2] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    units[3] = static_cast<char>(0x80 | (codePoint & 0x3F));
    return 4;
}

} // namespace

int utf8ToUtf16(std::string_view text, WideChar *output, int outputCapacity)
{
    return convert(text, output, outputCapacity, decodeUtf8, encodeUtf16);
}

int utf16ToUtf8(WideStringView text, char *output, int outputCapacity)
{
    return convert(text, output, outputCapacity, decodeUtf16, encodeUtf8);
}

} // namespace WindowsServices
