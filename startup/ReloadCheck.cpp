/*
 * Checks a settings file without applying it and returns the problems as one line, empty when none
 * is found. The file is read whole, then each line is checked on its own while the first value of
 * each known key is collected. Only then are the collected values checked together, because which
 * keys are needed depends on the database kind.
 */
#include "ReloadCheck.h"

#include "SettingValues.h"
#include "store/ConfigKeys.h"
#include "store/IniFile.h"
#include "store/ValueProtection.h"

#include <QStringList>
#include <map>

namespace ReloadCheck {
namespace {

using Kind = IniFile::Line::Kind;

bool same(const QString& a, const char* b) {
    return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

// Keys in other sections are passed over, so an unknown key is reported only within these four.
bool stationSection(const QString& section) {
    for (const char* s :
         {ConfigKeys::Database, ConfigKeys::Gateway, ConfigKeys::Service, ConfigKeys::Window})
        if (same(section, s))
            return true;
    return false;
}

const ConfigKeyInfo* knownKey(const QString& section, const QString& key) {
    for (const ConfigKeyInfo& k : ConfigKeys::all)
        if (same(section, k.section) && same(key, k.key))
            return &k;
    return nullptr;
}

QString where(const IniFile::Line& line) {
    return QStringLiteral("line %1").arg(line.number);
}

/** Binary bytes: a file overwritten with something else, never a settings file. */
bool binary(const QByteArray& text) {
    // The cast matters where char is signed: byte 0xC3 of a UTF-8 letter would be -61, below 0x20,
    // and accented text would count as binary.
    for (const char c : text)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\r' && c != '\n') ||
            c == 0x7f)
            return true;
    return false;
}

/** The values the station would read: the first of each key in its section, as read() finds. */
using Values = std::map<QString, QString>;

// Built from the table's spelling, not the file's, so "host" and "Host" share one entry in Values.
QString nameOf(const ConfigKeyInfo& k) {
    return QLatin1String(k.section) + u'.' + QLatin1String(k.key);
}

void checkLine(const IniFile::Line& line, Values& values, QStringList& out) {
    // Reported whatever section the line stands in, unlike an unknown key.
    if (line.kind == Kind::Other) {
        out << where(line) + QStringLiteral(" is neither a [section], a key=value nor a comment");
        return;
    }
    if (line.kind != Kind::Key || !stationSection(line.section))
        return;
    const ConfigKeyInfo* k = knownKey(line.section, line.key);
    if (!k) {
        out << where(line) + QStringLiteral(": [") + line.section +
                   QStringLiteral("] has no key ") + line.key;
        return;
    }
    // A repeated key is skipped unchecked, as its first value is the one that counts.
    if (values.count(nameOf(*k)))
        return;
    QString value = IniFile::text(line.value);
    if (k->isProtected && ValueProtection::isProtected(value)) {
        const auto clear = ValueProtection::unprotect(value);
        if (!clear)
            out << nameOf(*k) + QStringLiteral(" cannot be unprotected with the key file ") +
                       ValueProtection::keyFilePath();
        // A value that cannot be unprotected is recorded as empty, so a needed key is also
        // reported by checkNeeded() as empty or missing.
        value = clear.value_or(QString());
    } else if (settingValueChecked(QLatin1String(k->section), QLatin1String(k->key))) {
        // The program folder is left out: a file named here is looked at where it is used.
        if (const QString why =
                settingValueProblem(QLatin1String(k->section), QLatin1String(k->key), value, {});
            !why.isEmpty())
            out << nameOf(*k) + u'=' + value + QStringLiteral(": ") + why;
    }
    // Trimmed, so that a value of spaces alone counts as empty in checkNeeded().
    values[nameOf(*k)] = value.trimmed();
}

/** Keys without which the station would stop or fall back to a store of its own. */
void checkNeeded(const Values& values, QStringList& out) {
    const auto value = [&](const ConfigKeyInfo& k) {
        const auto it = values.find(nameOf(k));
        return it == values.end() ? QString() : it->second;
    };
    const auto needed = [&](const ConfigKeyInfo& k, const QString& because) {
        if (value(k).isEmpty())
            out << nameOf(k) + QStringLiteral(" is empty or missing") + because;
    };
    needed(ConfigKeys::Host, {});
    needed(ConfigKeys::GatewayUID, {});
    const QString kind = value(ConfigKeys::DBType);
    // An absent kind is handled like Microsoft Access: no further key is demanded. With "other"
    // and no connection string, the check below adds one problem, since kinds compare without
    // regard to case.
    if (kind.isEmpty() || same(kind, "Microsoft Access"))
        return;
    if (same(kind, "Microsoft SQL Server"))
        needed(ConfigKeys::Server, QStringLiteral(" for DBType=Microsoft SQL Server"));
    else if (same(kind, "Other"))
        needed(ConfigKeys::ConnectString, QStringLiteral(" for DBType=Other"));
    else
        out << QStringLiteral("Database.DBType=") + kind +
                   QStringLiteral(" is none of Microsoft Access, Microsoft SQL Server, Other");
}

} // namespace

QString problems(const ProgramPaths& paths) {
    QString why;
    const auto text = IniFile::readWhole(paths.iniFile, why);
    // An unreadable or binary file ends the check with a single problem; going through its lines
    // would only bury that cause.
    if (!text)
        return QStringLiteral("it cannot be read: ") + why;
    if (binary(*text))
        return QStringLiteral("it holds binary bytes, not settings");
    QStringList out;
    Values values;
    for (const IniFile::Line& line : IniFile::lines(*text))
        checkLine(line, values, out);
    // Must follow the loop, since a needed key may stand on the last line.
    checkNeeded(values, out);
    return out.join(QStringLiteral("; "));
}

} // namespace ReloadCheck
