/*
 * Turns one trimmed setting into a path; an empty value returns before the join, so that unset
 * never turns into the bare program folder.
 */
#include "GatewayCAFile.h"

#include "ConfigKeys.h"
#include "coConfig.h"

#include <QDir>

QString GatewayCAFile(const ProgramPaths& paths) {
    const QString file = coConfig(paths)
                             .LocalConfig(ConfigKeys::name(ConfigKeys::CAFile.key),
                                          ConfigKeys::name(ConfigKeys::CAFile.section))
                             .trimmed();
    if (file.isEmpty() || QDir::isAbsolutePath(file))
        return file;
    return paths.programFolder + u'/' + file;
}
