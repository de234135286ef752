#include "LeadingNumber.h"

#include "GatewayFailure.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <string>

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

/** The longest prefix of `s` that is a number, in C syntax for strtod. */
std::string numberPrefix(const std::string& s) {
    size_t i = 0;
    std::string out;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        out += s[i++];
    bool digits = false;
    while (i < s.size() && isDigit(s[i])) {
        out += s[i++];
        digits = true;
    }
    if (i < s.size() && s[i] == '.') {
        out += s[i++];
        while (i < s.size() && isDigit(s[i])) {
            out += s[i++];
            digits = true;
        }
    }
    // A sign or a point alone is no number: "-." gives the empty text, while "5." and ".5" pass.
    if (!digits)
        return {};
    // An exponent counts only with a digit behind it: "12e+" stays "12". "1d3" becomes "1e3",
    // since strtod knows no 'd'.
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E' || s[i] == 'd' || s[i] == 'D')) {
        size_t j = i + 1;
        std::string exp = "e";
        if (j < s.size() && (s[j] == '+' || s[j] == '-'))
            exp += s[j++];
        if (j < s.size() && isDigit(s[j])) {
            while (j < s.size() && isDigit(s[j]))
                exp += s[j++];
            out += exp;
        }
    }
    return out;
}

locale_t classicLocale() {
    static locale_t loc = newlocale(LC_NUMERIC_MASK, "C", nullptr);
    return loc;
}

/** The number at the start of `text`, rounded to a whole number and held in [min, max]. */
qint64 readRounded(const QString& text, qint64 min, qint64 max) {
    std::string compact;
    compact.reserve(static_cast<size_t>(text.size()));
    for (QChar c : text) {
        // Only blanks, tabs and line feeds are skipped; a carriage return ends the number.
        if (c == u' ' || c == u'\t' || c == u'\n')
            continue;
        // Anything outside ASCII ends a number anyway.
        compact += c.unicode() < 0x80 ? static_cast<char>(c.unicode()) : '\x01';
    }
    const std::string number = numberPrefix(compact);
    if (number.empty())
        return 0;
    const bool whole = number.find_first_of(".e") == std::string::npos;
    if (whole) {
        // Digits alone are read exactly: a double holds only 53 bits of a 64-bit number.
        errno = 0;
        const long long value = strtoll_l(number.c_str(), nullptr, 10, classicLocale());
        if (errno == ERANGE || value < min || value > max)
            throw GatewayFailure{OverflowError, QStringLiteral("overflow")};
        return value;
    }
    const double value = strtod_l(number.c_str(), nullptr, classicLocale());
    const double rounded = std::nearbyint(value); // default rounding: halves to even
    // 2^63 itself is the first double past the 64-bit range; every smaller one converts.
    if (!std::isfinite(rounded) || rounded < static_cast<double>(min) ||
        rounded >= std::ldexp(1.0, 63) || static_cast<qint64>(rounded) > max)
        throw GatewayFailure{OverflowError, QStringLiteral("overflow")};
    return static_cast<qint64>(rounded);
}

} // namespace

qint32 readLeadingNumber(const QString& text) {
    return static_cast<qint32>(
        readRounded(text, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

qint64 readMessageNumber(const QString& text) {
    return readRounded(text, std::numeric_limits<qint32>::min(),
                       std::numeric_limits<qint64>::max());
}
