// What the dispatcher does twice a second on the embedded store, and a settings read.
#include "store/Connection.h"
#include "store/MessageSchema.h"
#include "store/Recordset.h"
#include "store/coConfig.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

/** One send pass over `rows` pending rows: select, claim in a transaction, one result each. */
void BM_SendPassOnSqlite(benchmark::State& state) {
    QTemporaryDir dir;
    Connection conn(dir.path());
    conn.Open(QStringLiteral("Driver=SQLite3;Database=bench.db"));
    MessageSchema::CreateMessageTables(conn, SchemaKind::SQLite);
    const int rows = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        conn.Execute(QStringLiteral("DELETE FROM MTSMS"));
        for (int i = 0; i < rows; ++i)
            conn.Execute(QStringLiteral("INSERT INTO MTSMS (DesAddr, Content) VALUES (?, ?)"),
                         {QStringLiteral("13800000000"), QStringLiteral("bench")});
        state.ResumeTiming();
        Recordset rs;
        rs.Open(
            QStringLiteral("SELECT MsgID,DesAddr,Content,SourceAddr FROM MTSMS WHERE CurrStatu=0"),
            conn);
        const auto data = rs.GetRows();
        conn.BeginTrans();
        conn.Execute(
            QStringLiteral("UPDATE MTSMS SET CurrStatu=-1,CalloutTime='2026-01-01 10:00:00' "
                           "WHERE CurrStatu=0"));
        conn.CommitTrans();
        for (const QVariant& id : data[0])
            conn.Execute(QStringLiteral("UPDATE MTSMS SET CurrStatu=1,SvrID=7 WHERE MsgID=") +
                         QString::number(id.toInt()));
    }
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_SendPassOnSqlite)->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond);

/** A coConfig made and read as every operation does, with a protected password. */
void BM_ConfigConnectString(benchmark::State& state) {
    QTemporaryDir dir;
    qputenv("SMSCLIENT_KEY_FILE", (dir.path() + QStringLiteral("/k.key")).toUtf8());
    const ProgramPaths paths = ProgramPaths::fromConfigFile(dir.path() + QStringLiteral("/s.ini"));
    {
        coConfig config(paths);
        config.setDBType(1);
        config.setLocalConfig(QStringLiteral("PWD"), QString(), QStringLiteral("secret"));
    }
    for (auto _ : state) {
        coConfig config(paths);
        benchmark::DoNotOptimize(config.ConnectString());
    }
}
BENCHMARK(BM_ConfigConnectString)->Unit(benchmark::kMicrosecond);

} // namespace
