#pragma once
// A scratch program folder whose main database is open in a foundation; the boxes are recorded.
// No window.
#include "app/Foundation.h"
#include "tests/app/programfolder.h"
#include "tests/support/recordingnotice.h"

class FoundationFolder : public ProgramFolder {
protected:
    void SetUp() override {
        ProgramFolder::SetUp();
        MakeDatabase();
        foundation.SetUserNotice(&notice);
        ASSERT_TRUE(foundation.OpenDatabase());
    }

    CRecordingNotice notice;
    CFoundation foundation;
};
