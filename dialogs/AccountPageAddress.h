#pragma once

#include "store/ProgramPaths.h"

#include <QString>

/**
 * "http://" host "/ocm/user.asp?uid=" account "&PWD=" password, both URL-encoded; "https://" for
 * a host written in the https form.
 */
QString AccountPageAddress(const QString& host, const QString& uid, const QString& pwd);

/** The same from section "Gateway"; an empty host is the default gateway host. */
QString AccountPageAddress(const ProgramPaths& paths);
