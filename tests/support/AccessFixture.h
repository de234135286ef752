#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

/**
 * What Microsoft Access files start with: a Jet 4 (.mdb) and an ACE (.accdb) header, as far as
 * the engine's name. Enough for anything that looks at the first bytes, and no real database.
 */
namespace AccessFixture {

inline QByteArray jetHeader() {
    return QByteArray("\x00\x01\x00\x00Standard Jet DB\x00\x01\x00\x00\x00\xb5\x6e\x03\x62", 28);
}
inline QByteArray aceHeader() {
    return QByteArray("\x00\x01\x00\x00Standard ACE DB\x00\x02\x00\x00\x00\xb5\x6e\x03\x62", 28);
}

/** Writes `bytes` to `path`; false when it could not. */
inline bool write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline QByteArray read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

/**
 * unixODBC reads its driver list from ODBCSYSINI/ODBCINSTINI, once per process: a test binary
 * that must know which drivers exist points them at a folder of its own before any ODBC call.
 * `drivers` is the odbcinst.ini text (empty: no driver at all).
 */
class DriverList {
public:
    /** `forThisProcess` false: only the folder, for a child's environment (ODBCSYSINI). */
    explicit DriverList(const QByteArray& drivers, bool forThisProcess = true) {
        write(m_dir.path() + QStringLiteral("/odbcinst.ini"), drivers);
        write(m_dir.path() + QStringLiteral("/odbc.ini"), QByteArray());
        if (forThisProcess) {
            qputenv("ODBCSYSINI", QFile::encodeName(m_dir.path()));
            qputenv("ODBCINSTINI", "odbcinst.ini");
        }
    }
    QString folder() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

} // namespace AccessFixture
