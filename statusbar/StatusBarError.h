#pragma once

#include <QString>
#include <stdexcept>

/** What the status bar's members raise to their caller (the rest of the system raises nothing). */
class StatusBarError : public std::runtime_error {
public:
    enum class Kind {
        OutOfRange,   ///< an index outside 0 .. ItemCount - 1, or a list position a box lacks
        Conversion,   ///< a value that is no number, or too large for its field
        ObjectMissing ///< an operation that needs an object got none
    };

    StatusBarError(Kind kind, const QString& message)
        : std::runtime_error(message.toStdString()), m_kind(kind) {}

    Kind kind() const { return m_kind; }

    static StatusBarError outOfRange() {
        return {Kind::OutOfRange, QStringLiteral("Subscript out of range")};
    }
    static StatusBarError typeMismatch() {
        return {Kind::Conversion, QStringLiteral("Type mismatch")};
    }
    static StatusBarError overflow() { return {Kind::Conversion, QStringLiteral("Overflow")}; }
    static StatusBarError objectMissing() {
        return {Kind::ObjectMissing, QStringLiteral("Object variable not set")};
    }

private:
    Kind m_kind;
};
