-- Fields for the search and bookmark tests, added to book.sql. Record 8 holds
-- the text in its title, 6 in a String field, 4 in a Text field; the hidden
-- record 3 holds a tag and a date that only a search with hidden records
-- finds.
INSERT INTO tMain (id, parId, sequence, createTime, del, value, name, color) VALUES
  (8, 0, 4, 1700000000007, 0, 'Needle title', '', '');
INSERT INTO tString (recId, sequence, name, value, color) VALUES (6, 1, 'Code', 'Needle-7', '');
INSERT INTO tText (recId, sequence, name, value, color) VALUES (4, 1, 'Notes', 'a needle in the text', '');
INSERT INTO tTags (recId, sequence, name, value, color) VALUES
  (1, 2, 'Tags', 'Work, home', ''),
  (5, 1, 'Tags', 'work', ''),
  (4, 2, 'Tags', 'Home, garden', ''),
  (3, 1, 'Tags', 'work, garden', '');
INSERT INTO tDateTime (recId, sequence, name, value, color) VALUES
  (1, 3, 'Due', '20240301 1200', ''),
  (5, 2, 'Due', '20240310', ''),
  (4, 3, 'Due', '20240229', ''),
  (6, 2, 'Due', '20240311 0800', ''),
  (3, 2, 'Due', '20240305', '');
