#pragma once
// The services' window in a scratch program folder (tests/app/programfolder.h).
#include "app/MainDlgBase.h"
#include "tests/app/programfolder.h"
#include "tests/support/recordingnotice.h"

// The services with a recording message box.
class CTestMainDlg : public CMainDlgBase {
public:
    BOOL ShowMessage(int type, const QString& caption, const QString& text) override {
        return notice.ShowMessage(type, caption, text);
    }
    CRecordingNotice notice;
    std::vector<ShownBox>& boxes = notice.boxes;
    std::vector<BOOL>& answers = notice.answers;
};
