#pragma once

#include <QString>

/**
 * The station's own files sit beside its settings, named after them: `smsclient.ini` →
 * `smsclient.spool`, as always. Any other name keeps its whole name and adds `-spool`
 * (`st.INI-spool`, `st-spool`), so two settings files never share a spool or a claim journal:
 * a name ending in `.spool` comes only from one ending in `.ini`, and one ending in `-spool`
 * only from another.
 */
inline QString besideSettings(const QString& iniFile, const QString& extension) {
    if (iniFile.endsWith(QLatin1String(".ini")))
        return iniFile.chopped(4) + extension;
    return iniFile + u'-' + extension.mid(1);
}
