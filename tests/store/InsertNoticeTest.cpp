// What the wake-up on insert reads of a store: the newest pending row, PostgreSQL's notice of an
// insert (its trigger, an older store given it) and the listener that hears it.
#include "store/InsertNotice.h"

#include "store/ConnectionString.h"
#include "store/InsertListener.h"
#include "store/MessageTables.h"
#include "store/PendingProbe.h"
#include "tests/support/TestDatabase.h"

#include <arpa/inet.h>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

/** The events of a listener, as they come on its thread, for the test's thread to wait on. */
class HeardEvents {
public:
    InsertListener::Events events() {
        return {.listening = [this] { note(&m_listening); },
                .notified = [this] { note(&m_notified); },
                .lost =
                    [this](const QString& reason) {
                        {
                            const std::lock_guard lock(m_mutex);
                            m_reason = reason;
                        }
                        note(&m_lost);
                    }};
    }
    using Count = int HeardEvents::*;
    /** Waits until the count reaches `n`; false after a bound that only a fault reaches. */
    bool waitFor(Count counter, int n) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20),
                                  [&] { return this->*counter >= n; });
    }
    int count(Count counter) {
        const std::lock_guard lock(m_mutex);
        return this->*counter;
    }
    QString reason() {
        const std::lock_guard lock(m_mutex);
        return m_reason;
    }
    int m_listening = 0;
    int m_notified = 0;
    int m_lost = 0;

private:
    void note(int* counter) {
        {
            const std::lock_guard lock(m_mutex);
            ++*counter;
        }
        m_changed.notify_all();
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    QString m_reason;
};

InsertListener::Parameters parametersOf(const QString& odbc) {
    const auto items = ConnectionString::parse(odbc);
    return items ? InsertListener::parametersFor(*items).value_or(InsertListener::Parameters{})
                 : InsertListener::Parameters{};
}

// The libpq keywords come from the PostgreSQL ODBC driver's spellings; a DSN gives none, since
// only the ODBC driver can read its settings.
TEST(InsertListenerParameters, FollowTheOdbcDriversKeys) {
    const struct {
        const char* odbc;
        InsertListener::Parameters want; ///< beside the fixed keep-alive and name keywords
    } cases[] = {
        {"Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=5433;Database=sms;Uid=u;Pwd=p;",
         {{"host", "127.0.0.1"},
          {"port", "5433"},
          {"dbname", "sms"},
          {"user", "u"},
          {"password", "p"}}},
        {"Driver={PostgreSQL Unicode};Servername=db.example;Username=u;Password={a;b};"
         "SSLmode=require",
         {{"host", "db.example"}, {"user", "u"}, {"password", "a;b"}, {"sslmode", "require"}}},
        // A failover pair: libpq tries the hosts in turn and keeps the one that takes writes.
        {"Driver={PostgreSQL Unicode};Server=h1,h2;Database=sms;Uid=u;Pwd=p;"
         "pqopt={port=25432,25433 target_session_attrs=read-write}",
         {{"host", "h1,h2"},
          {"port", "25432,25433"},
          {"dbname", "sms"},
          {"user", "u"},
          {"password", "p"},
          {"target_session_attrs", "read-write"}}},
        {"DSN=sms;Uid=u", {}},
        {"Driver={PostgreSQL Unicode};Server= ;Database=sms", {}},
    };
    for (const auto& c : cases) {
        InsertListener::Parameters got = parametersOf(QString::fromUtf8(c.odbc));
        if (!c.want.empty()) {
            EXPECT_EQ(got["keepalives"], "1") << c.odbc;
            for (const char* fixed : {"keepalives", "keepalives_idle", "keepalives_interval",
                                      "keepalives_count", "application_name"})
                got.erase(fixed);
        }
        EXPECT_EQ(got, c.want) << c.odbc;
    }
}

