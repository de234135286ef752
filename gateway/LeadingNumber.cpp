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
    if (!digits)
        return {};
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

} // namespace

qint32 readLeadingNumber(const QString& text) {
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
    errno = 0;
    const double value = strtod_l(number.c_str(), nullptr, classicLocale());
    const double rounded = std::nearbyint(value); // default rounding: halves to even
    if (!std::isfinite(rounded) || rounded < std::numeric_limits<qint32>::min() ||
        rounded > std::numeric_limits<qint32>::max())
        throw GatewayFailure{OverflowError, QStringLiteral("overflow")};
    return static_cast<qint32>(rounded);
}
