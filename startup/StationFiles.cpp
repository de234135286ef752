/*
 * Goes through the settings file, the key file and the spool, whose path is derived from the
 * settings file's, and turns any irregular one into a message and a non-zero status.
 */
#include "StationFiles.h"

#include "spool/Spool.h"
#include "store/RegularFile.h"
#include "store/ValueProtection.h"

#include <QCoreApplication>

namespace StationFiles {

int checkRegular(const ProgramPaths& paths, QTextStream& err) {
    const struct {
        const char* what;
        QString path;
    } files[] = {
        {"the settings file", paths.iniFile},
        {"the key file", ValueProtection::keyFilePath()},
        {"the spool", Spool::fileFor(paths.iniFile)},
    };
    int status = 0;
    // The loop does not stop at the first refusal, so one start names every file that needs
    // replacing.
    for (const auto& f : files) {
        const QString kind = RegularFile::irregularKind(f.path);
        if (kind.isEmpty())
            continue;
        err << QCoreApplication::applicationName() << ": " << f.what << ' ' << f.path << " is "
            << kind << ", not a regular file; replace it with a file or name another\n";
        status = IrregularFileStatus;
    }
    err.flush();
    return status;
}

} // namespace StationFiles
