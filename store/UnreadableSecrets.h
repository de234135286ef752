#pragma once

#include <QString>
#include <QStringList>

/**
 * The protected keys of one INI section whose stored value is marked protected but cannot be
 * unprotected (a missing, wrong or damaged key file). They read as empty, which alone would
 * only say "empty" to an operator who sees the value in the file; this names them.
 */
QStringList unreadableSecrets(const QString& iniFile, const QString& section);

/** One diagnostic line naming those keys, the key file and how to set them again; empty when
 * every protected value of the section reads. */
QString unreadableSecretsHint(const QString& iniFile, const QString& section);
