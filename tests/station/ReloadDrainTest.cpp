// Reloads that move the gateway and the database in the middle of a drain, 25 in a row: each
// side that starts again gives back at once the rows it had claimed and not submitted, so the
// drain goes on within seconds instead of waiting for the minute upkeep; nothing is sent twice.
#include "store/Connection.h"
#include "store/Recordset.h"
#include "tests/support/DispatcherRig.h"
#include "tests/support/MessageRows.h"

#include <QDir>
#include <gtest/gtest.h>
#include <map>

namespace {

struct DrainCase {
    const char* name;
    int connections;
};

void PrintTo(const DrainCase& c, std::ostream* os) {
    *os << c.name;
}

class ReloadMidDrain : public ::testing::TestWithParam<DrainCase> {};

TEST_P(ReloadMidDrain, ClaimsOfARestartedSideGoBackAtOnce) {
    DispatcherRig rig{allTestBackends().first()};
    GatewaySimulator other;
    other.addAccount(DispatcherRig::Account, DispatcherRig::Password);
    ASSERT_TRUE(other.start());
    const QString hosts[2] = {QString::fromStdString(rig.sim.host()),
                              QString::fromStdString(other.host())};
    // Two names of the one store file: a changed string, the same rows.
    const QString file = rig.db.programFolder() + QStringLiteral("/drain.db");
    const QString stores[2] = {QStringLiteral("Driver=SQLite3;Database=") + file,
                               QStringLiteral("Driver=SQLite3;Database=") + rig.db.programFolder() +
                                   QStringLiteral("/./drain.db")};
    rig.configureDatabase(stores[0]);
    rig.configureGateway(hosts[0]);
    rig.setConfig(QStringLiteral("Gateway"), QStringLiteral("Connections"),
                  QString::number(GetParam().connections));
    rig.startUp();
    ASSERT_TRUE(rig.d->dbConnected());
    Connection store;
    store.Open(stores[0]);
    constexpr int Rows = 400;
    insertRows(store, Rows);

    const auto submitted = [&] { return rig.sim.submitted().size() + other.submitted().size(); };
    int reloads = 0;
    std::size_t nextAt = 5;
    rig.host.onYield = [&] {
        if (reloads >= 25 || submitted() < nextAt)
            return;
        ++reloads;
        nextAt = submitted() + 5;
        // Odd reloads move the gateway, even ones the database, every third both.
        if (reloads % 2 == 1 || reloads % 3 == 0)
            rig.setConfig(QStringLiteral("Gateway"), QStringLiteral("Host"), hosts[reloads % 2]);
        if (reloads % 2 == 0 || reloads % 3 == 0)
            rig.setConfig(QStringLiteral("Database"), QStringLiteral("ConnectString"),
                          stores[(reloads / 2) % 2]);
        rig.d->reloadSettings();
    };
    // The drain, with the reloads inside it; well short of the minute upkeep after the last.
    for (int ms = 0; ms < 20000 && reloads < 25; ms += 100)
        rig.timers.advance(100);
    rig.host.onYield = nullptr;
    for (int ms = 0; ms < 10000; ms += 100)
        rig.timers.advance(100);

    const auto rows = [&](int status) {
        Recordset rs;
        rs.Open(QStringLiteral("SELECT Count(*) FROM MTSMS WHERE CurrStatu=") +
                    QString::number(status),
                store);
        return rs.Field0().toInt();
    };
    EXPECT_EQ(reloads, 25) << "the drain stopped: " << rows(-1) << " rows wait claimed";
    EXPECT_EQ(rows(1), Rows);
    std::map<std::string, int> sent;
    for (const GatewaySimulator* sim : {&rig.sim, &other})
        for (const auto& s : sim->submitted())
            ++sent[s.msgId];
    for (const auto& [id, n] : sent)
        EXPECT_EQ(n, 1) << "message " << id;
}

INSTANTIATE_TEST_SUITE_P(Sessions, ReloadMidDrain,
                         ::testing::Values(DrainCase{"OneSession", 1},
                                           DrainCase{"FourSessions", 4}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
