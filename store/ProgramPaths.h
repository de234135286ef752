#pragma once

#include <QString>
#include <functional>

/** Where the program keeps its settings: the INI file and the folder relative names resolve
 * against. */
struct ProgramPaths {
    QString programFolder; ///< absolute, without a trailing '/'
    QString iniFile;       ///< absolute path of the INI file

    /** `<folder of exe>/<exe name without extension>.ini`. */
    static ProgramPaths fromExecutable(const QString& executablePath);
    /** Whether a file can be made in `folder`: tried, not read from the permission bits, which
     * root passes everywhere while a read-only mount refuses even root. */
    using FolderWritable = std::function<bool(const QString& folder)>;
    static bool canWriteIn(const QString& folder);
    /** The window started without `--config`: beside the executable where its folder can be
     * written (a portable copy); else `<userConfigFolder()>/smsclient.ini`, so that a program
     * installed in a system folder still finds a file its user may write. */
    static ProgramPaths forWindow(const QString& executablePath,
                                  const FolderWritable& writable = canWriteIn);
    /** `$XDG_CONFIG_HOME/smsclient`, else `~/.config/smsclient` (a relative XDG_CONFIG_HOME
     * is ignored, as the XDG rules ask). */
    static QString userConfigFolder();
    /** `--config FILE`: the program folder becomes the folder of FILE. */
    static ProgramPaths fromConfigFile(const QString& iniFile);

    /** Absolute: starts with '/', or holds ':' or starts with "\\" (Windows spellings of files
     * moved over count too). */
    static bool isAbsoluteName(const QString& name);
    /** `name` as a file opens it: a relative one joined to `folder` (unless that is empty). */
    static QString resolve(const QString& name, const QString& folder);
};
