-- Rows of the small book for the request engine tests (the tables are the
-- program's own, with the stored-file tables).

-- Tree:  1 Alpha (seq 1)            2 Beta (seq 2, hidden)   3 Gamma (seq 3)   8 Delta (seq 5)
--          4 Alpha one (1)            7 Beta child (1)
--            6 Deep (1)
--          5 Alpha two (2)
INSERT INTO tMain (id, parId, sequence, createTime, del, value, name, color) VALUES
    (1, 0, 1, 1700000000000, 0, 'Alpha', 'Title', '#ff0000'),
    (2, 0, 2, 1700000000001, 1, 'Beta', '', ''),
    (3, 0, 3, 1700000000002, 0, 'Gamma', NULL, NULL),
    (4, 1, 1, 1700000000003, 0, 'Alpha one', '', ''),
    (5, 1, 2, 1700000000004, 0, 'Alpha two', '', ''),
    (6, 4, 1, 1700000000005, 0, 'Deep', '', ''),
    (7, 2, 1, 1700000000006, 0, 'Beta child', '', ''),
    (8, 0, 5, 1700000000007, 0, 'Delta', '', '');

INSERT INTO tString (recId, sequence, name, value, color) VALUES
    (1, 2, 'Author', '', '#00ff00'),
    (5, 4, 'Code', 'X1', '');
INSERT INTO tText (recId, sequence, name, value, color) VALUES
    (1, 3, 'Notes', 'Line one
Line two', ''),
    (5, 3, 'Memo', 'm', '');
INSERT INTO tNumber (recId, sequence, name, value, color) VALUES (1, 4, 'Price', '42', '');
INSERT INTO tDateTime (recId, sequence, name, value, color) VALUES (6, 2, 'When', '20270101 1200', '');
INSERT INTO tTags (recId, sequence, name, value, color) VALUES (2, 2, 'Tags', 'red, blue', '');
INSERT INTO tEvent (recId, sequence, name, value, color, eventDate, eventTime, repeat, state,
    remindIn, remindInUnit, actual, actualUnit) VALUES
    (1, 5, 'Due', 'Pay', '', '01.02.2027', '0930', 3, 1, 15, 0, 2, 1);

INSERT INTO tBookmarks (recId) VALUES (5);
INSERT INTO tBookmarks (recId) VALUES (1);

INSERT INTO files (recId, fileTime, fileSize, fileName, fileExt, content) VALUES
    (4, 1700000000, 3, 'a.txt', 'txt', X'616263'),
    (8, 1700000000, 3, 'b.txt', 'txt', X'646566');
INSERT INTO thumbnails (recId, fileTime, fileName, thumb) VALUES (4, 1700000000, 'a.txt', X'00');
