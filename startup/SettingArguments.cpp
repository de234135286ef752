#include "SettingArguments.h"

#include "SettingValues.h"
#include "store/ConfigKeys.h"
#include "store/ConnectionString.h"

namespace {

// The settings reader hands back at most this much of a clear value (protected ones are whole).
constexpr qsizetype MaxClearValueBytes = 255;

/** One `--set` item as given: "Section.Key" and, after '=', the value. */
struct Item {
    QString name;
    QString section;
    QString key;
    bool fromInput = false; ///< no '=': the value is the next line of standard input
};

Item splitItem(const QString& text) {
    Item item;
    const qsizetype eq = text.indexOf(u'=');
    item.name = eq < 0 ? text : text.left(eq);
    item.fromInput = eq < 0;
    const qsizetype dot = item.name.indexOf(u'.');
    item.section = dot < 0 ? QString() : item.name.left(dot);
    item.key = dot < 0 ? QString() : item.name.mid(dot + 1);
    return item;
}

/** The refusal for a key no table entry names, listing those that are; empty for a known key. */
QString keyRefusal(const QString& me, const Item& item) {
    for (const ConfigKeyInfo& k : ConfigKeys::all)
        if (item.section == QLatin1String(k.section) && item.key == QLatin1String(k.key))
            return {};
    QString refusal =
        me + item.name + QStringLiteral(": unknown key; use Section.Key with one of:");
    for (const ConfigKeyInfo& k : ConfigKeys::all)
        refusal += u' ' + QLatin1String(k.section) + u'.' + QLatin1String(k.key);
    return refusal + u'\n';
}

/** The refusal for a value missing from standard input or not text; empty if none. */
QString inputRefusal(const QString& me, const Item& item, const QString& value) {
    if (value.isNull() && item.fromInput) {
        // End of input is not an empty line: storing "" would silently wipe the value.
        return me + item.name +
               QStringLiteral(": no value on standard input (give one line per key without '='; "
                              "an empty value is written as ") +
               item.name + QStringLiteral("=)\n");
    }
    // Standard input of another encoding can decode to lone surrogates: no file keeps those.
    if (!value.isValidUtf16())
        return me + item.name +
               QStringLiteral(": the value is not valid text (is standard input in another "
                              "encoding than UTF-8?)\n");
    return {};
}

/** The refusal for a clear value the settings file would not give back whole; empty if none. */
QString clearValueRefusal(const QString& me, const Item& item, const QString& value) {
    if (ConfigKeys::isProtectedKey(item.key))
        return {};
    if (value.toUtf8().size() > MaxClearValueBytes)
        return me + item.name + QStringLiteral(": the value is longer than ") +
               QString::number(MaxClearValueBytes) +
               QStringLiteral(" bytes; only that much of it would be read back\n");
    // The settings file keeps a clear value on one line.
    if (value.contains(u'\n') || value.contains(u'\r'))
        return me + item.name +
               QStringLiteral(": the value holds a line break, which a clear setting cannot "
                              "keep\n");
    return {};
}

/** The refusal for a database kind or gateway host the station cannot work with; empty if none. */
QString choiceRefusal(const QString& me, const Item& item, const QString& value) {
    if (item.key == QLatin1String("DBType") && !value.isEmpty() &&
        value != QLatin1String("Other") && value != QLatin1String("Microsoft Access") &&
        value != QLatin1String("Microsoft SQL Server"))
        return me + QStringLiteral("Database.DBType: use \"Other\", \"Microsoft SQL Server\" or "
                                   "\"Microsoft Access\"\n");
    // No gateway is built in: an empty host would leave the station without one.
    if (item.section == QLatin1String("Gateway") && item.key == QLatin1String("Host") &&
        value.trimmed().isEmpty())
        return QStringLiteral("smsclient: --set Gateway.Host: the gateway's address cannot be "
                              "empty (e.g. Gateway.Host=127.0.0.1:8080)\n");
    return {};
}

/** The refusal for a value the key does not take (range, form, file); empty if it does. */
QString valueRefusal(const QString& me, const Item& item, const QString& value,
                     const SettingContext& context) {
    QString problem = settingValueProblem(item.section, item.key, value, context.programFolder);
    if (problem.isEmpty() && context.check)
        problem = context.check(item.section, item.key, value);
    if (problem.isEmpty())
        return {};
    // A value from the command line is shown with the reason; one read from standard input
    // never is, nor any reason drawn from it (it may be a pasted secret).
    if (item.fromInput)
        return me + item.name +
               QStringLiteral(": the value read from standard input is not one this key takes "
                              "(see the man page); nothing written\n");
    // A connection string's password stays out of it even so.
    return me + item.name + u'=' + ConnectionString::maskPasswords(value) + QStringLiteral(": ") +
           problem + QStringLiteral("; nothing written\n");
}

} // namespace

SettingArguments parseSettingArguments(const QStringList& items,
                                       const std::function<QString()>& readLine,
                                       const SettingContext& context) {
    SettingArguments out;
    const QString me = context.program + QStringLiteral(": --set ");
    for (const QString& text : items) {
        const Item item = splitItem(text);
        out.refusal = keyRefusal(me, item);
        if (!out.ok())
            return out;
        const QString value = item.fromInput ? readLine() : text.mid(text.indexOf(u'=') + 1);
        out.refusal = inputRefusal(me, item, value);
        if (out.refusal.isEmpty())
            out.refusal = choiceRefusal(me, item, value);
        if (out.refusal.isEmpty())
            out.refusal = clearValueRefusal(me, item, value);
        if (out.refusal.isEmpty())
            out.refusal = valueRefusal(me, item, value, context);
        if (!out.ok())
            return out;
        out.settings.append({item.name, item.section, item.key, value});
    }
    return out;
}
