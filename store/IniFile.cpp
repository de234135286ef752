#include "IniFile.h"

#include "RegularFile.h"
#include "common/SyncedFile.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QStringDecoder>
#include <fcntl.h>

namespace IniFile {
namespace {

const QByteArray kBom("\xEF\xBB\xBF");

struct Lines {
    bool bom = false;
    bool crlf = false;
    QList<QByteArray> lines;
};

Lines split(QByteArray data) {
    Lines out;
    if (data.startsWith(kBom)) {
        out.bom = true;
        data.remove(0, kBom.size());
    }
    out.crlf = data.contains("\r\n");
    if (data.isEmpty())
        return out;
    out.lines = data.split('\n');
    if (data.endsWith('\n'))
        out.lines.removeLast();
    for (QByteArray& line : out.lines)
        if (line.endsWith('\r'))
            line.chop(1);
    return out;
}

std::optional<Lines> load(const QString& path) {
    QString why;
    const auto data = readWhole(path, why);
    if (!data)
        return std::nullopt;
    return split(*data);
}

/** A name as written, a leading U+FEFF included. */
QString nameText(const QByteArray& bytes) {
    return IniFile::text(bytes).trimmed();
}

/** The section named on a header line, or null for any other line. */
std::optional<QString> sectionOf(const QByteArray& line) {
    const QByteArray t = line.trimmed();
    if (!t.startsWith('['))
        return std::nullopt;
    const qsizetype close = t.indexOf(']');
    if (close < 0)
        return std::nullopt;
    return nameText(t.mid(1, close - 1));
}

/** The key of a key=value line, or null for any other line. */
std::optional<QString> keyOf(const QByteArray& line) {
    const QByteArray t = line.trimmed();
    if (t.isEmpty() || t.startsWith(';') || t.startsWith('#') || t.startsWith('['))
        return std::nullopt;
    const qsizetype eq = t.indexOf('=');
    if (eq <= 0)
        return std::nullopt;
    return nameText(t.left(eq));
}

bool same(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QByteArray valueOf(const QByteArray& line) {
    QByteArray v = line.mid(line.indexOf('=') + 1).trimmed();
    // The profile functions drop one pair of quotes around a whole value.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    return v;
}

/** False for a section or key name that would read back as something else. */
bool storable(const QString& section, const QString& key) {
    if (key.isEmpty() || key.contains(QLatin1Char('=')) || key.startsWith(QLatin1Char('[')) ||
        key.startsWith(QLatin1Char(';')) || key.startsWith(QLatin1Char('#')) ||
        section.contains(QLatin1Char(']')))
        return false;
    return !key.contains(QLatin1Char('\n')) && !key.contains(QLatin1Char('\r')) &&
           !section.contains(QLatin1Char('\n')) && !section.contains(QLatin1Char('\r'));
}

/** A value's bytes as written after the '=', so that read() gives them back. */
QByteArray storedValue(const QString& value) {
    // A line break inside a value would start new lines, that is new keys or sections.
    QString v = value;
    v.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    QByteArray stored = v.toUtf8();
    // The reader trims a value and drops one pair of quotes around it: a value that would lose
    // its outer blanks or quotes that way is written inside a pair of quotes of its own.
    if (!stored.isEmpty() &&
        (stored.trimmed().size() != stored.size() ||
         (stored.size() >= 2 && (stored.front() == '"' || stored.front() == '\'') &&
          stored.back() == stored.front())))
        stored = '"' + stored + '"';
    return stored;
}

/**
 * Puts `newLine` in place of the key's line in the first section of that name, else after that
 * section's last non-blank line, else in a new section at the end.
 */
void setLine(Lines& file, const QString& section, const QString& key, const QByteArray& newLine) {
    qsizetype sectionStart = -1; // line after the header of the first matching section
    qsizetype insertAt = -1;     // after its last non-blank line
    bool inSection = false;
    for (qsizetype i = 0; i < file.lines.size(); ++i) {
        const QByteArray& line = file.lines.at(i);
        if (const auto sec = sectionOf(line)) {
            if (inSection)
                break; // the key lives in the first matching section only
            inSection = same(*sec, section);
            if (inSection) {
                sectionStart = i + 1;
                insertAt = i + 1;
            }
            continue;
        }
        if (!inSection)
            continue;
        if (const auto lineKey = keyOf(line); lineKey && same(*lineKey, key)) {
            file.lines[i] = newLine;
            return;
        }
        if (!line.trimmed().isEmpty())
            insertAt = i + 1;
    }
    if (sectionStart >= 0) {
        file.lines.insert(insertAt, newLine);
        return;
    }
    if (!file.lines.isEmpty() && !file.lines.last().trimmed().isEmpty())
        file.lines.append(QByteArray());
    file.lines.append('[' + section.toUtf8() + ']');
    file.lines.append(newLine);
}

bool save(const QString& path, const Lines& file) {
    const QByteArray eol = file.crlf ? QByteArray("\r\n") : QByteArray("\n");
    QByteArray data = file.bom ? kBom : QByteArray();
    for (const QByteArray& line : file.lines)
        data += line + eol;

    // Never rewritten in place: a full disk or a stop half way would truncate it. Where no new
    // file can be made and synced beside it, the old one stays as it was and the write fails.
    // The file holds protected secrets and the database location: owner only.
    return SyncedFile::write(path, data, SyncedFile::Place::Replace, 0600).written();
}

} // namespace

QByteArray cutUtf8(const QByteArray& bytes, qsizetype maxBytes) {
    if (bytes.size() <= maxBytes)
        return bytes;
    qsizetype cut = maxBytes;
    // Back off to the start of the character that would be split.
    while (cut > 0 && (static_cast<unsigned char>(bytes.at(cut)) & 0xC0) == 0x80)
        --cut;
    return bytes.left(cut);
}

QString text(const QByteArray& bytes) {
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return utf8(bytes);
}

std::optional<QByteArray> read(const QString& path, const QString& section, const QString& key) {
    const auto file = load(path);
    if (!file)
        return std::nullopt;
    bool inSection = false;
    for (const QByteArray& line : file->lines) {
        if (const auto s = sectionOf(line)) {
            inSection = same(*s, section.trimmed());
            continue;
        }
        if (!inSection)
            continue;
        if (const auto k = keyOf(line); k && same(*k, key))
            return valueOf(line);
    }
    return std::nullopt;
}

std::optional<QByteArray> readWhole(const QString& path, QString& why) {
    // A FIFO would wait for a writer for ever; a device or folder holds no settings, nor does a
    // link another user placed.
    const int fd = RegularFile::open(path, O_RDONLY, 0, why);
    if (fd < 0) {
        if (!QFileInfo::exists(path) && RegularFile::irregularKind(path).isEmpty())
            why = QStringLiteral("there is no such file");
        return std::nullopt;
    }
    QFile f;
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        why = f.errorString();
        return std::nullopt;
    }
    QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        why = f.errorString();
        return std::nullopt;
    }
    return data;
}

