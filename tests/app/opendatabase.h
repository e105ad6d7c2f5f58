#pragma once
// A scratch program folder with its DIZAZ.mdb open. No window.
#include "app/MTDao.h"
#include "tests/app/programfolder.h"

class OpenDatabaseTest : public ProgramFolder {
protected:
    void SetUp() override {
        ProgramFolder::SetUp();
        MakeDatabase();
        db.Open(dir() + "/DIZAZ.mdb");
    }
    void TearDown() override {
        db.Close();
        ProgramFolder::TearDown();
    }
    CMTDaoDatabase db;
};
