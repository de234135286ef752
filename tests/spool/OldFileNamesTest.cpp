// Files a station kept under the names of before (`st.INI` → `st.spool`) become its own at the
// start where nothing else could claim them, and are left alone where something could.
#include "spool/ClaimJournal.h"
#include "spool/OldFileNames.h"
#include "spool/Spool.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct AdoptCase {
    const char* name;
    const char* ini;
    QStringList present; ///< files in the folder before the start, the settings file included
    QStringList after;   ///< the folder after it
};

class OldNames : public ::testing::TestWithParam<AdoptCase> {};

TEST_P(OldNames, AreAdoptedOnlyWhereNothingElseCouldClaimThem) {
    const AdoptCase& c = GetParam();
    QTemporaryDir dir;
    for (const QString& name : c.present) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(name.toUtf8()); // each file says what it was, to see it moved, not made anew
    }
    OldFileNames::adopt(dir.filePath(QString::fromLatin1(c.ini)));
    QStringList after = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(after.join(u' ').toStdString(), QStringList(c.after).join(u' ').toStdString());
    // What was moved holds what the old file held.
    const QString spool = Spool::fileFor(dir.filePath(QString::fromLatin1(c.ini)));
    QFile moved(spool);
    if (moved.open(QIODevice::ReadOnly) && !c.present.contains(QFileInfo(spool).fileName())) {
        EXPECT_EQ(moved.readAll(), QByteArray("st.spool"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OldNames,
    ::testing::Values(
        AdoptCase{"UpperCaseExtension",
                  "st.INI",
                  {"st.INI", "st.spool", "st.spool-wal", "st.claims"},
                  {"st.INI", "st.INI-claims", "st.INI-spool", "st.INI-spool-wal"}},
        AdoptCase{"NoExtension", "st", {"st", "st.spool"}, {"st", "st-spool"}},
        // `st.ini` kept its names: they are its files, not to be taken.
        AdoptCase{"BesideTheLowerCaseName",
                  "st.INI",
                  {"st.INI", "st.ini", "st.spool"},
                  {"st.INI", "st.ini", "st.spool"}},
        AdoptCase{"BesideAnotherCase",
                  "st.INI",
                  {"st.INI", "st.Ini", "st.spool"},
                  {"st.INI", "st.Ini", "st.spool"}},
        AdoptCase{"BesideTheNameWithout", "st.INI", {"st.INI", "st", "st.spool"},
                  {"st", "st.INI", "st.spool"}},
        // A file under today's name is never replaced.
        AdoptCase{"TodaysNameTaken",
                  "st.INI",
                  {"st.INI", "st.spool", "st.INI-spool"},
                  {"st.INI", "st.INI-spool", "st.spool"}},
        AdoptCase{"LowerCaseNamesUnchanged", "st.ini", {"st.ini", "st.spool"},
                  {"st.ini", "st.spool"}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
