#include "URLEncode.h"

#include <QStringEncoder>
#include <iconv.h>

namespace {

/** GBK bytes of one code point; empty when GBK cannot hold it. */
class GbkEncoder {
public:
    // iconv's GBK first: ICU's also gives bytes for private-use characters (Windows'
    // user-defined area), which mean nothing agreed to a gateway and become "?" like any other
    // character GBK cannot hold. ICU only where the C library has no GBK.
    GbkEncoder() : m_iconv(iconv_open("GBK", "UTF-8")) {
        if (m_iconv == invalid())
            m_qt = QStringEncoder("GBK", QStringConverter::Flag::Stateless);
    }
    ~GbkEncoder() {
        if (m_iconv != invalid())
            iconv_close(m_iconv);
    }
    GbkEncoder(const GbkEncoder&) = delete;
    GbkEncoder& operator=(const GbkEncoder&) = delete;

    QByteArray encode(QStringView codePoint) {
        if (m_iconv == invalid() && m_qt.isValid()) {
            QByteArray bytes = m_qt.encode(codePoint);
            if (!m_qt.hasError())
                return bytes;
            // The error flag outlives resetState() on the ICU path: start afresh.
            m_qt = QStringEncoder("GBK", QStringConverter::Flag::Stateless);
            return {};
        }
        if (m_iconv == invalid())
            return {};
        QByteArray in = codePoint.toUtf8();
        char out[16];
        char* src = in.data();
        size_t srcLeft = static_cast<size_t>(in.size());
        char* dst = out;
        size_t dstLeft = sizeof out;
        iconv(m_iconv, nullptr, nullptr, nullptr, nullptr);
        if (iconv(m_iconv, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1))
            return {};
        return QByteArray(out, static_cast<qsizetype>(sizeof out - dstLeft));
    }

private:
    static iconv_t invalid() { return reinterpret_cast<iconv_t>(-1); }
    iconv_t m_iconv = invalid();
    QStringEncoder m_qt;
};

bool passesUnchanged(char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
           c == u'@';
}

} // namespace

QString URLEncode(const QString& text) {
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    out.reserve(text.size() * 3);
    // Opening the ICU converter costs far more than one message; keep one per thread.
    thread_local GbkEncoder encoder;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text.at(i).unicode();
        if (passesUnchanged(c)) {
            out += QChar(c);
            continue;
        }
        // Whole code points: a surrogate pair is one character and becomes one '?'.
        qsizetype len = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < n && text.at(i + 1).isLowSurrogate())
            len = 2;
        QByteArray bytes = encoder.encode(QStringView(text).mid(i, len));
        if (bytes.isEmpty())
            bytes = QByteArrayLiteral("?");
        for (char b : bytes) {
            const auto u = static_cast<unsigned char>(b);
            out += QLatin1Char('%');
            out += QLatin1Char(hex[u >> 4]);
            out += QLatin1Char(hex[u & 0xF]);
        }
        i += len - 1;
    }
    return out;
}
