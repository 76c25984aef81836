-- A small book for the book page tests: rows for the program's tables. Rows
-- stand out of sequence order on purpose; the stock sqlite3 tool writes them.
--   top level:  2 Alpha (1)   3 Beta (2, hidden)   1 Gamma (3)
--   Alpha:      5 A1 (1) with 6 Deep (1), 4 A2 (2)
--   Beta:       7 Beta child (1)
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
