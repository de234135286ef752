#include "SettingArguments.h"

#include "SettingValues.h"
#include "store/ConfigKeys.h"

namespace {

// The settings reader hands back at most this much of a clear value (protected ones are whole).
constexpr qsizetype MaxClearValueBytes = 255;

} // namespace

SettingArguments parseSettingArguments(const QStringList& items,
                                       const std::function<QString()>& readLine,
                                       const SettingContext& context) {
    SettingArguments out;
    const QString me = context.program + QStringLiteral(": --set ");
    for (const QString& item : items) {
        const qsizetype eq = item.indexOf(u'=');
        const QString name = eq < 0 ? item : item.left(eq);
        const qsizetype dot = name.indexOf(u'.');
        const QString section = dot < 0 ? QString() : name.left(dot);
        const QString key = dot < 0 ? QString() : name.mid(dot + 1);
        bool known = false;
        for (const ConfigKeyInfo& k : ConfigKeys::all)
            known = known || (section == QLatin1String(k.section) && key == QLatin1String(k.key));
        if (!known) {
            out.refusal = me + name + QStringLiteral(": unknown key; use Section.Key with one of:");
            for (const ConfigKeyInfo& k : ConfigKeys::all)
                out.refusal += u' ' + QLatin1String(k.section) + u'.' + QLatin1String(k.key);
            out.refusal += u'\n';
            return out;
        }
        const QString value = eq < 0 ? readLine() : item.mid(eq + 1);
        if (value.isNull() && eq < 0) {
            // End of input is not an empty line: storing "" would silently wipe the value.
            out.refusal = me + name +
                          QStringLiteral(": no value on standard input (give one line per key "
                                         "without '='; an empty value is written as ") +
                          name + QStringLiteral("=)\n");
            return out;
        }
        // Standard input of another encoding can decode to lone surrogates: no file keeps those.
        if (!value.isValidUtf16()) {
            out.refusal = me + name +
                          QStringLiteral(": the value is not valid text (is standard input in "
                                         "another encoding than UTF-8?)\n");
            return out;
        }
        if (key == QLatin1String("DBType") && !value.isEmpty() && value != QLatin1String("Other") &&
            value != QLatin1String("Microsoft Access") &&
            value != QLatin1String("Microsoft SQL Server")) {
            out.refusal = me + QStringLiteral("Database.DBType: use \"Other\", "
                                              "\"Microsoft SQL Server\" or \"Microsoft "
                                              "Access\"\n");
            return out;
        }
        // No gateway is built in: an empty host would leave the station without one.
        if (section == QLatin1String("Gateway") && key == QLatin1String("Host") &&
            value.trimmed().isEmpty()) {
            out.refusal = QStringLiteral("smsclient: --set Gateway.Host: the gateway's address "
                                         "cannot be empty (e.g. Gateway.Host=127.0.0.1:8080)\n");
            return out;
        }
        if (!ConfigKeys::isProtectedKey(key)) {
            if (value.toUtf8().size() > MaxClearValueBytes) {
                out.refusal = me + name + QStringLiteral(": the value is longer than ") +
                              QString::number(MaxClearValueBytes) +
                              QStringLiteral(" bytes; only that much of it would be read back\n");
                return out;
            }
            // The settings file keeps a clear value on one line.
            if (value.contains(u'\n') || value.contains(u'\r')) {
                out.refusal = me + name +
                              QStringLiteral(": the value holds a line break, which a clear "
                                             "setting cannot keep\n");
                return out;
            }
        }
        QString problem = settingValueProblem(section, key, value, context.programFolder);
        if (problem.isEmpty() && context.check)
            problem = context.check(section, key, value);
        if (!problem.isEmpty()) {
            // A value from the command line is shown with the reason; one read from standard
            // input never is, nor any reason drawn from it (it may be a pasted secret).
            if (eq < 0)
                out.refusal = me + name +
                              QStringLiteral(": the value read from standard input is not one "
                                             "this key takes (see the man page); nothing "
                                             "written\n");
            else
                out.refusal = me + name + u'=' + value + QStringLiteral(": ") + problem +
                              QStringLiteral("; nothing written\n");
            return out;
        }
        out.settings.append({name, section, key, value});
    }
    return out;
}
