#include "SecretMask.h"

#include "URLEncode.h"

#include <QRegularExpression>

void SecretMask::add(const QString& password) {
    if (password.size() < 3 || m_secrets.contains(password))
        return;
    m_secrets << password;
    const QString encoded = URLEncode(password);
    // One made of digits, ASCII letters and '@' encodes to itself and is kept once.
    if (encoded != password)
        m_secrets << encoded;
}

QString SecretMask::operator()(QString text) const {
    static const QRegularExpression pwdParam(QStringLiteral("(PWD=)[^&\\s]*"),
                                             QRegularExpression::CaseInsensitiveOption);
    // Every submit's answer passes here; most hold no PWD= at all, and the expression would
    // cost a match each time to find none.
    if (text.contains(QLatin1String("PWD="), Qt::CaseInsensitive))
        text.replace(pwdParam, QStringLiteral("\\1******"));
    for (const QString& s : m_secrets)
        text.replace(s, QStringLiteral("******"));
    return text;
}