// A server that is not there: the listener says so with libpq's reason, and its end does not
// wait for the next try.
TEST(InsertListenerLoss, ANonServerIsReportedAndTheEndComesAtOnce) {
    // A port nobody listens on: one the kernel handed out and that was closed again.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), size), 0);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size), 0);
    close(fd);
    const int port = ntohs(address.sin_port);
    HeardEvents heard;
    {
        InsertListener listener({{"host", "127.0.0.1"}, {"port", std::to_string(port)}},
                                InsertNotice::Channel, heard.events());
        ASSERT_TRUE(heard.waitFor(&HeardEvents::m_lost, 1));
    }
    EXPECT_FALSE(heard.reason().isEmpty());
    EXPECT_EQ(heard.count(&HeardEvents::m_listening), 0);
}

class InsertNoticeStore : public ::testing::TestWithParam<TestBackend> {
protected:
    void SetUp() override { db = std::make_unique<TestDatabase>(GetParam()); }
    Connection& conn() { return db->connection(); }
    qint64 insert(int status) {
        conn().Execute(QStringLiteral("INSERT INTO MTSMS (DesAddr, CurrStatu) VALUES ('1', ?)"),
                       {status});
        return db->scalar(QStringLiteral("SELECT MAX(MsgID) FROM MTSMS")).toLongLong();
    }
    std::unique_ptr<TestDatabase> db;
};

// The probe on the station's connection sees another connection's insert of a pending row, and
// only pending rows count.
TEST_P(InsertNoticeStore, TheProbeGivesTheNewestPendingRow) {
    SMSCLIENT_REQUIRE_BACKEND(*db);
    std::unique_ptr<Connection> station = db->openConnection();
    PendingProbe probe(*station);
    EXPECT_EQ(probe.newestPending(), 0);
    const qint64 pending = insert(MsgStatus::Pending);
    EXPECT_EQ(probe.newestPending(), pending);
    insert(MsgStatus::Sent);
    insert(MsgStatus::Claimed);
    EXPECT_EQ(probe.newestPending(), pending);
    const qint64 newer = insert(MsgStatus::Pending);
    EXPECT_EQ(probe.newestPending(), newer);
    conn().Execute(QStringLiteral("UPDATE MTSMS SET CurrStatu=1"));
    EXPECT_EQ(probe.newestPending(), 0);
}

// A store made from the bundled schema has the trigger; one made before it gets it once; and an
// insert from another connection reaches a listener, also one of several rows at once.
TEST_P(InsertNoticeStore, AnInsertOnPostgreSqlReachesTheListener) {
    SMSCLIENT_REQUIRE_BACKEND(*db);
    if (db->kind() != SchemaKind::PostgreSQL)
        GTEST_SKIP() << "the notice is PostgreSQL's";
    EXPECT_FALSE(InsertNotice::addMissing(conn()));
    conn().Execute(QStringLiteral("DROP TRIGGER MTSMS_Inserted ON MTSMS"));
    EXPECT_TRUE(InsertNotice::addMissing(conn()));
    EXPECT_FALSE(InsertNotice::addMissing(conn()));

    const auto items = ConnectionString::parse(db->connectionString());
    ASSERT_TRUE(items);
    const auto parameters = InsertListener::parametersFor(*items);
    ASSERT_TRUE(parameters);
    HeardEvents heard;
    InsertListener listener(*parameters, InsertNotice::Channel, heard.events());
    ASSERT_TRUE(heard.waitFor(&HeardEvents::m_listening, 1)) << heard.reason().toStdString();
    insert(MsgStatus::Pending);
    ASSERT_TRUE(heard.waitFor(&HeardEvents::m_notified, 1));
    conn().Execute(QStringLiteral("INSERT INTO MTSMS (DesAddr) SELECT '1' FROM "
                                  "generate_series(1,50)"));
    ASSERT_TRUE(heard.waitFor(&HeardEvents::m_notified, 2));
    EXPECT_EQ(heard.count(&HeardEvents::m_lost), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, InsertNoticeStore, ::testing::ValuesIn(allTestBackends()),
                         testBackendName);

} // namespace
