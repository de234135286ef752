-- Message tables for the embedded SQLite store. Times are text 'YYYY-MM-DD hh:mm:ss' in local
-- time, so the program's date literals compare correctly. AUTOINCREMENT keeps a number from
-- being handed out twice, which the archive's primary key relies on.
CREATE TABLE IF NOT EXISTS MTSMS (
    MsgID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
    DesAddr VARCHAR(20) NOT NULL DEFAULT '',
    SourceAddr VARCHAR(20) NOT NULL DEFAULT '',
    Content NVARCHAR(70) NOT NULL DEFAULT '',
    CreateTime DATETIME NOT NULL DEFAULT (datetime('now', 'localtime')),
    CurrStatu INTEGER NOT NULL DEFAULT 0,
    CalloutTime DATETIME NOT NULL DEFAULT '1899-12-30',
    SvrID INTEGER NOT NULL DEFAULT 0,
    Remark VARCHAR(50) NOT NULL DEFAULT ''
);

CREATE TABLE IF NOT EXISTS MTSMS_HIS (
    MsgID INTEGER PRIMARY KEY NOT NULL,
    DesAddr VARCHAR(20) NOT NULL DEFAULT '',
    SourceAddr VARCHAR(20) NOT NULL DEFAULT '',
    Content NVARCHAR(70) NOT NULL DEFAULT '',
    CreateTime DATETIME NOT NULL DEFAULT (datetime('now', 'localtime')),
    CurrStatu INTEGER NOT NULL DEFAULT 0,
    CalloutTime DATETIME NOT NULL DEFAULT '1899-12-30',
    SvrID INTEGER NOT NULL DEFAULT 0,
    Remark VARCHAR(50) NOT NULL DEFAULT ''
);

CREATE TABLE IF NOT EXISTS MOSMS (
    MsgID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
    ReceiveAddr VARCHAR(20) NOT NULL DEFAULT '',
    SourceAddr VARCHAR(20) NOT NULL DEFAULT '',
    Content NVARCHAR(70) NOT NULL DEFAULT '',
    ReceiveTime DATETIME NOT NULL DEFAULT (datetime('now', 'localtime')),
    CurrStatu INTEGER NOT NULL DEFAULT 0,
    ReadTime DATETIME NOT NULL DEFAULT '1899-12-30',
    SvrID INTEGER NOT NULL DEFAULT 0,
    Remark VARCHAR(50) NOT NULL DEFAULT ''
);

-- The claim, the counters (CurrStatu=1, >1, <1) and the return of hung claims (CurrStatu=-1).
-- Every SQLite index entry ends in the rowid, here MsgID, so the pending rows oldest first are
-- one range of this index: the claim reads only the rows it takes, without a partial index
-- of its own to keep up at every claim and result.
CREATE INDEX IF NOT EXISTS MTSMS_Status ON MTSMS (CurrStatu);
-- The counter of today's incoming messages.
CREATE INDEX IF NOT EXISTS MOSMS_ReceiveTime ON MOSMS (ReceiveTime);
