#pragma once

#include <QString>
#include <QStringList>

/** Keeps the passwords given to a log-on, only to scrub them from every text reported. */
class SecretMask {
public:
    /** Remembers a password (and its URL-encoded form); short ones would mask ordinary words. */
    void add(const QString& password);
    /** The text with every PWD= value and every remembered password replaced. */
    QString operator()(QString text) const;

private:
    QStringList m_secrets;
};
