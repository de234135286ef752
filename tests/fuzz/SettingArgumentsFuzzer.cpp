// One input is a `--set` command line and its standard input: the items, separated by 0x1F,
// then a NUL byte, then what standard input holds. Every accepted item must be stored and read
// back exactly; a refusal must say why without echoing a value read from standard input.
#include "FuzzCheck.h"
#include "startup/SettingArguments.h"
#include "startup/SettingValues.h"
#include "store/ConfigKeys.h"
#include "store/ProgramPaths.h"
#include "store/coConfig.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

QTemporaryDir* g_dir = nullptr;

/** Another value that every check of the parser treats as it treats this one: same null-ness,
 *  same UTF-8 length, line breaks and lone surrogates where they were, a DBType name kept. */
QString maskedLike(const QString& line) {
    if (line.isNull() || line == QLatin1String("Other") ||
        line == QLatin1String("Microsoft Access") || line == QLatin1String("Microsoft SQL Server"))
        return line;
    QString out = line;
    for (QChar& c : out) {
        if (c == u'\n' || c == u'\r' || c.isSurrogate())
            continue;
        c = c.unicode() < 0x80 ? u'x' : c.unicode() < 0x800 ? QChar(0x00E9) : QChar(0x4E2D);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_dir = new QTemporaryDir(fuzzScratchTemplate());
    // The protected values get a key file of their own, never the user's.
    qputenv("SMSCLIENT_KEY_FILE", (g_dir->path() + QStringLiteral("/secret.key")).toUtf8());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const qsizetype nul = input.indexOf('\0');
    const QByteArray itemBytes = nul < 0 ? input : input.left(nul);
    QByteArray stdinBytes = nul < 0 ? QByteArray() : input.mid(nul + 1);
    QStringList items;
    if (!itemBytes.isEmpty())
        for (const QByteArray& item : itemBytes.split('\x1F'))
            items << QString::fromUtf8(item);
    if (items.size() > 16)
        return 0;

    QBuffer buffer(&stdinBytes);
    buffer.open(QIODevice::ReadOnly);
    QTextStream in(&buffer);
    QStringList consumed;
    const SettingArguments parsed = parseSettingArguments(items, [&] {
        const QString line = in.readLine();
        consumed << line;
        return line;
    });

    if (!parsed.ok()) {
        FUZZ_CHECK(parsed.refusal.startsWith(QLatin1String("smsclient: --set ")));
        FUZZ_CHECK(parsed.refusal.endsWith(u'\n'));
        // A value typed on standard input may be a password: the refusal must read the same
        // whatever was typed, as long as the same checks decide (a substring test would flag
        // a line that merely matches a piece of the key's name or of the message).
        // Keys whose values are checked for their form are clear settings, never secrets:
        // their lines stay as typed, since the form decides.
        QList<bool> keep;
        for (const QString& item : items) {
            if (item.contains(u'='))
                continue;
            const qsizetype dot = item.indexOf(u'.');
            keep << (dot >= 0 && settingValueChecked(item.left(dot), item.mid(dot + 1)));
        }
        qsizetype next = 0;
        const SettingArguments masked = parseSettingArguments(items, [&] {
            const qsizetype i = next++;
            return keep.value(i) ? consumed.value(i) : maskedLike(consumed.value(i));
        });
        FUZZ_CHECK(masked.refusal == parsed.refusal);
        return 0;
    }

    FUZZ_CHECK(parsed.settings.size() == items.size());
    qsizetype line = 0;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const SettingArgument& s = parsed.settings[i];
        const qsizetype eq = items[i].indexOf(u'=');
        FUZZ_CHECK(s.value == (eq < 0 ? consumed.value(line++) : items[i].mid(eq + 1)));
        bool known = false;
        for (const ConfigKeyInfo& k : ConfigKeys::all)
            known =
                known || (s.section == QLatin1String(k.section) && s.key == QLatin1String(k.key));
        FUZZ_CHECK(known);
    }

    // Written as smsclient writes them, each reads back as given.
    const QString ini = g_dir->path() + QStringLiteral("/set.ini");
    QFile::remove(ini);
    const ProgramPaths paths = ProgramPaths::fromConfigFile(ini);
    for (const SettingArgument& s : parsed.settings) {
        coConfig config(paths);
        FUZZ_CHECK(config.setLocalConfig(s.key, s.section, s.value));
        FUZZ_CHECK(coConfig(paths).LocalConfig(s.key, s.section) == s.value);
    }
    return 0;
}
