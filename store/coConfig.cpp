/*
 * Reads and writes the station's settings in the INI file and turns the stored database settings
 * into a connection string. Reads and writes meet in LocalConfig and setLocalConfig, which unseal
 * and seal the protected keys, so the other methods handle clear text only. ConnectString picks a
 * format by DBType and keeps the result in the object until a write into the database section
 * empties it. PreviewDBConnect tries values handed to it and touches neither the file nor that
 * kept string.
 */
#include "coConfig.h"

#include "ConfigKeys.h"
#include "Connection.h"
#include "DbError.h"
#include "IniFile.h"
#include "ValueProtection.h"

namespace {

/** What GetPrivateProfileString's 256-character buffer holds, NUL included. */
constexpr qsizetype kMaxValueBytes = 255;

const QString kAccessPrefix = QStringLiteral("Driver={Microsoft Access Driver (*.MDB)};DBQ=");

QString sectionOrDatabase(const QString& section) {
    return section.isEmpty() ? ConfigKeys::name(ConfigKeys::Database) : section;
}

// The text stored for a type, which ParseDBType must be able to read back: 0 and 1 return as
// themselves, while 5 is stored as "Other" and comes back as 9.
QString GetDBTypeName(int dbType) {
    switch (dbType) {
    case 0:
        return QStringLiteral("Microsoft Access");
    case 1:
        return QStringLiteral("Microsoft SQL Server");
    default:
        return QStringLiteral("Other");
    }
}

// Matches by content, not equality, so case and extra words do not matter. A missing setting
// counts as Access.
int ParseDBType(const QString& text) {
    QString s = text.isEmpty() ? QStringLiteral("Microsoft Access") : text;
    s = s.toLower();
    // Repeated because one pass over three blanks still leaves two.
    while (s.contains(QLatin1String("  ")))
        s.replace(QLatin1String("  "), QLatin1String(" "));
    if (s.contains(QLatin1String("microsoft access")))
        return 0;
    if (s.contains(QLatin1String("microsoft sql server")))
        return 1;
    return 9;
}

} // namespace

// The file name comes from m_paths, not from the argument, which has been moved from by then;
// m_paths must therefore stay declared before m_sIniFile.
coConfig::coConfig(ProgramPaths paths) : m_paths(std::move(paths)), m_sIniFile(m_paths.iniFile) {
    IniFile::createIfMissing(m_sIniFile); // a failure leaves every setting empty
}

QString coConfig::LocalConfig(const QString& ConfigKey, const QString& Section) const {
    const QString key = ConfigKey.trimmed();
    const auto raw = IniFile::read(m_sIniFile, sectionOrDatabase(Section), key);
    if (!raw)
        return {};
    // A protected key whose value lacks the mark falls through and is read as clear text. A marked
    // one skips the length cut below, and reads as empty when it cannot be unsealed.
    if (ConfigKeys::isProtectedKey(key)) {
        const QString stored = QString::fromUtf8(*raw);
        if (ValueProtection::isProtected(stored))
            return ValueProtection::unprotect(stored).value_or(QString());
    }
    // A clear value is cut as the 256-byte profile buffer would, but never inside a character.
    return IniFile::text(IniFile::cutUtf8(*raw, kMaxValueBytes));
}

bool coConfig::setLocalConfig(const QString& ConfigKey, const QString& Section,
                              const QString& New_Value) {
    const QString key = ConfigKey.trimmed();
    const QString section = sectionOrDatabase(Section);
    // Any write into "Database" through this object drops its cached string, even one lost.
    if (section == ConfigKeys::name(ConfigKeys::Database))
        m_sConnectString.clear();
    QString stored = New_Value;
    // An empty secret is stored as it is, so clearing a password needs no key.
    if (ConfigKeys::isProtectedKey(key) && !New_Value.isEmpty()) {
        const auto sealed = ValueProtection::protect(New_Value);
        if (!sealed)
            return false; // without a key the secret is not written at all, never in clear
        stored = *sealed;
    }
    return IniFile::write(m_sIniFile, section, key, stored);
}

QString coConfig::ConnectString() {
    // Empty means "not built yet", so an empty result is worked out again at the next call.
    if (!m_sConnectString.isEmpty())
        return m_sConnectString;
    const QString db = ConfigKeys::name(ConfigKeys::Database);
    const auto value = [&](const ConfigKeyInfo& k) {
        return LocalConfig(ConfigKeys::name(k.key), db);
    };
    switch (DBType()) {
    case 0: {
        QString file = value(ConfigKeys::AccessFile).trimmed();
        if (file.isEmpty())
            file = ConfigKeys::name(ConfigKeys::AccessFile.defaultValue);
        m_sConnectString = GetAccessConnStr(file);
        break;
    }
    // The password alone is not trimmed, since blanks at its ends may belong to it.
    case 1:
        m_sConnectString = GetSQLConnStr(
            value(ConfigKeys::DatabaseName).trimmed(), value(ConfigKeys::Server).trimmed(),
            value(ConfigKeys::DbUID).trimmed(), value(ConfigKeys::DbPWD));
        break;
    default:
        m_sConnectString = value(ConfigKeys::ConnectString).trimmed();
        break;
    }
    return m_sConnectString;
}

int coConfig::DBType() const {
    return ParseDBType(LocalConfig(ConfigKeys::name(ConfigKeys::DBType.key),
                                   ConfigKeys::name(ConfigKeys::Database))
                           .trimmed());
}

bool coConfig::setDBType(int New_Value) {
    return setLocalConfig(ConfigKeys::name(ConfigKeys::DBType.key),
                          ConfigKeys::name(ConfigKeys::Database), GetDBTypeName(New_Value));
}

// A relative name is taken from the program folder, not the working directory: "a.mdb" under
// "/opt/x" gives "DBQ=/opt/x/a.mdb".
QString coConfig::GetAccessConnStr(const QString& sDatabase) const {
    if (ProgramPaths::isAbsoluteName(sDatabase))
        return kAccessPrefix + sDatabase;
    return kAccessPrefix + m_paths.programFolder + QLatin1Char('/') + sDatabase;
}

QString coConfig::GetSQLConnStr(const QString& sDatabase, const QString& sServer,
                                const QString& sUID, const QString& sPWD) const {
    return QStringLiteral("Provider=SQLOLEDB.1;Server=") + sServer + QStringLiteral(";UID=") +
           sUID + QStringLiteral(";PWD=") + sPWD + QStringLiteral(";Database=") + sDatabase;
}

// For types other than 0 and 1, sDatabase carries the whole connection string and the other three
// arguments are ignored.
bool coConfig::PreviewDBConnect(int iDBType, const QString& sDatabase, const QString& sServer,
                                const QString& sUID, const QString& sPWD) const {
    QString conn;
    if (iDBType == 0)
        conn = GetAccessConnStr(sDatabase);
    else if (iDBType == 1)
        conn = GetSQLConnStr(sDatabase, sServer, sUID, sPWD);
    else
        conn = sDatabase;
    try {
        Connection c(m_paths.programFolder);
        c.Open(conn);
        c.Close();
        return true;
    } catch (const DbError&) {
        return false;
    } catch (...) {
        return false;
    }
}
