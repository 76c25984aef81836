-- Records of the detail pane tests, added to book.sql (ids 10 and up).
--   10 Every type: one field of each type that has a table, out of order
--   11 Dates: DateTime and Event values of every display form
--   12 Bare: only its key field
--   13 Twice: two rows under one sequence
INSERT INTO tMain (id, parId, sequence, createTime, del, value, name, color) VALUES
  (10, 0, 4, 1700000000010, 0, 'Every type', 'Name', '#aabbcc'),
  (11, 0, 5, 1700000000011, 0, 'Dates', '', ''),
  (12, 0, 6, 1700000000012, 0, 'Bare', '', ''),
  (13, 0, 7, 1700000000013, 0, 'Twice', 'Key', '');
INSERT INTO tString (recId, sequence, name, value, color) VALUES
  (10, 1, 'Site', 'www.example.org', '#ffeeaa'),
  (13, 1, 'Old', 'first', '');
INSERT INTO tText (recId, sequence, name, value, color) VALUES
  (10, 2, 'Notes', 'See www.example.org/a?b=1&c=2 (soon)
line <b>two</b>', '');
INSERT INTO tNumber (recId, sequence, name, value, color) VALUES (10, 3, 'Price', '12.50', '');
INSERT INTO tDateTime (recId, sequence, name, value, color) VALUES
  (10, 4, 'When', '20240305 0930', ''),
  (11, 1, 'Both', '20241231 2359', ''),
  (11, 2, 'Day', '20240229', ''),
  (11, 3, 'Hour', '0705', ''),
  (11, 4, 'Junk', 'tomorrow', '');
INSERT INTO tLink (recId, sequence, name, value, color) VALUES (10, 5, 'See', 'alp', '');
INSERT INTO tTags (recId, sequence, name, value, color) VALUES
  (10, 6, 'Tags', 'red, blue', ''),
  (13, 1, 'New', 'later', '');
INSERT INTO tEvent (recId, sequence, name, value, color, eventDate, eventTime, repeat, state) VALUES
  (10, 7, 'Meet', 'bring cake', '', '15', '0930', 2, 1),
  (11, 5, 'Daily', '', '', '', '0700', 1, 1),
  (11, 6, 'Yearly', '', '', '8.3', '', 3, 0),
  (11, 7, 'Once', '', '', '01.02.2025', '', 0, 1);
