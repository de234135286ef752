/*
 * Compares each character with '0' to '9', so digits of other scripts, which QChar::isDigit()
 * accepts, fail too.
 */
#include "IsValidAddr.h"

bool IsValidAddr(const QString& sAddr) {
    if (sAddr.isEmpty())
        return false;
    for (QChar c : sAddr)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}
