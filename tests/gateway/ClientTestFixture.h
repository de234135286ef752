#pragma once

#include "common/Clock.h"
#include "gateway/coSMSClient.h"
#include "tools/GatewaySimulator.h"

#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

/** A client talking to the simulator on loopback, with every event it raises written down. */
class ClientTest : public ::testing::Test {
protected:
    static constexpr const char* Uid = "user01";
    static constexpr const char* Pwd = "pa55w0rd!";

    void SetUp() override {
        sim.addAccount(Uid, Pwd);
        ASSERT_TRUE(sim.start());
        client = std::make_unique<coSMSClient>(clock);
        // A silent gateway must not hold a test for the production 30 seconds.
        client->setRequestTimeouts(2000, 5000);
        QObject::connect(client.get(), &coSMSClient::OnErrorOccur,
                         [this](qint32 n, const QString& text) {
                             events << QStringLiteral("Error(%1,%2)").arg(n).arg(text);
                         });
        QObject::connect(client.get(), &coSMSClient::OnNewMOMsg,
                         [this](qint32 n) { events << QStringLiteral("New(%1)").arg(n); });
        QObject::connect(
            client.get(), &coSMSClient::OnReceiveMOMsg,
            [this](const QString& recv, const QString& src, const QString& content,
                   const QString& time, qint64 id) {
                events
                    << QStringLiteral("MO(%1,%2,%3,%4,%5)").arg(recv, src, content, time).arg(id);
            });
    }

    void TearDown() override {
        client.reset(); // logs off while the simulator still listens
        sim.stop();
    }

    qint32 logon() { return client->Logon(QString::fromUtf8(Uid), QString::fromUtf8(Pwd), host()); }
    QString host() const { return QString::fromStdString(sim.host()); }

    /** Every text a host could see: events and the last error message. */
    void expectNoPassword() const {
        const QString pwd = QString::fromUtf8(Pwd);
        for (const QString& e : events) {
            EXPECT_FALSE(e.contains(pwd)) << e.toStdString();
            EXPECT_FALSE(e.contains(QStringLiteral("pa55w0rd"))) << e.toStdString();
        }
        EXPECT_FALSE(client->ErrMsg().contains(QStringLiteral("pa55w0rd")));
    }

    static GatewaySimulator::MOMessage mo(const std::string& src, const std::string& content,
                                          const std::string& id) {
        return {"10657000123", src, content, "2026-01-01 12:00:00", id};
    }

    /** Fires the client's poll timer now, as its 6-second tick would. */
    void tick() {
        QTimer* timer = client->findChild<QTimer*>(QStringLiteral("Timer"));
        ASSERT_NE(timer, nullptr);
        QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection);
    }

    GatewaySimulator sim;
    ManualClock clock;
    std::unique_ptr<coSMSClient> client;
    QStringList events;
};
