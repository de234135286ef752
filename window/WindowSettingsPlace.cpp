/*
 * Chooses the settings place and makes its folder when that does not exist yet. Paths given on the
 * command line come back unchanged, and nothing is created for them.
 */
#include "WindowSettingsPlace.h"

#include <QDir>
#include <QFile>

ProgramPaths windowProgramPaths(bool configGiven, const ProgramPaths& fromCommandLine,
                                const QString& executablePath,
                                const ProgramPaths::FolderWritable& writable) {
    if (configGiven)
        return fromCommandLine;
    const ProgramPaths paths = ProgramPaths::forWindow(executablePath, writable);
    // Rights are set only on a folder this call made; an existing one keeps its own.
    if (!QDir(paths.programFolder).exists() && QDir().mkpath(paths.programFolder))
        // It holds the settings (protected values among them) and the store: the user's only.
        QFile::setPermissions(paths.programFolder, QFileDevice::ReadOwner |
                                                       QFileDevice::WriteOwner |
                                                       QFileDevice::ExeOwner);
    return paths;
}
