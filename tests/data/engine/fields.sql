-- Rows of the empty book for the field and stored-file tests (the tables are
-- the program's own, with the stored-file tables): records 1 and 2.
INSERT INTO tMain (id, parId, sequence, createTime, value, name, color) VALUES
    (1, 0, 1, 1700000000000, 'First', 'Title', '#112233'),
    (2, 0, 2, 1700000000001, 'Second', '', '');
