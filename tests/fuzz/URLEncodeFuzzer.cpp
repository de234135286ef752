// One input is a text. For every valid UTF-8 input URLEncode must give what iconv's GBK gives,
// character by character: letters, digits and '@' as they are, every other character as its GBK
// bytes in %XX form, and a character GBK cannot hold as %3F.
#include "FuzzCheck.h"
#include "gateway/URLEncode.h"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <iconv.h>
#include <string>
#include <vector>

namespace {

/** The code points of strictly valid UTF-8 (no overlong forms, no surrogates); false if not. */
bool decodeUtf8(const std::uint8_t* p, std::size_t n, std::vector<std::string>& chars) {
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t b = p[i];
        std::size_t len = 0;
        char32_t cp = 0;
        if (b < 0x80) {
            len = 1;
            cp = b;
        } else if (b >= 0xC2 && b <= 0xDF) {
            // 0xC0 and 0xC1 are left out of this range because they could only start an overlong
            // form of an ASCII character.
            len = 2;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            cp = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            cp = b & 0x07;
        } else {
            return false;
        }
        // A sequence cut short by the end of the input is refused here, before its continuation
        // bytes are read.
        if (i + len > n)
            return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E4 BD A0 starts as 0x4, becomes 0x13D and ends
            // as 0x4F60.
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // The longer overlong forms show only in the finished value: E0 80 80 gives 0, below
        // 0x800. F4 90 80 80 gives 0x110000, past the last code point.
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        chars.emplace_back(reinterpret_cast<const char*>(p + i), len);
        i += len;
    }
    return true;
}

// Converts each character on its own, so that one GBK cannot hold turns into %3F without
// disturbing its neighbours.
std::string expected(const std::vector<std::string>& chars) {
    static iconv_t gbk = iconv_open("GBK", "UTF-8");
    FUZZ_CHECK(gbk != reinterpret_cast<iconv_t>(-1));
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const std::string& ch : chars) {
        const unsigned char c = static_cast<unsigned char>(ch[0]);
        if (ch.size() == 1 && (std::isalnum(c) || c == '@') && c < 0x80) {
            out += ch;
            continue;
        }
        char buf[16];
        char* src = const_cast<char*>(ch.data());
        std::size_t srcLeft = ch.size();
        char* dst = buf;
        std::size_t dstLeft = sizeof buf;
        // Null buffers put the shared descriptor back in its initial state, so a failed conversion
        // leaves nothing behind for the next character.
        iconv(gbk, nullptr, nullptr, nullptr, nullptr);
        std::string bytes;
        // iconv lowers dstLeft as it writes, so the size of buf less dstLeft is the number of
        // bytes produced. The "?" takes the same path through the hex loop as real GBK bytes.
        if (iconv(gbk, &src, &srcLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1) ||
            srcLeft != 0)
            bytes = "?";
        else
            bytes.assign(buf, sizeof buf - dstLeft);
        // The character 登 is B5 C7 in GBK and comes out as %B5%C7; a space comes out as %20.
        for (const char b : bytes) {
            const auto u = static_cast<unsigned char>(b);
            out += '%';
            out += hex[u >> 4];
            out += hex[u & 0xF];
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> chars;
    // Invalid input is skipped because QString::fromUtf8 replaces bad bytes, and the two sides
    // would then encode different texts.
    if (!decodeUtf8(data, size, chars))
        return 0;
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::string got = URLEncode(text).toStdString();
    const std::string want = expected(chars);
    if (got != want) {
        std::fprintf(stderr, "URLEncode gave %s\niconv's GBK gives %s\n", got.c_str(),
                     want.c_str());
        FUZZ_CHECK(got == want);
    }
    return 0;
}
