// The one gate rule, the password dialog and the gates of the call details and the exit.
#include "app/Foundation.h"
#include "options/Options.h"
#include "options/PasswordDlg.h"
#include "options/PasswordStore.h"
#include "tests/calls/callfixture.h"
#include "tests/options/optionsfixture.h"
#include "tests/support/recordingnotice.h"
#include "tests/support/textfit.h"

#include <QLineEdit>
#include <QTest>

namespace {
// A scripted dialog: counts the questions and answers them.
struct ScriptedAsk {
    int asked = 0;
    BOOL answer = TRUE;
    void Install() {
        PasswordServices().askPassword = [this](QWidget*) {
            ++asked;
            return answer;
        };
    }
};
} // namespace

TEST(PasswordGate, EveryProtectedOperation) {
    PasswordStateGuard guard;
    ScriptedAsk ask;
    ask.Install();
    struct {
        EPasswordGate op;
        int use, del, edit, exit;
        bool password;
        bool asks;
    } cases[] = {
        {EPasswordGate::Edit, 1, 0, 1, 0, true, true},
        {EPasswordGate::Edit, 1, 1, 0, 1, true, false},
        {EPasswordGate::Edit, 0, 1, 1, 1, true, false},
        {EPasswordGate::Edit, 1, 1, 1, 1, false, false},
        {EPasswordGate::Delete, 1, 1, 0, 0, true, true},
        {EPasswordGate::Delete, 1, 0, 1, 1, true, false},
        {EPasswordGate::Delete, 0, 1, 0, 0, true, false},
        {EPasswordGate::Exit, 1, 0, 0, 1, true, true},
        {EPasswordGate::Exit, 1, 1, 1, 0, true, false},
        {EPasswordGate::Exit, 1, 0, 0, 1, false, false},
        {EPasswordGate::Settings, 1, 0, 0, 0, true, true},
        {EPasswordGate::Settings, 0, 1, 1, 1, true, false},
        {EPasswordGate::Settings, 1, 1, 1, 1, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.op) * 1000 + c.use * 100 + c.del * 10 + c.edit);
        g_bUsePassword = c.use;
        g_bPwDelete = c.del;
        g_bPwEdit = c.edit;
        g_bPwExit = c.exit;
        g_strPassword = c.password ? CPasswordStore::HashPassword("pw") : QByteArray();
        for (BOOL answer : {TRUE, FALSE}) {
            ask.asked = 0;
            ask.answer = answer;
            const BOOL passed = CheckPasswordGate(c.op, nullptr);
            EXPECT_EQ(ask.asked, c.asks ? 1 : 0);
            EXPECT_EQ(passed, c.asks ? answer : TRUE);
        }
    }
}

// A set password with no dialog to ask it refuses rather than lets through.
TEST(PasswordGate, NoDialogRefuses) {
    PasswordStateGuard guard;
    g_bUsePassword = g_bPwDelete = 1;
    g_strPassword = CPasswordStore::HashPassword("pw");
    EXPECT_EQ(CheckPasswordGate(EPasswordGate::Delete, nullptr), FALSE);
}

// The dialog over the services alone, without a window.
class PasswordDlgTest : public ProgramFolder {
protected:
    PasswordStateGuard guard;
    CFoundation foundation;
    CRecordingNotice notice;
};

// Wrong and empty entries warn and keep the dialog open; the right one passes; Escape refuses.
TEST_F(PasswordDlgTest, EntriesAndAnswers) {
    g_strPassword = CPasswordStore::HashPassword("Geheim");
    struct {
        QStringList entries; // typed one after another, each confirmed with Enter
        bool escape;
        int warnings;
        BOOL result;
    } cases[] = {
        {{"Geheim"}, false, 0, TRUE},
        {{"geheim", "", "Geheim"}, false, 2, TRUE},
        {{"x"}, true, 1, FALSE},
        {{}, true, 0, FALSE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entries.join(",").toStdString());
        notice.boxes.clear();
        const auto shown = WhenShown<CPasswordDlg>([&](CPasswordDlg* d) {
            EXPECT_EQ(d->windowTitle(), "Password");
            EXPECT_EQ(d->Entry()->maxLength(), 12);
            EXPECT_EQ(d->Entry()->echoMode(), QLineEdit::Password);
            for (const QString& e : c.entries) {
                d->Entry()->setText(e);
                QTest::keyClick(d->Entry(), Qt::Key_Return);
                if (!d->isVisible()) return;
                EXPECT_EQ(d->Entry()->text(), e); // the entry stays for another try
            }
            if (c.escape) QTest::keyClick(d->Entry(), Qt::Key_Escape);
        });
        EXPECT_EQ(CPasswordDlg::Ask(nullptr, foundation, notice), c.result);
        EXPECT_TRUE(*shown) << "the password dialog never appeared";
        ASSERT_EQ(int(notice.boxes.size()), c.warnings);
        for (const ShownBox& b : notice.boxes) {
            EXPECT_EQ(b.caption, "Caution");
            EXPECT_EQ(b.text, "The password is wrong.");
        }
    }
}

