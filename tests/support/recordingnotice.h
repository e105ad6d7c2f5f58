#pragma once
// A CUserNotice for tests: records each box and popup instead of showing it; each box answers with
// the next queued answer (TRUE when none is queued).
#include "app/UserNotice.h"

#include <vector>

struct ShownBox {
    int type;
    QString caption;
    QString text;
};

class CRecordingNotice : public CUserNotice {
public:
    BOOL ShowMessage(int type, const QString& caption, const QString& text) override {
        boxes.push_back({type, caption, text});
        if (answers.empty()) return TRUE;
        const BOOL a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
    void ShowWaitPopup(const QString& text) override { popups.push_back(text); }
    void CloseWaitPopup() override { popups.push_back(QString()); }

    std::vector<ShownBox> boxes;
    std::vector<BOOL> answers;
    // Each popup's text; an empty entry where it was closed.
    std::vector<QString> popups;
};
