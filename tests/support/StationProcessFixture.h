#pragma once

#include "StationSettings.h"
#include "TestDatabase.h"
#include "store/coConfig.h"
#include "tools/GatewaySimulator.h"

#include <QElapsedTimer>
#include <QProcess>
#include <functional>
#include <gtest/gtest.h>

/**
 * A station program run as its own process against the simulator and the first test backend:
 * the settings it is given, and its output read while waiting for a condition.
 */
class StationProcessFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(db.usable()) << db.skipReason().toStdString();
        paths = ProgramPaths::fromConfigFile(db.programFolder() + QStringLiteral("/smsclient.ini"));
        sim.addAccount("demo", "demo-pw");
        ASSERT_TRUE(sim.start());
    }
    void TearDown() override {
        if (proc.state() != QProcess::NotRunning) {
            proc.kill();
            proc.waitForFinished(5000);
        }
        sim.stop();
    }
    void set(const char* section, const char* key, const QString& value) {
        coConfig(paths).setLocalConfig(QString::fromLatin1(key), QString::fromLatin1(section),
                                       value);
    }
    void configureAll() {
        StationSettings::writeStore(paths, db.connectionString());
        StationSettings::writeGateway(paths, QString::fromStdString(sim.host()));
    }
    /** Waits, reading the output as it comes, until `done` holds; false after `ms`. */
    bool waitFor(const std::function<bool()>& done, int ms) {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > ms || proc.state() == QProcess::NotRunning)
                return done();
            proc.waitForReadyRead(50);
            out += QString::fromUtf8(proc.readAllStandardOutput());
            err += QString::fromUtf8(proc.readAllStandardError());
        }
        return true;
    }

    TestDatabase db{allTestBackends().first()};
    ProgramPaths paths;
    GatewaySimulator sim;
    QProcess proc;
    QString out, err;
};
