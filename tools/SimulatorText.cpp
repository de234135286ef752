#include "tools/SimulatorText.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>

namespace simtext {
namespace {

/**
 * A conversion descriptor per thread and direction: opening one per parameter cost more than
 * the rest of a request's handling, with hundreds of sessions in flight.
 */
class Converter {
public:
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Converter() {
        if (ok())
            iconv_close(m_cd);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    /** The descriptor in its initial state. */
    iconv_t reset() {
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        return m_cd;
    }

private:
    iconv_t m_cd;
};

std::string convert(const std::string& in, Converter& converter) {
    if (!converter.ok())
        return in;
    iconv_t cd = converter.reset();
    std::string out;
    out.resize(in.size() * 4 + 16);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    while (srcLeft > 0) {
        if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1)) {
            if (errno == E2BIG)
                break;
            // Undecodable byte: keep going with a question mark, as a lenient gateway would.
            if (dstLeft > 0) {
                *dst++ = '?';
                --dstLeft;
            }
            ++src;
            --srcLeft;
        }
    }
    out.resize(out.size() - dstLeft);
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/** Classic ASP decoding: %XX bytes, '+' is a blank. */
std::string percentDecode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() + 0 && hexValue(s[i + 1]) >= 0 &&
            hexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else if (s[i] == '+') {
            out += ' ';
        } else {
            out += s[i];
        }
    }
    return out;
}

/** The parts of a query between its '&'s, empty ones included: "" is one empty part. */
std::vector<std::string> queryParts(const std::string& query) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos)
            end = query.size();
        parts.push_back(query.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

} // namespace

std::string gbkToUtf8(const std::string& s) {
    thread_local Converter converter("UTF-8", "GBK");
    return convert(s, converter);
}
std::string utf8ToGbk(const std::string& s) {
    thread_local Converter converter("GBK//TRANSLIT", "UTF-8");
    return convert(s, converter);
}

std::vector<std::pair<std::string, std::string>> parseQuery(const std::string& query) {
    std::vector<std::pair<std::string, std::string>> params;
    for (const std::string& part : queryParts(query)) {
        if (part.empty())
            continue;
        const size_t eq = part.find('=');
        const std::string name = eq == std::string::npos ? part : part.substr(0, eq);
        const std::string value = eq == std::string::npos ? std::string() : part.substr(eq + 1);
        params.emplace_back(gbkToUtf8(percentDecode(name)), gbkToUtf8(percentDecode(value)));
    }
    return params;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string xmlEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string maskQuery(const std::string& query) {
    std::string out;
    bool first = true;
    for (std::string part : queryParts(query)) {
        const size_t eq = part.find('=');
        if (eq != std::string::npos && lower(part.substr(0, eq)) == "pwd")
            part = part.substr(0, eq + 1) + "***";
        if (!first)
            out += '&';
        out += part;
        first = false;
    }
    return out;
}

std::string cookieValue(const std::string& header, const std::string& name) {
    size_t pos = 0;
    while (pos < header.size()) {
        size_t end = header.find(';', pos);
        if (end == std::string::npos)
            end = header.size();
        std::string part = header.substr(pos, end - pos);
        size_t first = part.find_first_not_of(' ');
        if (first != std::string::npos)
            part = part.substr(first);
        if (part.rfind(name + "=", 0) == 0)
            return part.substr(name.size() + 1);
        pos = end + 1;
    }
    return {};
}

} // namespace simtext
