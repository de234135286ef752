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

    /** Absolute: starts with '/', or holds ':' or starts with "\\" (Windows spellings of files
     * moved over count too). */
    static bool isAbsoluteName(const QString& name);
    /** `name` as a file opens it: a relative one joined to `folder` (unless that is empty). */
    static QString resolve(const QString& name, const QString& folder);
};
