#pragma once

#include <QByteArray>

namespace XmlDeclaration {

/**
 * The encoding a reply's XML declaration names (within its first 256 bytes), empty when there
 * is none: what `^\s*<\?xml[^>]*?\bencoding\s*=\s*["']([A-Za-z0-9._:-]+)["']` captures, read by
 * hand, since every reply goes through it and the expression cost a regular-expression match
 * and a UTF-16 copy of the head each time.
 */
QByteArray encoding(const QByteArray& body);

} // namespace XmlDeclaration
