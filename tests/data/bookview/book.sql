-- A small book for the book page tests. Rows stand out of sequence order on
-- purpose; the stock sqlite3 tool writes it.
--   top level:  2 Alpha (1)   3 Beta (2, hidden)   1 Gamma (3)
--   Alpha:      5 A1 (1) with 6 Deep (1), 4 A2 (2)
--   Beta:       7 Beta child (1)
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
INSERT INTO tMain (id, parId, sequence, createTime, del, value, name, color) VALUES
  (1, 0, 3, 1700000000000, 0, 'Gamma', '', ''),
  (2, 0, 1, 1700000000001, 0, 'Alpha', 'Title', '#ff0000'),
  (3, 0, 2, 1700000000002, 1, 'Beta', '', ''),
  (4, 2, 2, 1700000000003, 0, 'A2', '', ''),
  (5, 2, 1, 1700000000004, 0, 'A1', '', ''),
  (6, 5, 1, 1700000000005, 0, 'Deep', '', ''),
  (7, 3, 1, 1700000000006, 0, 'Beta child', '', '');
INSERT INTO tString (recId, sequence, name, value, color) VALUES (2, 1, 'Note', 'first', '');
INSERT INTO tBookmarks (recId) VALUES (5);
