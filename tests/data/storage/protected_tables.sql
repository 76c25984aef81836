-- The stored-file tables of a book that has been given a password.
CREATE TABLE files (recId INTEGER, fileTime INTEGER, fileSize INTEGER, fileName TEXT DEFAULT '',
  fileExt TEXT DEFAULT '', content BLOB);
CREATE TABLE thumbnails (recId INTEGER NOT NULL, fileTime INTEGER DEFAULT 0, fileName TEXT DEFAULT '',
  thumb BLOB NOT NULL);
