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
