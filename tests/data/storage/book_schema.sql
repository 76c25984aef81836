-- The statements the program runs for a new book, one a line, each in a
-- transaction of its own; then what a book gets when it is first opened.
-- Run whole, it makes a current book file: the nine tables, tMain ending in
-- prevId.
CREATE TABLE IF NOT EXISTS tMain (id INTEGER PRIMARY KEY AUTOINCREMENT, parId INTEGER, sequence INTEGER, createTime INTEGER, del INTEGER DEFAULT 0, value TEXT DEFAULT '', name TEXT DEFAULT '', color TEXT DEFAULT '', icon TEXT DEFAULT '');
CREATE TABLE IF NOT EXISTS tString (recId INTEGER, sequence INTEGER, name TEXT DEFAULT '', value TEXT DEFAULT '', color TEXT DEFAULT '');
CREATE TABLE IF NOT EXISTS tText (recId INTEGER, sequence INTEGER, name TEXT DEFAULT '', value TEXT DEFAULT '', color TEXT DEFAULT '');
CREATE TABLE IF NOT EXISTS tNumber (recId INTEGER, sequence INTEGER, name TEXT DEFAULT '', value TEXT DEFAULT '', color TEXT DEFAULT '');
CREATE TABLE IF NOT EXISTS tLink (recId INTEGER, sequence INTEGER, name TEXT DEFAULT '', value TEXT DEFAULT '', color TEXT DEFAULT '');
CREATE TABLE IF NOT EXISTS tDateTime (recId INTEGER, sequence INTEGER, name TEXT DEFAULT '', value TEXT DEFAULT '', color TEXT DEFAULT '');
CREATE TABLE IF NOT EXISTS tTags (recId INTEGER, sequence INTEGER, name TEXT DEFAULT '', value TEXT DEFAULT '', color TEXT DEFAULT '');
CREATE TABLE IF NOT EXISTS tEvent (recId INTEGER, sequence INTEGER, name TEXT DEFAULT '', value TEXT DEFAULT '', color TEXT DEFAULT '', eventDate TEXT DEFAULT '', eventTime TEXT DEFAULT '', repeat INTEGER DEFAULT 0, state INTEGER DEFAULT 1, remindIn INTEGER DEFAULT 0, remindInUnit INTEGER DEFAULT 0, actual INTEGER DEFAULT 1, actualUnit INTEGER DEFAULT 1);
CREATE TABLE IF NOT EXISTS tBookmarks (recId INTEGER);
CREATE INDEX IF NOT EXISTS tMain_parId_sequence ON tMain (parId, sequence);
CREATE INDEX IF NOT EXISTS tString_recId ON tString (recId);
CREATE INDEX IF NOT EXISTS tText_recId ON tText (recId);
CREATE INDEX IF NOT EXISTS tNumber_recId ON tNumber (recId);
CREATE INDEX IF NOT EXISTS tLink_recId ON tLink (recId);
CREATE INDEX IF NOT EXISTS tDateTime_recId ON tDateTime (recId);
CREATE INDEX IF NOT EXISTS tTags_recId ON tTags (recId);
CREATE INDEX IF NOT EXISTS tEvent_recId ON tEvent (recId);
-- First opened:
ALTER TABLE tMain ADD COLUMN prevId INTEGER;
