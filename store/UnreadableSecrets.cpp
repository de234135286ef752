/*
 * Finds the protected settings of a section that the present key file cannot open, and words a
 * hint about them. unreadableSecrets() goes through the known keys and tries each marked value;
 * unreadableSecretsHint() turns the names it returns into one line.
 */
#include "UnreadableSecrets.h"

#include "ConfigKeys.h"
#include "IniFile.h"
#include "ValueProtection.h"

QStringList unreadableSecrets(const QString& iniFile, const QString& section) {
    QStringList keys;
    for (const ConfigKeyInfo& k : ConfigKeys::all) {
        if (!k.isProtected || section != QLatin1String(k.section))
            continue;
        const auto raw = IniFile::read(iniFile, section, QLatin1String(k.key));
        if (!raw)
            continue;
        const QString stored = QString::fromUtf8(*raw);
        // A clear value is not reported, since it reads without the key file. The unprotected text
        // is dropped; only success counts.
        if (ValueProtection::isProtected(stored) && !ValueProtection::unprotect(stored))
            keys << section + u'.' + QLatin1String(k.key);
    }
    return keys;
}

QString unreadableSecretsHint(const QString& iniFile, const QString& section) {
    const QStringList keys = unreadableSecrets(iniFile, section);
    if (keys.isEmpty())
        return {};
    QString hint = keys.join(QStringLiteral(", ")) + QStringLiteral(" in ") + iniFile +
                   QStringLiteral(" cannot be unprotected with the key file ") +
                   ValueProtection::keyFilePath() +
                   QStringLiteral(" (missing, or not the file it was stored with, or damaged), so "
                                  "it reads as empty; point SMSCLIENT_KEY_FILE at the right key "
                                  "file or set it again with:");
    // Repeats the option for each key, giving " --set A.x --set A.y" for two.
    for (const QString& k : keys)
        hint += QStringLiteral(" --set ") + k;
    return hint;
}
