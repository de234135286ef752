/*
 * Turns the --set items into a list of settings, or stops at the first bad one with a message in
 * refusal. An item is split into section, key and value, checked against the known keys, given its
 * value from the text after '=' or from readLine, and then tested for whether the settings file
 * would return it unchanged. Items accepted before a bad one stay in settings, so a caller has to
 * look at refusal first.
 */
#include "SettingArguments.h"

#include "ConfigKeys.h"

namespace {

// The settings reader hands back at most this much of a clear value (protected ones are whole).
constexpr qsizetype MaxClearValueBytes = 255;

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

/** Why a clear value would not read back as given, or empty when it would. */
QString unstorable(const QString& value) {
    if (value.contains(u'\n') || value.contains(u'\r'))
        return QStringLiteral("a line break");
    // front() and back() need a character to look at, hence the test for empty first.
    if (!value.isEmpty() && (isBlank(value.front()) || isBlank(value.back())))
        return QStringLiteral("blanks around it");
    // The size test keeps a lone quote character from matching itself as a pair: "a" in quotes is
    // refused, a single " is accepted.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
        return QStringLiteral("quotes around it");
    return {};
}

} // namespace

SettingArguments parseSettingArguments(const QStringList& items,
                                       const std::function<QString()>& readLine) {
    SettingArguments out;
    for (const QString& item : items) {
        // The first '=' splits the item, so a value may hold more of them:
        // Database.ConnectString=Driver=X gives the value Driver=X.
        const qsizetype eq = item.indexOf(u'=');
        const QString name = eq < 0 ? item : item.left(eq);
        const qsizetype dot = name.indexOf(u'.');
        const QString section = dot < 0 ? QString() : name.left(dot);
        const QString key = dot < 0 ? QString() : name.mid(dot + 1);
        bool known = false;
        // Both parts are compared with case, so database.dbtype does not match Database.DBType.
        for (const ConfigKeyInfo& k : ConfigKeys::all)
            known = known || (section == QLatin1String(k.section) && key == QLatin1String(k.key));
        if (!known) {
            out.refusal = QStringLiteral("smsclient: --set ") + name +
                          QStringLiteral(": unknown key; use Section.Key with one of:");
            for (const ConfigKeyInfo& k : ConfigKeys::all)
                out.refusal += u' ' + QLatin1String(k.section) + u'.' + QLatin1String(k.key);
            out.refusal += u'\n';
            return out;
        }
        // readLine is called just for items without '=', so input lines are used up in the order
        // of those items.
        const QString value = eq < 0 ? readLine() : item.mid(eq + 1);
        if (value.isNull() && eq < 0) {
            // End of input is not an empty line: storing "" would silently wipe the value.
            out.refusal = QStringLiteral("smsclient: --set ") + name +
                          QStringLiteral(": no value on standard input (give one line per key "
                                         "without '='; an empty value is written as ") +
                          name + QStringLiteral("=)\n");
            return out;
        }
        // An empty value passes, and the three names must match exactly, case included.
        if (key == QLatin1String("DBType") && !value.isEmpty() && value != QLatin1String("Other") &&
            value != QLatin1String("Microsoft Access") &&
            value != QLatin1String("Microsoft SQL Server")) {
            out.refusal = QStringLiteral("smsclient: --set Database.DBType: use \"Other\", "
                                         "\"Microsoft SQL Server\" or \"Microsoft Access\"\n");
            return out;
        }
        if (!ConfigKeys::isProtectedKey(key)) {
            // Counts UTF-8 bytes, not characters: 85 Chinese characters of 3 bytes make 255 and
            // fit, 86 make 258 and are refused.
            if (value.toUtf8().size() > MaxClearValueBytes) {
                out.refusal = QStringLiteral("smsclient: --set ") + name +
                              QStringLiteral(": the value is longer than ") +
                              QString::number(MaxClearValueBytes) +
                              QStringLiteral(" bytes; only that much of it would be read back\n");
                return out;
            }
            // The settings file keeps a clear value on one line and trims it when read.
            if (const QString why = unstorable(value); !why.isEmpty()) {
                out.refusal = QStringLiteral("smsclient: --set ") + name +
                              QStringLiteral(": the value has ") + why +
                              QStringLiteral(", which the settings file would not read back\n");
                return out;
            }
        }
        out.settings.append({name, section, key, value});
    }
    return out;
}
