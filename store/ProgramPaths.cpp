/*
 * Works out which INI file the program uses and which folder goes with it. The window asks
 * forWindow(), which tries the executable's folder and falls back to the user's config folder; an
 * INI file named outright goes through fromConfigFile(). Both ways give an absolute folder that
 * resolve() can later join to relative names.
 */
#include "ProgramPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

ProgramPaths ProgramPaths::fromExecutable(const QString& executablePath) {
    const QFileInfo exe(executablePath);
    ProgramPaths p;
    p.programFolder = exe.absolutePath();
    // completeBaseName() cuts at the last dot, so /opt/sms/station.exe gives /opt/sms/station.ini.
    p.iniFile =
        p.programFolder + QStringLiteral("/") + exe.completeBaseName() + QStringLiteral(".ini");
    return p;
}

bool ProgramPaths::canWriteIn(const QString& folder) {
    // The probe file is removed again when `probe` goes out of scope.
    QTemporaryFile probe(folder + QStringLiteral("/.smsclient-probe-XXXXXX"));
    return probe.open();
}

ProgramPaths ProgramPaths::forWindow(const QString& executablePath,
                                     const FolderWritable& writable) {
    ProgramPaths beside = fromExecutable(executablePath);
    if (writable(beside.programFolder))
        return beside;
    return fromConfigFile(userConfigFolder() + QStringLiteral("/smsclient.ini"));
}

QString ProgramPaths::userConfigFolder() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // An unset variable gives an empty string, which is not absolute, so it takes the default too.
    if (!QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return QDir::cleanPath(base) + QStringLiteral("/smsclient");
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
