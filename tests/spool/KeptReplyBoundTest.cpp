// A gateway that answers every MO poll with a reply that is not well-formed: each reply is kept
// beside the spool, and the kept replies stay within their bound (count and bytes), the oldest
// going first with a line in the activity log.
#include "spool/KeptReply.h"
#include "spool/Spool.h"
#include "tests/support/DispatcherRig.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

const TestBackend& sqlite() {
    static const TestBackend b = allTestBackends().first();
    return b;
}

struct FloodCase {
    const char* name;
    qsizetype bodyBytes;
    int polls;
};

class KeptReplyFlood : public ::testing::TestWithParam<FloodCase> {
protected:
    void SetUp() override {
        rig.startUpWithConnections(1);
        ASSERT_TRUE(rig.d->gwLogon());
    }
    QFileInfoList kept() const {
        const QFileInfo spool(rig.d->spool().file());
        return QDir(spool.absolutePath())
            .entryInfoList({spool.fileName() + QStringLiteral(".reply-*")}, QDir::Files,
                           QDir::Name);
    }
    DispatcherRig rig{sqlite()};
};

// Unbounded, 1 MB of broken XML per poll made one 1 MB file per poll: 13.7 GB a day.
TEST_P(KeptReplyFlood, KeepsTheNewestWithinTheBoundAndSaysSo) {
    const FloodCase& c = GetParam();
    GatewaySimulator::Behaviour b;
    // An element never closed, padded to the size the gateway sends.
    b.body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><R><N>1</N><M>ok</M><L><MOMsg>";
    b.body->append(static_cast<size_t>(c.bodyBytes) - b.body->size(), 'x');
    rig.sim.setBehaviour(GatewaySimulator::Endpoint::MOPoll, b);
    const qsizetype mark = rig.host.lines.size();
    QString newest;
    for (int i = 0; i < c.polls; ++i) {
        const qsizetype before = rig.host.lines.size();
        rig.pollIncoming();
        const QStringList said = rig.linesSince(before).filter(QStringLiteral("原文已保存到"));
        ASSERT_EQ(said.size(), 1) << rig.linesSince(before).join(u'\n').toStdString();
        newest = said[0].section(QStringLiteral("原文已保存到"), 1);
    }

    const QFileInfoList files = kept();
    qint64 bytes = 0;
    for (const QFileInfo& f : files)
        bytes += f.size();
    EXPECT_LE(files.size(), KeptReply::MaxFiles);
    EXPECT_LE(bytes, KeptReply::MaxBytes);
    // The newest replies are the ones kept: the last one written is there, the first is gone.
    ASSERT_FALSE(files.isEmpty());
    EXPECT_TRUE(QFileInfo::exists(newest)) << newest.toStdString();
    const qint64 fit = std::min<qint64>(KeptReply::MaxFiles, KeptReply::MaxBytes / c.bodyBytes);
    EXPECT_EQ(files.size(), fit);
    const QStringList dropped = rig.linesSince(mark).filter(QStringLiteral("kept replies"));
    EXPECT_EQ(dropped.size(), c.polls - fit) << rig.linesSince(mark).join(u'\n').toStdString();
    if (!dropped.isEmpty()) {
        EXPECT_TRUE(dropped.last().contains(QStringLiteral("the oldest")))
            << dropped.last().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, KeptReplyFlood,
                         ::testing::Values(FloodCase{"ManySmall", 200, 110},
                                           FloodCase{"OneMegabyteEach", 1000 * 1000, 70}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
