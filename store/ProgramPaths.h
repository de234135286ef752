#pragma once

#include <QString>

/** Where the program keeps its settings: the INI file and the folder relative names resolve
 * against. */
struct ProgramPaths {
    QString programFolder; ///< absolute, without a trailing '/'
    QString iniFile;       ///< absolute path of the INI file

    /** `<folder of exe>/<exe name without extension>.ini`. */
    static ProgramPaths fromExecutable(const QString& executablePath);
    /** `--config FILE`: the program folder becomes the folder of FILE. */
    static ProgramPaths fromConfigFile(const QString& iniFile);
};
