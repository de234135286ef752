/*
 * Drives one dispatcher through start-up, ticks and polls while the test prepares and inspects its
 * store directly. Settings go to the INI file under the store's folder, and rows go through the
 * test's own connection, so the dispatcher meets both as outside input. The constructor only
 * builds the dispatcher; settings meant for its start-up must be written before startUp() loads
 * it.
 */
#include "DispatcherRig.h"

#include "gateway/coSMSClient.h"
#include "store/DispatcherSql.h"
#include "store/Recordset.h"
#include "store/coConfig.h"

DispatcherRig::DispatcherRig(const TestBackend& backend, QDateTime start)
    : db(backend), clock(std::move(start)) {
    qputenv("SMSCLIENT_KEY_FILE", (keyDir.path() + QStringLiteral("/secret.key")).toUtf8());
    paths = ProgramPaths::fromConfigFile(db.programFolder() + QStringLiteral("/smsclient.ini"));
    sim.addAccount(Account, Password);
    sim.start();
    d = std::make_unique<Dispatcher>(host, clock, paths, timers);
}

// The dispatcher is destroyed explicitly so that it is gone before the simulator stops; member
// destruction alone would come after this body.
DispatcherRig::~DispatcherRig() {
    d.reset();
    sim.stop();
}

void DispatcherRig::configureDatabase() {
    configureDatabase(db.connectionString());
}

void DispatcherRig::configureDatabase(const QString& connectString) {
    StationSettings::writeStore(paths, connectString);
}

// The parameter hides the member `host`, the fake window. An empty one means the simulator's own
// address, which the constructor's sim.start() precedes.
void DispatcherRig::configureGateway(const QString& host) {
    StationSettings::writeGateway(paths,
                                  host.isEmpty() ? QString::fromStdString(sim.host()) : host);
}

void DispatcherRig::setConfig(const QString& section, const QString& key, const QString& value) {
    StationSettings::write(paths, section, key, value);
}

QString DispatcherRig::config(const QString& section, const QString& key) const {
    return coConfig(paths).LocalConfig(key, section);
}

// Advancing by 100 ms fires each enabled timer due within that span, in time order.
void DispatcherRig::startUp() {
    d->Form_Load();
    d->Form_Activate();
    timers.advance(100);
}

void DispatcherRig::startUpWithConnections(int connections) {
    configureDatabase();
    configureGateway();
    setConfig(QStringLiteral("Gateway"), QStringLiteral("Connections"),
              QString::number(connections));
    startUp();
}

QString DispatcherRig::sqlTime(const QDateTime& when) {
    return u'\'' + DispatcherSql::dateTimeText(when) + u'\'';
}

// The callout time falls back to the creation time, not to the clock: with only createTime 09:00
// given at 10:00, both columns get 09:00. A null sourceAddr is passed as an empty string.
int DispatcherRig::addRow(const QString& desAddr, const QString& content, int status,
                          const QDateTime& createTime, const QString& sourceAddr,
                          const QDateTime& calloutTime) {
    const QString created = sqlTime(createTime.isValid() ? createTime : clock.now());
    const QString callout = calloutTime.isValid() ? sqlTime(calloutTime) : created;
    exec(QStringLiteral("INSERT INTO MTSMS (DesAddr,SourceAddr,Content,CurrStatu,CreateTime,"
                        "CalloutTime) VALUES (?,?,?,?,") +
             created + u',' + callout + u')',
         {desAddr, sourceAddr.isNull() ? QStringLiteral("") : sourceAddr, content, status});
    // The highest MsgID is the new row's only if IDs grow and nothing else inserts in between.
    return db.scalar(QStringLiteral("SELECT MAX(MsgID) FROM MTSMS")).toInt();
}

int DispatcherRig::status(int msgId) {
    return field(msgId, QStringLiteral("CurrStatu")).toInt();
}

QVariant DispatcherRig::field(int msgId, const QString& column) {
    return db.scalar(QStringLiteral("SELECT ") + column +
                     QStringLiteral(" FROM MTSMS WHERE MsgID=") + QString::number(msgId));
}

// `where` and `table` are spliced in as raw SQL; an empty `where` counts the whole table.
int DispatcherRig::count(const QString& where, const QString& table) {
    return db
        .scalar(QStringLiteral("SELECT Count(*) FROM ") + table +
                (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where))
        .toInt();
}

void DispatcherRig::exec(const QString& sql, const QVariantList& params) {
    db.connection().Execute(sql, params);
}

// Moving the clock directly fires no manual timers, so only this poll runs.
void DispatcherRig::pollIncoming() {
    // The client polls at most every 6 seconds by its clock; it hands messages out as events.
    clock.advanceSecs(6);
    QString a, b, c, e;
    qint64 id = 0;
    d->smsClient()->CheckMOMsg(a, b, c, e, id);
}
