#pragma once

#include <QString>
#include <stdexcept>

/** Raised by every failing database operation; the description is the driver's text, passwords
 * masked. */
class DbError : public std::runtime_error {
public:
    explicit DbError(const QString& description)
        : std::runtime_error(description.toStdString()), m_description(description) {}
    const QString& description() const { return m_description; }

private:
    QString m_description;
};
