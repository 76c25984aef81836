-- Rows of the book for the search tests (the tables are the program's own).
INSERT INTO tMain (id, parId, sequence, createTime, del, value) VALUES
    (1, 0, 1, 0, 0, 'Anna Karenina'),
    (2, 0, 2, 0, 0, 'Joanna'),
    (3, 0, 3, 0, 0, 'Ёлка новогодняя'),
    (4, 0, 4, 0, 0, 'Straße'),
    (5, 0, 5, 0, 0, 'Ωραίο σπίτι'),
    (6, 0, 6, 0, 0, '100% sure'),
    (7, 0, 7, 0, 0, '1000 items'),
    (8, 0, 8, 0, 0, 'snake_case'),
    (9, 0, 9, 0, 0, 'snakeXcase'),
    (10, 0, 10, 0, 1, 'Hidden Anna'),
    (11, 0, 11, 0, 0, 'Plain'),
    (12, 0, 12, 0, 0, 'Twice'),
    (13, 0, 13, 0, 0, 'secret title'),
    (14, 0, 14, 0, 0, 'Numbers'),
    (15, 0, 15, 0, 0, 'ÄRGER'),
    (16, 0, 16, 0, 0, 'λόγος'),
    (20, 0, 20, 0, 0, 'House one'),
    (21, 0, 21, 0, 0, 'House two'),
    (22, 0, 22, 0, 0, 'Party'),
    (23, 0, 23, 0, 0, 'Gallery'),
    (24, 0, 24, 0, 0, 'Family'),
    (25, 0, 25, 0, 0, 'House three'),
    (26, 0, 26, 0, 1, 'Hidden tagged'),
    (30, 0, 30, 0, 0, 'Date with time'),
    (31, 0, 31, 0, 0, 'Date only'),
    (32, 0, 32, 0, 0, 'Time only'),
    (33, 0, 33, 0, 0, 'Empty date'),
    (34, 0, 34, 0, 0, 'Two dates'),
    (35, 0, 35, 0, 0, 'New year eve'),
    (36, 0, 36, 0, 0, 'Leap day'),
    (37, 0, 37, 0, 0, 'Bad dates');
INSERT INTO tString (recId, sequence, value) VALUES
    (11, 1, 'alpha beta'),
    (12, 1, 'twice again'),
    (13, 1, 'plain words');
INSERT INTO tText (recId, sequence, value) VALUES
    (11, 2, 'the secret word'),
    (11, 3, 'gamma ray'),
    (12, 2, 'TWICE once more');
INSERT INTO tNumber (recId, sequence, value) VALUES (14, 1, '777');
INSERT INTO tLink (recId, sequence, value) VALUES (14, 2, 'http://example.org/777');
INSERT INTO tTags (recId, sequence, value) VALUES
    (20, 1, 'home, work, car'),
    (21, 1, 'work'),
    (21, 2, 'home'),
    (22, 1, 'party'),
    (23, 1, 'Art ,Music'),
    (24, 1, 'Семья, Ärger'),
    (25, 1, 'garden'),
    (26, 1, 'work');
INSERT INTO tDateTime (recId, sequence, value) VALUES
    (30, 1, '20240315 1030'),
    (31, 1, '20240315'),
    (32, 1, '1030'),
    (33, 1, ''),
    (34, 1, '20200101'),
    (34, 2, '20240101'),
    (35, 1, '20231231 2359'),
    (36, 1, '20240229'),
    (37, 1, '20240230'),
    (37, 2, '20240315 2460'),
    (37, 3, '2024-03-15');
