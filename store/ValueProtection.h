#pragma once

#include <QString>
#include <optional>

/**
 * Protection of stored secrets: libsodium's secret box under a per-user key file. A protected
 * value is "ENC1:" + base64(nonce + box); anything without the mark is a clear value.
 */
namespace ValueProtection {

inline constexpr char Marker[] = "ENC1:";

/** SMSCLIENT_KEY_FILE, else $XDG_DATA_HOME (default ~/.local/share)/smsclient/secret.key. */
QString keyFilePath();

bool isProtected(const QString& stored);

/** The marked text; null when no key can be read or made (the caller must not store clear). */
std::optional<QString> protect(const QString& clear);

/** The clear text of a marked value; null when it is damaged or was made with another key. */
std::optional<QString> unprotect(const QString& stored);

} // namespace ValueProtection
