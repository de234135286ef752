#include "StationFiles.h"

#include "InstanceLock.h"
#include "spool/ClaimJournal.h"
#include "spool/Spool.h"
#include "store/GatewayCAFile.h"
#include "store/RegularFile.h"
#include "store/ValueProtection.h"

#include <QCoreApplication>

namespace StationFiles {

int checkRegular(const ProgramPaths& paths, QTextStream& err, bool toRun) {
    const struct {
        const char* what;
        QString path;
    } files[] = {
        {"the settings file", paths.iniFile},
        {"the key file", ValueProtection::keyFilePath()},
        {"the spool", Spool::fileFor(paths.iniFile)},
        {"the spool's log", Spool::fileFor(paths.iniFile) + QStringLiteral("-wal")},
        {"the spool's index", Spool::fileFor(paths.iniFile) + QStringLiteral("-shm")},
        {"the claim journal", ClaimJournal::fileFor(paths.iniFile)},
        {"the lock", InstanceLock::fileFor(paths.iniFile)},
        {"the gateway's CA file", toRun ? GatewayCAFile(paths) : QString()},
    };
    int status = 0;
    for (const auto& f : files) {
        if (f.path.isEmpty())
            continue;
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
