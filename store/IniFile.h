#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

/**
 * The INI reader and writer behind coConfig, with the contract of the Windows profile
 * functions: sections and keys match without regard to case, blanks around keys and values
 * are dropped, a missing file, section or key reads as absent, and a write creates the file,
 * the section or the key as needed. Every other line (comments, garbage, other keys, a BOM)
 * stays as it was. Writes go to a new file beside the old one, mode 0600, synced and renamed
 * over it; where that cannot be done the old file stays byte for byte and the write fails.
 */
namespace IniFile {

/** The value's bytes (UTF-8) as stored; null when the file, section or key is missing. */
std::optional<QByteArray> read(const QString& path, const QString& section, const QString& key);

/** False when the file cannot be written or section/key cannot be stored as given. */
bool write(const QString& path, const QString& section, const QString& key, const QString& value);

/** The whole file as it is now, read once; null with the reason when it is missing, not a
 *  regular file or cannot be read. */
std::optional<QByteArray> readWhole(const QString& path, QString& why);

/** One line of a file's text as read() sees it. */
struct Line {
    enum class Kind { Blank, Comment, Section, Key, Other };
    Kind kind = Kind::Other;
    int number = 0;   ///< from 1
    QString section;  ///< the header's name, or the section a key line is in
    QString key;      ///< a key line's name
    QByteArray value; ///< a key line's value, as read() gives it
    QByteArray text;  ///< the line as it stands, without its line end
};

/** The lines of a file's text (`readWhole`), a leading byte order mark dropped. */
QList<Line> lines(const QByteArray& text);

/** Creates an empty file (mode 0600) when none exists; false when that fails. */
bool createIfMissing(const QString& path);

/** The first at most `maxBytes` bytes of a UTF-8 text, never cutting a character apart. */
QByteArray cutUtf8(const QByteArray& bytes, qsizetype maxBytes);

/** UTF-8 bytes as text, a leading U+FEFF kept: it belongs to a name or value as written, where
 *  QString::fromUtf8 would drop it as a byte order mark. */
QString text(const QByteArray& bytes);

} // namespace IniFile