TEST_F(PasswordDlgTest, GermanTexts) {
    foundation.m_strLanguage = "Local Language";
    g_strPassword = CPasswordStore::HashPassword("a");
    const struct {
        const char* language;
        const char* title;
        const char* shot;
    } cases[] = {{"Local Language", "Kennwort", "options_password_dlg_de"},
                 {"English", "Password", "options_password_dlg_en"}};
    for (const auto& c : cases) {
        foundation.m_strLanguage = c.language;
        const auto shown = WhenShown<CPasswordDlg>([&](CPasswordDlg* d) {
            EXPECT_EQ(d->windowTitle(), c.title);
            ExpectTextsFit(d);
            SaveScreenshot(d, c.shot);
            d->reject();
        });
        EXPECT_EQ(CPasswordDlg::Ask(nullptr, foundation, notice), FALSE);
        EXPECT_TRUE(*shown) << c.language;
    }
    foundation.m_strLanguage = "English";
}

// The call details' Save asks under the edit flag, Delete under the delete flag; a refusal changes nothing.
class CallGateTest : public CallPanesTest {
protected:
    PasswordStateGuard guard;
    ScriptedAsk ask;
};

TEST_F(CallGateTest, SaveAndDeleteAskAndRefuse) {
    OpenPanes();
    for (int i = 1; i <= 2; ++i)
        StoreCall({i, "Tom", " Kay", "00", "1", QString("s%1").arg(i), "", "w.wav",
                   QString("2024-01-0%1 10:00:00").arg(i), "00:00:01"});
    Load("All");
    ask.Install();
    g_strPassword = CPasswordStore::HashPassword("pw");
    g_bUsePassword = 1;
    g_bPwEdit = 1;
    g_bPwDelete = 0;
    list->SelectRow(0);
    info->m_edtSubject->setText("changed");
    ask.answer = FALSE;
    info->OnSave();
    EXPECT_EQ(ask.asked, 1);
    EXPECT_EQ(Field("select call_subject from userlist_tbl where list_seq=2"), "s2");
    ask.answer = TRUE;
    info->OnSave();
    EXPECT_EQ(ask.asked, 2);
    EXPECT_EQ(Field("select call_subject from userlist_tbl where list_seq=2"), "changed");
    // Delete: the delete flag is off, so nothing is asked.
    dlg->answers = {TRUE};
    info->OnDelete();
    EXPECT_EQ(ask.asked, 2);
    EXPECT_EQ(Count(), 1);
    g_bPwDelete = 1;
    ask.answer = FALSE;
    list->SelectRow(0);
    dlg->answers = {TRUE};
    info->OnDelete();
    EXPECT_EQ(ask.asked, 3);
    EXPECT_EQ(Count(), 1);
}

