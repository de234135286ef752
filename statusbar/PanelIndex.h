#pragma once

#include <QString>
#include <variant>

/**
 * The index every indexed member takes: a number (a position) or a text (a key, or a position
 * written as text). Resolved by StatusBarControl::GetItemIndex.
 */
class PanelIndex {
public:
    PanelIndex(int position) : m_value(double(position)) {}
    PanelIndex(double position) : m_value(position) {}
    PanelIndex(const QString& key) : m_value(key) {}
    PanelIndex(const char* key) : m_value(QString::fromUtf8(key)) {}

    bool isText() const { return std::holds_alternative<QString>(m_value); }
    double number() const { return std::get<double>(m_value); }
    const QString& text() const { return std::get<QString>(m_value); }

private:
    std::variant<double, QString> m_value;
};
