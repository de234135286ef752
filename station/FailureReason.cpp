#include "FailureReason.h"

#include "store/ConnectionString.h"

namespace FailureReason {

QString gatewayLogon(qint32 rc, const QString& text, const QString& password) {
    QString reason = QString::number(rc) + u' ' + text;
    // A password of a character or three would also hit the code and ordinary words; such a
    // password is no secret to anyone who guesses, and the query form is masked below anyway.
    if (password.size() >= 4)
        reason.replace(password, QStringLiteral("***"));
    return ConnectionString::maskPasswords(reason);
}

} // namespace FailureReason
