#pragma once
// Enter in a search window: counts the wait notes the main window shows (a search shows one each
// time it starts) and the searches that end.
#include "mainwnd/SearchWindow.h"
#include "mainwnd/WaitProgressDlg.h"
#include "tests/support/testutil.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

class WaitNoteCounter : public QObject {
public:
    WaitNoteCounter() { QCoreApplication::instance()->installEventFilter(this); }
    ~WaitNoteCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
    int shown = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Show && qobject_cast<CWaitProgressDlg*>(watched)) ++shown;
        return false;
    }
};

// Enter, in the text field and elsewhere in the window, runs the search for the text once.
inline void ExpectEnterSearchesOnce(CSearchWindowBase* s, QLineEdit* text, const QString& typed) {
    for (QWidget* target : {static_cast<QWidget*>(text), static_cast<QWidget*>(s)}) {
        SCOPED_TRACE(target->metaObject()->className());
        text->setText(typed);
        WaitNoteCounter notes;
        QSignalSpy done(s, &CSearchWindowBase::SearchFinished);
        QTest::keyClick(target, Qt::Key_Return);
        ASSERT_TRUE(done.wait(10000));
        ProcessEventsFor(20);
        EXPECT_EQ(notes.shown, 1);
        EXPECT_EQ(done.count(), 1);
    }
}
