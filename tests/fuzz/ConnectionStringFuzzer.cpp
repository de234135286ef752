// One input is a connection string as the database settings hold it. A string that parses must
// translate into ODBC strings that parse back to the same items (a psqlODBC Port too long for
// that driver moved into pqopt), the host list check must hold for any of them, and masking
// must leave no password value readable.
#include "FuzzCheck.h"
#include "store/ConnectionString.h"
#include "store/ServerList.h"

#include <cstddef>
#include <cstdint>

namespace {

bool sameItems(const QList<ConnectionStringItem>& a, const QList<ConnectionStringItem>& b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].key != b[i].key || a[i].value != b[i].value)
            return false;
    return true;
}

bool isPasswordKey(const QString& key) {
    return key.compare(QLatin1String("PWD"), Qt::CaseInsensitive) == 0 ||
           key.compare(QLatin1String("Password"), Qt::CaseInsensitive) == 0;
}

QString valueOf(const QList<ConnectionStringItem>& items, const QStringList& keys) {
    return ConnectionString::find(items, keys).value_or(QString());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // As the connection opens it: the stored text, trimmed.
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size))
            .trimmed();
    const auto items = ConnectionString::parse(text);
    if (!items)
        return 0;

    // Whatever QODBC is handed carries the same items (a DSN string with the DSN named first).
    const QString odbc = ConnectionString::forQodbc(*items, text);
    if (const auto moved = ServerList::portInPqopt(*items)) {
        const auto again = ConnectionString::parse(odbc);
        FUZZ_CHECK(again && sameItems(*again, *moved));
        FUZZ_CHECK(!ConnectionString::find(*again, {QStringLiteral("Port")}));
        FUZZ_CHECK(ServerList::ports(*again) == ServerList::ports(*items));
        return 0;
    }
    (void)ServerList::problem(*items);
    const bool direct = ConnectionString::find(*items, {QStringLiteral("Driver")}) ||
                        ConnectionString::find(*items, {QStringLiteral("Server")});
    const auto dsn = ConnectionString::find(*items, {QStringLiteral("DSN")});
    if (direct || !dsn) {
        const auto again = ConnectionString::parse(odbc);
        FUZZ_CHECK(again && sameItems(*again, *items));
    } else {
        const auto again = ConnectionString::parse(QStringLiteral("DSN=") + odbc);
        FUZZ_CHECK(again && !again->isEmpty() && again->first().value == *dsn);
        QList<ConnectionStringItem> others;
        for (const ConnectionStringItem& item : *items)
            if (item.key.compare(QLatin1String("DSN"), Qt::CaseInsensitive) != 0)
                others.append(item);
        FUZZ_CHECK(sameItems(again->mid(1), others));
    }

    // The SQL Server form through FreeTDS keeps account, password and database exactly.
    const auto tds = ConnectionString::parse(ConnectionString::toFreeTds(*items));
    FUZZ_CHECK(tds.has_value());
    FUZZ_CHECK(valueOf(*tds, {QStringLiteral("UID")}) ==
               valueOf(*items, {QStringLiteral("UID"), QStringLiteral("User ID")}));
    FUZZ_CHECK(valueOf(*tds, {QStringLiteral("PWD")}) ==
               valueOf(*items, {QStringLiteral("PWD"), QStringLiteral("Password")}));
    FUZZ_CHECK(valueOf(*tds, {QStringLiteral("Database")}) ==
               valueOf(*items, {QStringLiteral("Database"), QStringLiteral("Initial Catalog")}));

    // Masked, every password reads as "***" (blanks before it may stay), in the string as stored
    // and as translated.
    for (const QString& shown : {text, ConnectionString::toFreeTds(*items), odbc}) {
        const auto masked = ConnectionString::parse(ConnectionString::maskPasswords(shown));
        if (!masked)
            continue;
        for (const ConnectionStringItem& item : *masked)
            if (isPasswordKey(item.key))
                FUZZ_CHECK(item.value.trimmed() == QLatin1String("***"));
    }
    return 0;
}
