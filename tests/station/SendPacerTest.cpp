// The send-rate cap on the settable clock: no one-second window holds more than MaxRate
// starts, and a backlog goes out at the cap, not below it.
#include "station/send/SendPacer.h"

#include "common/Clock.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

struct PaceCase {
    const char* name;
    int maxRate;
    int starts;
    int lateEveryMs; ///< 0: the caller starts as soon as allowed; else it also dawdles now and then
};

class SendPacerTest : public ::testing::TestWithParam<PaceCase> {};

/** The most starts any window [t, t + 1 s) holds. */
int busiestSecond(const std::vector<qint64>& at) {
    int most = 0;
    for (std::size_t i = 0, j = 0; i < at.size(); ++i) {
        while (j < at.size() && at[j] < at[i] + 1000)
            ++j;
        most = std::max(most, static_cast<int>(j - i));
    }
    return most;
}

TEST_P(SendPacerTest, NoSecondHoldsMoreThanTheCap) {
    const PaceCase& c = GetParam();
    ManualClock clock;
    SendPacer pacer(c.maxRate);
    std::vector<qint64> at;
    const qint64 t0 = clock.now().toMSecsSinceEpoch();
    int step = 0;
    while (static_cast<int>(at.size()) < c.starts) {
        const qint64 wait = pacer.waitMs(clock.now());
        ASSERT_GE(wait, 0);
        ASSERT_LE(wait, 1000);
        if (wait > 0) {
            clock.advanceMs(wait);
            continue;
        }
        pacer.started(clock.now());
        at.push_back(clock.now().toMSecsSinceEpoch() - t0);
        // A submission takes a little time; a late caller now and then much more.
        clock.advanceMs(c.lateEveryMs > 0 && ++step % 7 == 0 ? c.lateEveryMs : 1);
    }
    EXPECT_LE(busiestSecond(at), c.maxRate);
    // A backlog leaves at the cap: about (starts - 1) / rate seconds, never much longer.
    const double seconds = (at.back() - at.front()) / 1000.0;
    const double ideal = (c.starts - 1) / static_cast<double>(c.maxRate);
    // Above 1000 a second the even spacing rounds to nothing and only the window holds.
    if (c.lateEveryMs == 0 && c.maxRate <= 1000) {
        EXPECT_GE(seconds, ideal * 0.95 - 0.01);
        EXPECT_LE(seconds, ideal * 1.05 + 0.02);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, SendPacerTest,
                         ::testing::Values(PaceCase{"one", 1, 5, 0}, PaceCase{"three", 3, 31, 0},
                                           PaceCase{"seven", 7, 100, 0},
                                           PaceCase{"hundred", 100, 2000, 0},
                                           PaceCase{"hundred_late", 100, 2000, 350},
                                           PaceCase{"three_hundred", 300, 3000, 0},
                                           PaceCase{"thousand", 1000, 5000, 0},
                                           PaceCase{"thousand_late", 1000, 5000, 40},
                                           PaceCase{"above_a_thousand", 1500, 6000, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SendPacer, NoCapNeverWaitsAndANewCapStartsAfresh) {
    ManualClock clock;
    SendPacer pacer(0);
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(pacer.waitMs(clock.now()), 0);
        pacer.started(clock.now());
    }
    pacer.setMaxRate(2);
    EXPECT_EQ(pacer.waitMs(clock.now()), 0);
    pacer.started(clock.now());
    EXPECT_EQ(pacer.waitMs(clock.now()), 500);
    clock.advanceMs(500);
    pacer.started(clock.now());
    // Two in the last second: the third waits until the first is a full second old.
    EXPECT_EQ(pacer.waitMs(clock.now()), 500);
    // A clock set back does not stall the pass for longer than a second.
    clock.advanceSecs(-3600);
    EXPECT_EQ(pacer.waitMs(clock.now()), 1000);
}

} // namespace
