#include "ValueProtection.h"

#include "IniFile.h"
#include "RegularFile.h"
#include "common/SyncedFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <sodium.h>

namespace ValueProtection {
namespace {

constexpr qsizetype kKeySize = crypto_secretbox_KEYBYTES;

bool sodiumReady() {
    // Runs once per process; sodium_init() gives 0, or 1 if it was already done, and -1 on
    // failure.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::optional<QByteArray> readKey(const QString& path) {
    // A FIFO would wait for a writer for ever; only a regular file holds a key.
    QString why;
    const int fd = RegularFile::open(path, O_RDONLY, 0, why);
    QFile f;
    if (fd < 0 || !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return std::nullopt;
    QByteArray key = f.read(kKeySize + 1);
    if (key.size() != kKeySize)
        return std::nullopt;
    return key;
}

/** Reads the key, making it on first use; two processes racing end up with the same key. */
std::optional<QByteArray> loadOrCreateKey() {
    const QString path = keyFilePath();
    if (auto key = readKey(path))
        return key;
    if (QFile::exists(path))
        return std::nullopt; // a damaged key file is not replaced: that would lose every secret
    const QFileInfo info(path);
    QDir dir = info.absoluteDir();
    if (!dir.exists()) {
        if (!QDir().mkpath(dir.absolutePath()))
            return std::nullopt;
        QFile::setPermissions(dir.absolutePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                      QFileDevice::ExeOwner);
    }
    QByteArray key(kKeySize, '\0');
    randombytes_buf(key.data(), size_t(key.size()));
    // Synced before it takes the name, which it never takes from another file: the loser of a
    // race reads the winner's key, and a full disk leaves no empty or short key behind.
    const SyncedFile::Result made = SyncedFile::write(path, key, SyncedFile::Place::NewOnly, 0600);
    sodium_memzero(key.data(), size_t(key.size()));
    if (made.outcome == SyncedFile::Outcome::Failed)
        return std::nullopt;
    return readKey(path);
}

} // namespace

QString keyFilePath() {
    const QString over = qEnvironmentVariable("SMSCLIENT_KEY_FILE");
    // The override is taken as it stands, even when relative.
    if (!over.isEmpty())
        return over;
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || !base.startsWith(QLatin1Char('/')))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/smsclient/secret.key");
}

// Looks at the mark alone; whether the rest can be decoded shows in unprotect().
bool isProtected(const QString& stored) {
    return stored.startsWith(QLatin1String(Marker));
}

std::optional<QString> protect(const QString& clear) {
    if (!sodiumReady())
        return std::nullopt;
    auto key = loadOrCreateKey();
    if (!key)
        return std::nullopt;
    const QByteArray message = clear.toUtf8();
    // Nonce (24 bytes), authentication code (16), then the text: 5 bytes of text make 45, which is
    // 60 characters of base64 after the mark.
    QByteArray out(
        qsizetype(crypto_secretbox_NONCEBYTES) + crypto_secretbox_MACBYTES + message.size(), '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    // A nonce must not repeat under one key. Being random, it also makes the same text give a
    // different stored value each time, so stored values cannot be compared for equality.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(message.constData()),
                          quint64(message.size()), nonce,
                          reinterpret_cast<const unsigned char*>(key->constData()));
    sodium_memzero(key->data(), size_t(key->size()));
    return QLatin1String(Marker) + QString::fromLatin1(out.toBase64());
}

std::optional<QString> unprotect(const QString& stored) {
    if (!isProtected(stored) || !sodiumReady())
        return std::nullopt;
    // sizeof counts the closing zero of Marker, hence the - 1. The abort option rejects foreign
    // characters, which decoding would otherwise skip.
    const auto decoded = QByteArray::fromBase64Encoding(
        stored.mid(qsizetype(sizeof(Marker) - 1)).trimmed().toLatin1(),
        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const QByteArray& box = decoded.decoded;
    const qsizetype overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    // Keeps the size computed for `clear` from going negative. Exactly 40 bytes is valid: it is a
    // protected empty text.
    if (box.size() < overhead)
        return std::nullopt;
    auto key = readKey(keyFilePath());
    if (!key)
        return std::nullopt;
    QByteArray clear(box.size() - overhead, '\0');
    const auto* nonce = reinterpret_cast<const unsigned char*>(box.constData());
    const int rc = crypto_secretbox_open_easy(
        reinterpret_cast<unsigned char*>(clear.data()), nonce + crypto_secretbox_NONCEBYTES,
        quint64(box.size() - crypto_secretbox_NONCEBYTES), nonce,
        reinterpret_cast<const unsigned char*>(key->constData()));
    sodium_memzero(key->data(), size_t(key->size()));
    // The authentication code did not match, so the key is another one or the bytes were changed;
    // `clear` must not be used.
    if (rc != 0)
        return std::nullopt;
    return IniFile::text(clear); // every character back, a leading U+FEFF too
}

} // namespace ValueProtection
