#pragma once

#include <QByteArray>
#include <optional>

/**
 * A UTF-8 reply that is not well-formed only because of its characters (a control character,
 * bytes that are not UTF-8), made readable: control characters other than tab and line breaks
 * dropped, invalid bytes replaced by U+FFFD. The messages it carries are then not lost with the
 * reply. Replies labelled with another encoding are left alone (nullopt).
 */
namespace LenientReply {

std::optional<QByteArray> repaired(const QByteArray& body, const QByteArray& httpCharset);

} // namespace LenientReply
