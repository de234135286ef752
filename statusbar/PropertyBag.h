#pragma once

#include <QString>
#include <QVariant>

/** Where the bar's properties are saved with the containing form. Names ignore letter case. */
class PropertyBag {
public:
    virtual ~PropertyBag() = default;
    virtual QVariant ReadProperty(const QString& name, const QVariant& defaultValue) const = 0;
    /** The default travels along so the bag may leave out a value equal to it. */
    virtual void WriteProperty(const QString& name, const QVariant& value,
                               const QVariant& defaultValue) = 0;
};
