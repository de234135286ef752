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

/** A failure's text: a database error's own (masked) description, else what the exception says. */
inline QString failureText(const std::exception& e) {
    if (const auto* db = dynamic_cast<const DbError*>(&e))
        return db->description();
    return QString::fromLocal8Bit(e.what());
}
