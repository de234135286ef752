#include "Connection.h"
#include "DbError.h"
#include "MessageSchema.h"
#include "MessageTables.h"
#include "Recordset.h"
#include "TestDatabase.h"

#include <gtest/gtest.h>

namespace {

class StoreDatabase : public ::testing::TestWithParam<TestBackend> {
protected:
    void SetUp() override { db = std::make_unique<TestDatabase>(GetParam()); }
    std::unique_ptr<TestDatabase> db;
};

TEST_P(StoreDatabase, InsertedRowReadsBackWithDefaults) {
    SMSCLIENT_REQUIRE_BACKEND(*db);
    db->connection().Execute(QStringLiteral("INSERT INTO MTSMS (DesAddr, Content) VALUES (?, ?)"),
                             {QStringLiteral("13800000000"), QStringLiteral("你好")});
    Recordset rs;
    rs.Open(QStringLiteral("SELECT MsgID, DesAddr, Content, CurrStatu FROM MTSMS"),
            db->connection());
    ASSERT_FALSE(rs.Eof());
    const auto rows = rs.GetRows();
    ASSERT_EQ(rows.size(), 4);
    ASSERT_EQ(rows[0].size(), 1);
    EXPECT_EQ(rows[1][0].toString(), QStringLiteral("13800000000"));
    EXPECT_EQ(rows[2][0].toString(), QStringLiteral("你好"));
    EXPECT_EQ(rows[3][0].toInt(), MsgStatus::Pending);
    EXPECT_TRUE(rs.Eof());
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreDatabase, ::testing::ValuesIn(allTestBackends()),
                         testBackendName);

} // namespace
