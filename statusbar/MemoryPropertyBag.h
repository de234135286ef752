#pragma once

#include "PropertyBag.h"

#include <QMap>
#include <QStringList>

/** A property bag in memory: the stored form of the main window's bar, and for tests. */
class MemoryPropertyBag final : public PropertyBag {
public:
    QVariant ReadProperty(const QString& name, const QVariant& defaultValue) const override;
    void WriteProperty(const QString& name, const QVariant& value,
                       const QVariant& defaultValue) override;

    void set(const QString& name, const QVariant& value);
    bool contains(const QString& name) const;
    /** Names in the order they were written. */
    QStringList writtenNames() const { return m_order; }

private:
    QMap<QString, QVariant> m_values; // by lower-case name
    QStringList m_order;
};
