/*
 * Opens message boxes through CMainDlgBase::ShowMessage and checks their answers, layout, growth
 * with long text and nesting. ShowMessage blocks until its box is answered, so a zero timer is
 * queued before the call; it fires in the box's event loop, finds the box as the active modal
 * widget and must end it, or the call would not return. RunBox wraps that sequence, and the checks
 * run in its action while the box is still up. Tests that use the language file point the module
 * folder at the source's res folder first.
 */
#include "app/LangFile.h"
#include "app/MainDlgBase.h"
#include "app/MsgBoxDlg.h"
#include "platform/paths.h"
#include "tests/support/testutil.h"
#include "tests/support/textfit.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <gtest/gtest.h>

namespace {

// Runs action on the box once it is up, then returns ShowMessage's result.
BOOL RunBox(int type, const QString& text, std::function<void(CMsgBoxDlg*)> action,
            const QString& shot = {}) {
    CMainDlgBase owner;
    // The timer's lambda captures by value, so the flag is shared through a pointer; a plain bool
    // would be copied and this function would not see it change.
    auto shown = std::make_shared<bool>(false);
    // With owner as its context, a timer that has not fired is dropped when owner goes, so it
    // cannot act on a box of a later test.
    QTimer::singleShot(0, &owner, [=] {
        auto* box = qobject_cast<CMsgBoxDlg*>(QApplication::activeModalWidget());
        if (!box) return;
        *shown = true;
        // The fit check and the screenshot come before the action, because the actions close the
        // box.
        if (!shot.isEmpty()) ExpectTextsFit(box);
        if (!shot.isEmpty()) SaveScreenshot(box, shot);
        action(box);
    });
    const BOOL result = owner.ShowMessage(type, "Caption", text);
    EXPECT_TRUE(*shown) << "the box never appeared: " << text.toStdString();
    return result;
}

// Type 0 is a question with OK and Cancel; types 1 and 2 have a single OK button. In these cases
// only OK or Enter on a question gives TRUE: acknowledging an error or a warning gives FALSE, just
// as dismissing a question does.
TEST(MsgBox, AnswersOfEachType) {
    struct Case {
        int type;
        std::function<void(CMsgBoxDlg*)> act;
        BOOL want;
        const char* what;
    } cases[] = {
        {0, [](CMsgBoxDlg* b) { QTest::mouseClick(b->m_btnOk, Qt::LeftButton); }, TRUE, "question OK"},
        {0, [](CMsgBoxDlg* b) { QTest::mouseClick(b->m_btnCancel, Qt::LeftButton); }, FALSE,
         "question Cancel"},
        {0, [](CMsgBoxDlg* b) { QTest::keyClick(b, Qt::Key_Escape); }, FALSE, "question Escape"},
        {0, [](CMsgBoxDlg* b) { QTest::keyClick(b->m_btnOk, Qt::Key_Return); }, TRUE, "question Enter"},
        {0, [](CMsgBoxDlg* b) { b->close(); }, FALSE, "question closed"},
        {1, [](CMsgBoxDlg* b) { QTest::mouseClick(b->m_btnSingleOk, Qt::LeftButton); }, FALSE, "error OK"},
        {2, [](CMsgBoxDlg* b) { QTest::mouseClick(b->m_btnSingleOk, Qt::LeftButton); }, FALSE, "warning OK"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunBox(c.type, "text", c.act), c.want) << c.what;
}

// The text's corner depends on type and length. For a warning, 62 characters start at y 20 and 63
// at y 14, which pins the step between the two positions; an empty warning text sits at (44, 26),
// where the question has its text.
TEST(MsgBox, LayoutByTypeAndTextLength) {
    struct Case {
        int type;
        int length;
        QPoint textTopLeft;
        const char* shot;
    } cases[] = {
        {0, 34, {44, 26}, "msgbox_question"},
        {1, 35, {47, 20}, "msgbox_error"},
        {2, 62, {47, 20}, "msgbox_warning"},
        {2, 63, {47, 14}, nullptr},
        {2, 0, {44, 26}, nullptr},
    };
    for (const Case& c : cases) {
        QString text =
            c.shot ? QString("The quick brown fox jumps over the lazy dog again and again.").left(c.length)
                   : QString(c.length, 'x');
        // The sentence has 60 characters: left cuts it for 34 and 35, while the case of 62 gets
        // two dots added here.
        text = text.leftJustified(c.length, '.');
        RunBox(
            c.type, text,
            [&](CMsgBoxDlg* b) {
                EXPECT_EQ(b->frameGeometry().size(), QSize(269, 128));
                EXPECT_EQ(b->m_text->geometry().topLeft(), c.textTopLeft) << c.length;
                // The text ends at 53, or a few pixels lower where its lines need them, above
                // the buttons.
                EXPECT_GE(b->m_text->geometry().bottom() + 1, 53);
                // QRect::bottom() is the last row inside the rectangle, hence the + 1 for the edge
                // below it.
                EXPECT_LE(b->m_text->geometry().bottom() + 1, 57);
                if (c.shot) ExpectTextsFit(b);
                // isVisible is true only while the box itself is shown, so these checks must run
                // before close().
                EXPECT_EQ(b->m_picQuestion->isVisible(), c.type == 0);
                EXPECT_EQ(b->m_picError->isVisible(), c.type == 1);
                EXPECT_EQ(b->m_picWarning->isVisible(), c.type == 2);
                EXPECT_EQ(b->m_btnOk->isVisible(), c.type == 0);
                EXPECT_EQ(b->m_btnCancel->isVisible(), c.type == 0);
                EXPECT_EQ(b->m_btnSingleOk->isVisible(), c.type != 0);
                EXPECT_EQ(b->windowTitle(), "Caption");
                if (c.type == 0) {
                    // A QRect made of two points includes both corners: 47 to 132 is 86 pixels
                    // wide and 60 to 82 is 23 high. The single OK button has the same size at
                    // another place.
                    EXPECT_EQ(b->m_btnOk->geometry(), QRect(QPoint(47, 60), QPoint(132, 82)));
                    EXPECT_EQ(b->m_btnCancel->geometry(), QRect(QPoint(150, 60), QPoint(235, 82)));
                } else {
                    EXPECT_EQ(b->m_btnSingleOk->geometry(), QRect(QPoint(91, 57), QPoint(176, 79)));
                }
                // The background of the box.
                const QImage img = b->grab().toImage();
                EXPECT_EQ(QColor(img.pixel(2, 2)), QColor(227, 225, 218));
                b->close();
            },
            c.shot ? QString(c.shot) : QString());
    }
}

// A text that does not fit, such as where a recording was kept, makes the box taller; the
// buttons stay below it.
TEST(MsgBox, LongTextWithAPathGrowsTheBox) {
    SetModuleDir(QString(KSW_SOURCE_DIR) + "/res");
    for (int language : {1, 2}) {
        CLangFile lang(language);
        const QString text = lang.GetText("#:RECORDINGKEPTMESSAGE") +
                             "\n/home/operator/recorder/Wave/Unfiled_Ann Lee_20240101120000.wav";
        ASSERT_GT(text.size(), 60);
        RunBox(
            1, text,
            [&](CMsgBoxDlg* b) {
                EXPECT_GT(b->frameGeometry().height(), 128);
                EXPECT_EQ(b->frameGeometry().width(), 269);
                const QRect t = b->m_text->geometry();
                // heightForWidth gives the height the wrapped text takes at the label's present
                // width; a lower label would cut off its last lines.
                const int needed = b->m_text->heightForWidth(t.width());
                EXPECT_GE(t.height(), needed);
                EXPECT_GT(b->m_btnSingleOk->geometry().top(), t.bottom());
                EXPECT_LE(b->m_btnSingleOk->geometry().bottom(), b->height());
                b->close();
            },
            language == 1 ? "msgbox_kept_en" : "msgbox_kept_de");
    }
    SetModuleDir(QString());
}

// The texts of the contact and folder questions and cautions are shown whole in both languages.
TEST(MsgBox, ContactAndFolderTextsFit) {
    SetModuleDir(QString(KSW_SOURCE_DIR) + "/res");
    const struct {
        const char* key;
        int type;
        const char* shot;
    } cases[] = {
        {"#:CHANGETELNUM", 0, "msgbox_tel_taken"},
        {"#:SPECIALCHARMESSAGE", 2, "msgbox_mail_refused"},
        {"#:PATHTOOLONGMESSAGE", 2, "msgbox_folder_too_long"},
        {"#:BLINKNAMENOTSAVEMESSAGE", 2, "msgbox_blank_name"},
    };
    for (const auto& c : cases) {
        for (int language : {1, 2}) {
            SCOPED_TRACE(std::string(c.key) + (language == 1 ? " en" : " de"));
            CLangFile lang(language);
            // A text with a place marker gets the text of "#:option_path_wave" in it, so the fit
            // is judged on the filled-in length.
            const QString text = lang.GetText(c.key).arg(lang.GetText("#:option_path_wave"));
            ASSERT_FALSE(text.isEmpty());
            RunBox(
                c.type, text,
                [&](CMsgBoxDlg* b) {
                    EXPECT_EQ(b->m_text->text(), text);
                    const QRect t = b->m_text->geometry();
                    EXPECT_GE(t.height(), b->m_text->heightForWidth(t.width()));
                    // Picks the button that this type shows; the position of a hidden one would
                    // prove nothing.
                    QPushButton* button = c.type == 0 ? b->m_btnOk : b->m_btnSingleOk;
                    EXPECT_GT(button->geometry().top(), t.bottom());
                    EXPECT_LE(button->geometry().bottom(), b->height());
                    b->close();
                },
                QString(c.shot) + (language == 1 ? "_en" : "_de"));
        }
    }
    SetModuleDir(QString());
}

// Two event loops run inside each other. The first timer fires in the question's loop and opens
// the notice, whose own loop fires the second timer. Clicking the notice ends the inner call, and
// only then is the question answered.
TEST(MsgBox, NestedBoxesAnswerIndependently) {
    CMainDlgBase owner;
    // Neither TRUE nor FALSE, so the last check fails if the inner box was never answered.
    BOOL inner = -1;
    QTimer::singleShot(0, [&] {
        auto* outer = qobject_cast<CMsgBoxDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(outer, nullptr);
        // Must be queued before the inner ShowMessage, which blocks until the notice is gone.
        QTimer::singleShot(0, [] {
            auto* notice = qobject_cast<CMsgBoxDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(notice, nullptr);
            QTest::mouseClick(notice->m_btnSingleOk, Qt::LeftButton);
        });
        inner = owner.ShowMessage(2, "Notice", "over the question");
        QTest::mouseClick(outer->m_btnOk, Qt::LeftButton);
    });
    EXPECT_EQ(owner.ShowMessage(0, "Question", "still here?"), TRUE);
    EXPECT_EQ(inner, FALSE);
}

} // namespace
