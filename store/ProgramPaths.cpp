#include "ProgramPaths.h"

#include <QFileInfo>

ProgramPaths ProgramPaths::fromExecutable(const QString& executablePath) {
    const QFileInfo exe(executablePath);
    ProgramPaths p;
    p.programFolder = exe.absolutePath();
    p.iniFile =
        p.programFolder + QStringLiteral("/") + exe.completeBaseName() + QStringLiteral(".ini");
    return p;
}

ProgramPaths ProgramPaths::fromConfigFile(const QString& iniFile) {
    const QFileInfo ini(iniFile);
    ProgramPaths p;
    p.programFolder = ini.absolutePath();
    p.iniFile = ini.absoluteFilePath();
    return p;
}

bool ProgramPaths::isAbsoluteName(const QString& name) {
    return name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char(':')) ||
           name.startsWith(QLatin1String("\\\\"));
}

QString ProgramPaths::resolve(const QString& name, const QString& folder) {
    if (isAbsoluteName(name) || folder.isEmpty())
        return name;
    return folder + QLatin1Char('/') + name;
}
