#pragma once

#include "FakeHost.h"
#include "ManualTimers.h"
#include "station/Dispatcher.h"
#include "tests/support/StationSettings.h"
#include "tests/support/TestDatabase.h"
#include "tools/GatewaySimulator.h"

#include <QTemporaryDir>
#include <memory>

/**
 * One dispatcher on a real store and the gateway simulator, with a fake host, a settable clock
 * and hand-fired timers. The INI file sits beside the store in the store's temporary folder.
 */
class DispatcherRig {
public:
    static constexpr const char* Account = StationSettings::Account;
    static constexpr const char* Password = StationSettings::Password;

    explicit DispatcherRig(const TestBackend& backend,
                           QDateTime start = QDateTime(QDate::currentDate(), QTime(10, 0)));
    ~DispatcherRig();

    /** Writes the database kind "Other" with the store's connection string. */
    void configureDatabase();
    void configureDatabase(const QString& connectString);
    /** Writes the simulator's host and the demo account. */
    void configureGateway(const QString& host = {});
    void setConfig(const QString& section, const QString& key, const QString& value);
    QString config(const QString& section, const QString& key) const;

    /** Load, first activation and the start-up pass a tenth of a second later. */
    void startUp();
    /** The store and the gateway configured, [Gateway] Connections set, then startUp(). */
    void startUpWithConnections(int connections);

    /** Adds an MTSMS row; times are the clock's now unless given. Returns its MsgID. */
    int addRow(const QString& desAddr, const QString& content = QStringLiteral("hello"),
               int status = 0, const QDateTime& createTime = {}, const QString& sourceAddr = {},
               const QDateTime& calloutTime = {});
    int status(int msgId);
    QVariant field(int msgId, const QString& column);
    int count(const QString& where, const QString& table = QStringLiteral("MTSMS"));
    /** Executes on the test's own connection. */
    void exec(const QString& sql, const QVariantList& params = {});

    void sendTick() { timers[QStringLiteral("tmrSend")].fire(); }
    void upkeepTick() { timers[QStringLiteral("tmrCheckDB")].fire(); }
    /** One MO poll of the client, as its timer would run it. */
    void pollIncoming();
    /** Lines the dispatcher logged since the mark, texts only. */
    QStringList linesSince(qsizetype mark) const { return host.lines.mid(mark); }

    static QString sqlTime(const QDateTime& when);

    TestDatabase db;
    QTemporaryDir keyDir;
    ManualClock clock;
    ManualTimers timers{clock};
    FakeHost host;
    GatewaySimulator sim;
    ProgramPaths paths;
    std::unique_ptr<Dispatcher> d;
};
