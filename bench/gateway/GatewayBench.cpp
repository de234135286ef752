// Submit round trips against the simulator on loopback (one reused libcurl handle, and a pool
// of sessions kept full), the URL encoding of a typical message and the reading of a typical
// submit reply.
#include "common/Clock.h"
#include "gateway/GatewaySessionPool.h"
#include "gateway/SubmitRules.h"
#include "gateway/URLEncode.h"
#include "gateway/coSMSClient.h"
#include "tools/GatewaySimulator.h"

#include <benchmark/benchmark.h>

namespace {

const QString kContent = QStringLiteral("您的验证码是 123456，请在5分钟内使用。");

/** Starts the simulator with the bench account; a failed start skips the benchmark. */
bool startSimulator(GatewaySimulator& sim, benchmark::State& state) {
    sim.addAccount("bench", "bench");
    if (sim.start())
        return true;
    state.SkipWithError("simulator did not start");
    return false;
}

void BM_SubmitRoundTrip(benchmark::State& state) {
    GatewaySimulator sim;
    if (!startSimulator(sim, state))
        return;
    SystemClock clock;
    {
        coSMSClient client(clock);
        client.setAutoMOCheck(false);
        if (client.Logon(QStringLiteral("bench"), QStringLiteral("bench"),
                         QString::fromStdString(sim.host())) < 0) {
            state.SkipWithError("log-on refused");
            return;
        }
        qint32 id = 0;
        for (auto _ : state) {
            const qint32 r =
                client.SubmitMsg(++id, QStringLiteral("13800138000"), kContent, QString());
            if (r <= 0) {
                state.SkipWithError("submit failed");
                break;
            }
        }
        state.SetItemsProcessed(state.iterations());
    }
    sim.stop();
}
BENCHMARK(BM_SubmitRoundTrip)->UseRealTime();

/** The pool's own ceiling: every answer taken at once and its session given the next submit. */
void BM_PoolSubmit(benchmark::State& state) {
    GatewaySimulator sim;
    if (!startSimulator(sim, state))
        return;
    {
        GatewaySessionPool pool(static_cast<int>(state.range(0)));
        if (pool.Logon(QStringLiteral("bench"), QStringLiteral("bench"),
                       QString::fromStdString(sim.host())) < 0) {
            state.SkipWithError("log-on refused");
            return;
        }
        qint32 id = 0;
        for (auto _ : state) {
            for (; pool.hasFreeSession(); ++id)
                pool.submit(id, id + 1, QStringLiteral("13800138000"), kContent, QString());
            for (const GatewaySessionPool::Result& r : pool.collect(1000)) {
                if (r.rc <= 0) {
                    state.SkipWithError("submit failed");
                    break;
                }
                state.counters["answers"] += 1;
            }
        }
        state.counters["answers"] =
            benchmark::Counter(state.counters["answers"], benchmark::Counter::kIsRate);
        while (pool.inFlight() > 0)
            pool.collect(1000);
    }
    sim.stop();
}
BENCHMARK(BM_PoolSubmit)->Arg(8)->UseRealTime();

void BM_URLEncode(benchmark::State& state) {
    const QString content =
        QStringLiteral("尊敬的客户：您的订单 No.20260101-0042 已发货，请注意查收。Hi there!");
    for (auto _ : state)
        benchmark::DoNotOptimize(URLEncode(content));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_URLEncode);

/** A submit's reply as the gateway sends it (GBK, declared gb2312): read once per message. */
void BM_ReadSubmitReply(benchmark::State& state) {
    HttpFetcher::Reply reply;
    reply.body = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"gb2312\"?>\r\n"
                                   "<Response><Result>1001</Result><Message>\xB3\xC9\xB9\xA6"
                                   "</Message></Response>\r\n");
    for (auto _ : state)
        benchmark::DoNotOptimize(SubmitRules::readSubmitResult(reply));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadSubmitReply);

} // namespace
