#pragma once

#include <QString>

/** `<settings file without .ini><extension>`: the station's own files sit beside its settings. */
inline QString besideSettings(const QString& iniFile, const QString& extension) {
    QString base = iniFile;
    if (base.endsWith(QLatin1String(".ini"), Qt::CaseInsensitive))
        base.chop(4);
    return base + extension;
}
