-- Empty book for the field and stored-file tests; fields.kdb is made from it with
--   sqlite3 fields.kdb < fields.sql
CREATE TABLE tMain (id INTEGER PRIMARY KEY AUTOINCREMENT, parId INTEGER, sequence INTEGER,
    createTime INTEGER, del INTEGER DEFAULT 0, value TEXT DEFAULT '', name TEXT DEFAULT '',
    color TEXT DEFAULT '', icon TEXT DEFAULT '', prevId INTEGER);
CREATE TABLE tString (recId INTEGER, sequence INTEGER, name TEXT DEFAULT '', value TEXT DEFAULT '', color TEXT DEFAULT '');
CREATE TABLE tText (recId INTEGER, sequence INTEGER, name TEXT DEFAULT '', value TEXT DEFAULT '', color TEXT DEFAULT '');
CREATE TABLE tNumber (recId INTEGER, sequence INTEGER, name TEXT DEFAULT '', value TEXT DEFAULT '', color TEXT DEFAULT '');
CREATE TABLE tLink (recId INTEGER, sequence INTEGER, name TEXT DEFAULT '', value TEXT DEFAULT '', color TEXT DEFAULT '');
CREATE TABLE tDateTime (recId INTEGER, sequence INTEGER, name TEXT DEFAULT '', value TEXT DEFAULT '', color TEXT DEFAULT '');
CREATE TABLE tTags (recId INTEGER, sequence INTEGER, name TEXT DEFAULT '', value TEXT DEFAULT '', color TEXT DEFAULT '');
CREATE TABLE tEvent (recId INTEGER, sequence INTEGER, name TEXT DEFAULT '', value TEXT DEFAULT '', color TEXT DEFAULT '',
    eventDate TEXT DEFAULT '', eventTime TEXT DEFAULT '', repeat INTEGER DEFAULT 0, state INTEGER DEFAULT 1,
    remindIn INTEGER DEFAULT 0, remindInUnit INTEGER DEFAULT 0, actual INTEGER DEFAULT 1, actualUnit INTEGER DEFAULT 1);
CREATE TABLE tBookmarks (recId INTEGER);
CREATE TABLE IF NOT EXISTS files (recId INTEGER, fileTime INTEGER, fileSize INTEGER, fileName TEXT default "", fileExt TEXT default "", content BLOB);
CREATE TABLE IF NOT EXISTS thumbnails (recId INTEGER NOT NULL, fileTime INTEGER default 0, fileName TEXT default "", thumb BLOB NOT NULL);
INSERT INTO tMain (id, parId, sequence, createTime, value, name, color) VALUES
    (1, 0, 1, 1700000000000, 'First', 'Title', '#112233'),
    (2, 0, 2, 1700000000001, 'Second', '', '');
