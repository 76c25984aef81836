-- A current book file: the nine tables, tMain ending in prevId.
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
