-- The tables of a Vantrel data file. default.vtd is made from this file, the starter categories and
-- the starter food database at build time; a new data file is a copy of default.vtd.

CREATE TABLE RecData (
    RecID INTEGER PRIMARY KEY,
    NoteField TEXT,
    CatID INTEGER,
    Label TEXT,
    RecPos INTEGER,
    TimeField REAL,
    Type TEXT,
    ValueField REAL,
    AttribArchive INTEGER DEFAULT 0,
    AttribDelete INTEGER DEFAULT 0,
    AttribNew INTEGER DEFAULT 0,
    AttribPrivate INTEGER DEFAULT 0,
    AttribUpdate INTEGER DEFAULT 0,
    modtime DATETIME,
    source VARCHAR(255)
);

CREATE TABLE Meals (
    RecKey INTEGER PRIMARY KEY,
    RecID INTEGER,
    ParentCat INTEGER,
    ChildCat INTEGER,
    NDBID INTEGER,
    Calories REAL,
    FatCal REAL,
    TotFat REAL,
    SatFat REAL,
    Cholesterol REAL,
    Sodium REAL,
    Carbs REAL,
    Fiber REAL,
    Sugars REAL,
    Protein REAL,
    Reserved1 REAL,
    Reserved2 REAL,
    Reserved3 INTEGER,
    Reserved4 REAL,
    FoodDesc TEXT,
    ServingDesc TEXT,
    Servings REAL
);

CREATE TABLE Foods (
    RecID INTEGER PRIMARY KEY,
    ParentCat INTEGER,
    ChildCat INTEGER,
    NDBID INTEGER,
    Calories REAL,
    FatCal REAL,
    TotFat REAL,
    SatFat REAL,
    Cholesterol REAL,
    Sodium REAL,
    Carbs REAL,
    Fiber REAL,
    Sugars REAL,
    Protein REAL,
    Reserved1 REAL,
    Reserved2 REAL,
    Reserved3 INTEGER,
    Reserved4 REAL,
    FoodDesc TEXT,
    ServingDesc TEXT,
    CatID INTEGER,
    RecPos INTEGER,
    AttribArchive INTEGER DEFAULT 0,
    AttribDelete INTEGER DEFAULT 0,
    AttribNew INTEGER DEFAULT 0,
    AttribPrivate INTEGER DEFAULT 0,
    AttribUpdate INTEGER DEFAULT 0,
    modtime DATETIME,
    source VARCHAR(255)
);

CREATE TABLE Categories (
    CatName TEXT,
    CatChanged INTEGER DEFAULT 0,
    CatID INTEGER PRIMARY KEY,
    SortOrder INTEGER
);

-- The upgrade of older files makes these four; a new file has them from the start.
CREATE INDEX RecData_modtime ON RecData (modtime);
CREATE INDEX Foods_modtime ON Foods (modtime);
CREATE INDEX RecData_source ON RecData (source);
CREATE INDEX Foods_source ON Foods (source);

-- What the record list, reports and food tree filter and sort by.
CREATE INDEX RecData_TimeField ON RecData (TimeField);
CREATE INDEX RecData_Type_TimeField ON RecData (Type, TimeField);
CREATE INDEX Meals_RecID ON Meals (RecID);
CREATE INDEX Foods_ParentCat ON Foods (ParentCat, FoodDesc);
CREATE INDEX Foods_ChildCat ON Foods (ChildCat);
