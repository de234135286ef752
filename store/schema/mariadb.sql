-- Message tables for MariaDB. utf8mb4 holds every character a message may carry; DATETIME
-- defaults to the server's local time of insertion.
CREATE TABLE IF NOT EXISTS MTSMS (
    MsgID INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
    DesAddr VARCHAR(20) NOT NULL DEFAULT '',
    SourceAddr VARCHAR(20) NOT NULL DEFAULT '',
    Content VARCHAR(70) NOT NULL DEFAULT '',
    CreateTime DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    CurrStatu INT NOT NULL DEFAULT 0,
    CalloutTime DATETIME NOT NULL DEFAULT '1899-12-30 00:00:00',
    SvrID INT NOT NULL DEFAULT 0,
    Remark VARCHAR(50) NOT NULL DEFAULT ''
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS MTSMS_HIS (
    MsgID INT NOT NULL PRIMARY KEY,
    DesAddr VARCHAR(20) NOT NULL DEFAULT '',
    SourceAddr VARCHAR(20) NOT NULL DEFAULT '',
    Content VARCHAR(70) NOT NULL DEFAULT '',
    CreateTime DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    CurrStatu INT NOT NULL DEFAULT 0,
    CalloutTime DATETIME NOT NULL DEFAULT '1899-12-30 00:00:00',
    SvrID INT NOT NULL DEFAULT 0,
    Remark VARCHAR(50) NOT NULL DEFAULT ''
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS MOSMS (
    MsgID INT NOT NULL AUTO_INCREMENT PRIMARY KEY,
    ReceiveAddr VARCHAR(20) NOT NULL DEFAULT '',
    SourceAddr VARCHAR(20) NOT NULL DEFAULT '',
    Content VARCHAR(70) NOT NULL DEFAULT '',
    ReceiveTime DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,
    CurrStatu INT NOT NULL DEFAULT 0,
    ReadTime DATETIME NOT NULL DEFAULT '1899-12-30 00:00:00',
    SvrID INT NOT NULL DEFAULT 0,
    Remark VARCHAR(50) NOT NULL DEFAULT ''
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- The claim (CurrStatu=0 in MsgID order) and the counters (by CurrStatu) in one index: InnoDB
-- keeps the primary key in every index, so CurrStatu alone would order by MsgID too, but named
-- it says what the claim relies on.
CREATE INDEX IF NOT EXISTS MTSMS_Pending ON MTSMS (CurrStatu, MsgID);
-- The counter of today's incoming messages.
CREATE INDEX IF NOT EXISTS MOSMS_ReceiveTime ON MOSMS (ReceiveTime);
