#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

/**
 * The INI reader and writer behind coConfig, with the contract of the Windows profile
 * functions: sections and keys match without regard to case, blanks around keys and values
 * are dropped, a missing file, section or key reads as absent, and a write creates the file,
 * the section or the key as needed. Every other line (comments, garbage, other keys, a BOM)
 * stays as it was. Writes go to a temporary file, mode 0600, renamed over the old one; where
 * that cannot be done the old file stays byte for byte and the write fails.
 */
namespace IniFile {

/** The value's bytes (UTF-8) as stored; null when the file, section or key is missing. */
std::optional<QByteArray> read(const QString& path, const QString& section, const QString& key);

/** False when the file cannot be written or section/key cannot be stored as given. */
bool write(const QString& path, const QString& section, const QString& key, const QString& value);

/** Creates an empty file (mode 0600) when none exists; false when that fails. */
bool createIfMissing(const QString& path);

/** The first at most `maxBytes` bytes of a UTF-8 text, never cutting a character apart. */
QByteArray cutUtf8(const QByteArray& bytes, qsizetype maxBytes);

/** UTF-8 bytes as text, a leading U+FEFF kept: it belongs to a name or value as written, where
 *  QString::fromUtf8 would drop it as a byte order mark. */
QString text(const QByteArray& bytes);

} // namespace IniFile
