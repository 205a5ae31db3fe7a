-- Starter categories. 0 holds unfiled records (and those of deleted categories).
INSERT INTO Categories (CatName, CatChanged, CatID, SortOrder) VALUES
    ('Unfiled', 0, 0, 0),
    ('Breakfast', 0, 1, 1),
    ('Lunch', 0, 2, 2),
    ('Dinner', 0, 3, 3),
    ('Snack', 0, 4, 4),
    ('Bedtime', 0, 5, 5),
    ('Exercise', 0, 6, 6),
    ('Other', 0, 7, 7);