// The open window hands its services to the password dialog: its language, its boxes. Once the
// window is gone no password can be asked.
TEST_F(CallGateTest, TheWindowsServicesReachThePasswordDialog) {
    RegisterPasswordServices();
    OpenPanes();
    UseLanguage(2);
    g_strPassword = CPasswordStore::HashPassword("pw");
    g_bUsePassword = g_bPwEdit = 1;
    dlg->boxes.clear();
    const auto shown = WhenShown<CPasswordDlg>([&](CPasswordDlg* d) {
        EXPECT_EQ(d->windowTitle(), "Kennwort");
        d->Entry()->setText("falsch");
        QTest::keyClick(d->Entry(), Qt::Key_Return);
        d->reject();
    });
    EXPECT_EQ(CheckPasswordGate(EPasswordGate::Edit, info), FALSE);
    EXPECT_TRUE(*shown) << "the password dialog never appeared";
    ASSERT_EQ(dlg->boxes.size(), 1u);
    EXPECT_EQ(dlg->boxes[0].caption, "Achtung");
    EXPECT_EQ(dlg->boxes[0].text, "Das Kennwort ist falsch.");
    dlg.reset();
    EXPECT_EQ(PasswordServices().foundation, nullptr);
    EXPECT_EQ(PasswordServices().notice, nullptr);
    EXPECT_EQ(CheckPasswordGate(EPasswordGate::Edit, nullptr), FALSE);
}

// The store is loaded at start and saved, with what changed in memory, at the accepted close.
TEST_F(CallGateTest, AcceptedExitSavesTheStore) {
    CPasswordStore::State s;
    s.hash = CPasswordStore::HashPassword("pw");
    s.use = s.exit = 1;
    ASSERT_TRUE(CPasswordStore::Save(CPasswordStore::FilePath(dir()), s));
    PasswordServices().load = [](const QString& d) { CPasswordStore::LoadGlobals(d); };
    PasswordServices().save = [](const QString& d) { return CPasswordStore::SaveGlobals(d); };
    ask.Install();
    OpenPanes();
    EXPECT_TRUE(IsPasswordSet());
    EXPECT_EQ(g_bPwExit, 1);
    g_bPwEdit = 1; // changed in memory, reaches the store at the close
    dlg->passwordAnswer = TRUE;
    dlg->OnClose();
    ASSERT_TRUE(dlg->IsEnded());
    EXPECT_EQ(CPasswordStore::Load(CPasswordStore::FilePath(dir())).edit, 1);
}

// A damaged store at start: the window says so at once, the edit gate stays shut, and leaving
// the program asks its usual question and closes without a password; the store is left as it was.
TEST_F(CallGateTest, DamagedStoreIsSaidAtStartKeepsEditingShutAndLetsTheProgramClose) {
    const QString path = CPasswordStore::FilePath(dir());
    const QByteArray damaged(2200, '\x07');
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(damaged);
    }
    // The store's services as the program has them; the window hands in its own for the box.
    RegisterPasswordServices();
    ask.Install();
    OpenPanes();
    EXPECT_TRUE(g_bPasswordStoreDamaged);
    ASSERT_FALSE(dlg->boxes.empty());
    EXPECT_EQ(dlg->boxes.back().caption, "Caution");
    EXPECT_TRUE(dlg->boxes.back().text.startsWith("The password store cannot be read: it is damaged."))
        << dlg->boxes.back().text.toStdString();
    EXPECT_TRUE(dlg->boxes.back().text.endsWith("\n" + path));
    // Save of the call details: refused, the store named again.
    StoreCall({1, "Tom", " Kay", "00", "1", "s", "", "t.wav", "2024-01-01 10:00:00", "00:00:01"});
    Load("All");
    list->SelectRow(0);
    info->m_edtSubject->setText("changed");
    const size_t before = dlg->boxes.size();
    info->OnSave();
    EXPECT_EQ(Field("select call_subject from userlist_tbl where list_seq=1"), "s");
    ASSERT_EQ(dlg->boxes.size(), before + 1);
    EXPECT_TRUE(dlg->boxes.back().text.startsWith("The password store cannot be read: it is damaged."));
    // The exit: its question, then the window ends.
    dlg->answers = {TRUE};
    dlg->passwordAnswer = FALSE;
    dlg->OnClose();
    ASSERT_EQ(dlg->boxes.size(), before + 2);
    EXPECT_EQ(dlg->boxes.back().caption, "Question");
    EXPECT_EQ(dlg->boxes.back().text, "Are you sure you want to exit the call recording?");
    EXPECT_EQ(dlg->passwordAsked, 0);
    EXPECT_TRUE(dlg->IsEnded());
    EXPECT_EQ(ask.asked, 0);
    EXPECT_EQ(ReadFile(path), damaged);
}