QList<Line> lines(const QByteArray& text) {
    QList<Line> out;
    QString section;
    int number = 0;
    for (const QByteArray& raw : split(text).lines) {
        Line line;
        line.number = ++number;
        line.text = raw;
        const QByteArray t = raw.trimmed();
        if (t.isEmpty()) {
            line.kind = Line::Kind::Blank;
        } else if (t.startsWith(';') || t.startsWith('#')) {
            line.kind = Line::Kind::Comment;
        } else if (const auto header = sectionOf(raw)) {
            line.kind = Line::Kind::Section;
            section = *header;
        } else if (const auto key = keyOf(raw)) {
            line.kind = Line::Kind::Key;
            line.key = *key;
            line.value = valueOf(raw);
        }
        line.section = section;
        out.append(line);
    }
    return out;
}

bool createIfMissing(const QString& path) {
    if (QFile::exists(path))
        return true;
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

bool write(const QString& path, const QString& section, const QString& key, const QString& value) {
    const QString k = key.trimmed();
    const QString s = section.trimmed();
    if (!storable(s, k))
        return false;
    Lines file;
    // Nor written through a link another user placed, even one to nothing yet.
    if (!RegularFile::irregularKind(path).isEmpty())
        return false;
    if (QFile::exists(path)) {
        const auto loaded = load(path);
        if (!loaded)
            return false;
        file = *loaded;
    }
    setLine(file, s, k, k.toUtf8() + '=' + storedValue(value));
    return save(path, file);
}

} // namespace IniFile
