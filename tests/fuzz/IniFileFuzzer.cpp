// One input is a settings file. Every value read from it, written back (into the same file and
// into a fresh one) and read again, must come back the same, and writing one key must leave the
// values of all others as they were.
#include "FuzzCheck.h"
#include "store/ConfigKeys.h"
#include "store/IniFile.h"

#include <QFile>
#include <QList>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

namespace {

struct Name {
    QString section, key;
};

/** Section and key names as they appear in the file, after a few of the program's own. */
QList<Name> namesIn(const QByteArray& data) {
    QList<Name> names;
    for (const ConfigKeyInfo& k : {ConfigKeys::DBType, ConfigKeys::DbPWD, ConfigKeys::Host})
        names.append({QLatin1String(k.section), QLatin1String(k.key)});
    QString section;
    for (const QByteArray& raw : data.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[') && line.contains(']')) {
            section = QString::fromUtf8(line.mid(1, line.indexOf(']') - 1)).trimmed();
        } else if (line.indexOf('=') > 0) {
            names.append({section, QString::fromUtf8(line.left(line.indexOf('='))).trimmed()});
        }
        if (names.size() >= 12)
            break;
    }
    return names;
}

void writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(f.write(data) == data.size());
}

/** What a caller sees: the stored bytes as text, a leading U+FEFF kept (coConfig reads them so). */
std::optional<QString> readText(const QString& path, const Name& n) {
    const auto bytes = IniFile::read(path, n.section, n.key);
    if (!bytes)
        return std::nullopt;
    return IniFile::text(*bytes);
}

/** The value as a write stores it: one line, so a line feed becomes a blank. */
QString asWritten(QString value) {
    return value.replace(u'\r', u' ').replace(u'\n', u' ');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static QTemporaryDir dir(fuzzScratchTemplate());
    const QString path = dir.path() + QStringLiteral("/fuzz.ini");
    const QString fresh = dir.path() + QStringLiteral("/fresh.ini");
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    writeFile(path, input);
    QFile::remove(fresh);

    const QList<Name> names = namesIn(input);
    QList<std::optional<QString>> before;
    for (const Name& n : names)
        before.append(readText(path, n));

    for (qsizetype i = 0; i < names.size(); ++i) {
        if (!before[i])
            continue;
        const QString value = asWritten(*before[i]);
        // In place: the key keeps its value, every other key keeps its own.
        if (IniFile::write(path, names[i].section, names[i].key, *before[i])) {
            for (qsizetype j = 0; j < names.size(); ++j) {
                const auto now = readText(path, names[j]);
                if (j == i || (before[j] && now &&
                               names[j].key.compare(names[i].key, Qt::CaseInsensitive) == 0 &&
                               names[j].section.trimmed().compare(names[i].section.trimmed(),
                                                                  Qt::CaseInsensitive) == 0)) {
                    if (!now || *now != value)
                        std::fprintf(stderr, "wrote [%s] %s = <%s>, read [%s] %s = <%s>\n",
                                     qPrintable(names[i].section), qPrintable(names[i].key),
                                     qPrintable(value), qPrintable(names[j].section),
                                     qPrintable(names[j].key),
                                     now ? qPrintable(*now) : "(missing)");
                    FUZZ_CHECK(now && *now == value);
                } else {
                    FUZZ_CHECK(now == before[j]);
                }
            }
            before[i] = value;
            for (qsizetype j = 0; j < names.size(); ++j)
                before[j] = readText(path, names[j]);
        }
        // Into a fresh file: the same value comes back.
        if (IniFile::write(fresh, names[i].section, names[i].key, value))
            FUZZ_CHECK(readText(fresh, names[i]) == value);
    }
    return 0;
}
