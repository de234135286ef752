#include "LenientReply.h"

#include "XmlDeclaration.h"

#include <QString>

namespace LenientReply {

namespace {

/** The encoding the XML declaration names, else the HTTP charset; empty when neither does. */
QByteArray labelOf(const QByteArray& body, const QByteArray& httpCharset) {
    const QByteArray declared = XmlDeclaration::encoding(body);
    return (declared.isEmpty() ? httpCharset : declared).toLower();
}

// Judges single UTF-16 units, so both halves of a surrogate pair pass and characters beyond U+FFFF
// survive.
bool allowedInXml(char16_t c) {
    return c >= 0x20 ? c != 0xFFFE && c != 0xFFFF : c == u'\t' || c == u'\n' || c == u'\r';
}

} // namespace

std::optional<QByteArray> repaired(const QByteArray& body, const QByteArray& httpCharset) {
    const QByteArray label = labelOf(body, httpCharset);
    // A reply without any label counts as UTF-8; decoding one labelled "gb2312" this way would
    // destroy its text.
    if (!label.isEmpty() && label != "utf-8" && label != "utf8")
        return std::nullopt;
    const QString text = QString::fromUtf8(body); // invalid bytes become U+FFFD
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text)
        if (allowedInXml(c.unicode()))
            kept += c;
    return kept.toUtf8();
}

} // namespace LenientReply
