/*
 * Compares each character by code, so digits of other scripts fail.
 */
#include "IsValidAddr.h"

bool IsValidAddr(const QString& address) {
    if (address.isEmpty())
        return false;
    for (QChar c : address)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}
