/*
 * Keeps values in a map under lower-cased names, so look-ups ignore letter case, and the names as
 * written in a separate list.
 */
#include "MemoryPropertyBag.h"

QVariant MemoryPropertyBag::ReadProperty(const QString& name, const QVariant& defaultValue) const {
    const auto it = m_values.constFind(name.toLower());
    return it == m_values.constEnd() ? defaultValue : it.value();
}

// The default is ignored: a value equal to it is stored too.
void MemoryPropertyBag::WriteProperty(const QString& name, const QVariant& value,
                                      const QVariant& /*defaultValue*/) {
    set(name, value);
}

void MemoryPropertyBag::set(const QString& name, const QVariant& value) {
    m_values.insert(name.toLower(), value);
    m_order.removeAll(name);
    m_order << name;
}

bool MemoryPropertyBag::contains(const QString& name) const {
    return m_values.contains(name.toLower());
}
