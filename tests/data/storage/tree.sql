-- A small tree:
--   1 Root (seq 1)
--     2 Child A (seq 1)
--       4 Grandchild (seq 1)
--     3 Child B, hidden (seq 2)
--       5 Shown child of hidden (seq 1)
--   6 Other (seq 2)
--     7 Second by sequence (seq 2)
--     8 First by sequence (seq 1)
-- Every record has one row in each field table; 4 and 6 are bookmarked.
INSERT INTO tMain (id, parId, sequence, createTime, del, value, name, color, icon) VALUES
  (1, 0, 1, 1600000000001, 0, 'Root', 'Title', '#112233', 'i1'),
  (2, 1, 1, 1600000000002, 0, 'Child A', 'Title', '', ''),
  (3, 1, 2, 1600000000003, 1, 'Child B', 'Title', '', ''),
  (4, 2, 1, 1600000000004, 0, 'Grandchild "quoted" %1 50%', 'Title', '#abcdef', ''),
  (5, 3, 1, 1600000000005, 0, 'Shown child of hidden', 'Title', '', ''),
  (6, 0, 2, 1600000000006, 0, 'Other', 'Title', '', ''),
  (7, 6, 2, 1600000000007, 0, 'Second by sequence', 'Title', '', ''),
  (8, 6, 1, 1600000000008, 0, 'First by sequence', 'Title', '', '');
INSERT INTO tString (recId, sequence, name, value, color) SELECT id, 1, 'S', 'string ' || id, '#000001' FROM tMain;
INSERT INTO tText (recId, sequence, name, value, color) SELECT id, 2, 'T', 'text ' || id, '' FROM tMain;
INSERT INTO tNumber (recId, sequence, name, value, color) SELECT id, 3, 'N', id * 10, '' FROM tMain;
INSERT INTO tDateTime (recId, sequence, name, value, color) SELECT id, 4, 'D', '2024-01-0' || id, '' FROM tMain;
INSERT INTO tLink (recId, sequence, name, value, color) SELECT id, 5, 'L', 'https://example.org/' || id, '' FROM tMain;
INSERT INTO tTags (recId, sequence, name, value, color) SELECT id, 6, 'G', 'tag' || id, '' FROM tMain;
INSERT INTO tEvent (recId, sequence, name, value, color, eventDate, eventTime, repeat, state, remindIn, remindInUnit, actual, actualUnit)
  SELECT id, 7, 'E', 'event ' || id, '', '2025-0' || id || '-01', '', 0, 0, 0, 0, 1, 1 FROM tMain;
INSERT INTO tBookmarks (recId) VALUES (4), (6);
