// The Importing dialog over a folder tree of vCard files: choosing, typing and importing.
#include "app/MainApp.h"
#include "exchange/OutlookImportDlg.h"
#include "mainwnd/ExchangeLinks.h"
#include "tests/exchange/dbfixture.h"
#include "tests/mainwnd/mainfixture.h"
#include "tests/support/textfit.h"

#include <QDir>
#include <QSignalSpy>
#include <QTimer>
#include <QTreeWidget>

namespace {
// Stands in for the user tree and only notes the names handed to AddUser, so a test can tell which
// contacts were announced as new.
class CRecordingTree : public CUserTreeBase {
public:
    using CUserTreeBase::CUserTreeBase;
    void AddUser(const QString& name) override { added << name; }
    // Static because the factory creates the tree and the tests hold no pointer to it; the list
    // outlives each tree, so SetUp has to clear it.
    static inline QStringList added;
};
} // namespace

class OutlookImportTest : public MainWindowTest {
protected:
    // The pane factory, the dialog's registration, the card files and the CONTACT_FOLDER setting
    // all come before Open, since the import dialog already exists once Open returns and is
    // fetched from the main dialog right after it.
    void SetUp() override {
        MainWindowTest::SetUp();
        CRecordingTree::added.clear();
        PaneFactory().userTree = [](CMainDlg*, QWidget* parent, UserTreeKind) {
            return new CRecordingTree(parent);
        };
        RegisterOutlookImportDlg();
        ASSERT_TRUE(m_cards.isValid());
        // Two cards in one file: a person who matches the contact inserted below, and a KIND:group
        // card that counts as read but must not become a contact.
        Write("Work/team.vcf",
              "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Berg;Anna\r\nTEL;TYPE=WORK:0221 1\r\n"
              "EMAIL:anna@example.de\r\nEND:VCARD\r\nBEGIN:VCARD\r\nVERSION:4.0\r\nKIND:group\r\n"
              "FN:Team\r\nEND:VCARD\r\n");
        // An older card form with bare LF line ends and quoted-printable UTF-8, where M=C3=BCller
        // has to arrive as Müller. It lies two levels down, so the tree has to open Private before
        // it can be chosen.
        Write("Private/Family/mum.vcf", "BEGIN:VCARD\nVERSION:2.1\nN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:"
                                        "M=C3=BCller;J=C3=BCrgen\nTEL;CELL:0170 2\nEND:VCARD\n");
        QDir(m_cards.path()).mkpath("Empty");
        SetSetting("CONTACT_FOLDER", m_cards.path());
        Open();
        // Stored last names carry a leading blank, so ' Berg' is the form the import has to match.
        // The old phone, mobile, mail and memo values are there to show what an update replaces or
        // clears.
        dlg->m_pDB->Execute(
            "insert into address_tbl values (4,'Anna',' Berg','9','8','Boss','old@x.de','Co','Memo')");
        m_import = qobject_cast<COutlookImportDlg*>(dlg->m_pOutlookImportDlg);
        ASSERT_NE(m_import, nullptr);
    }
    // The factories outlive the fixture, so both hooks are taken out again before the base class
    // tears down.
    void TearDown() override {
        PaneFactory().userTree = nullptr;
        ExchangeFactory().contactImport = nullptr;
        MainWindowTest::TearDown();
    }
    void Write(const QString& name, const QByteArray& data) {
        const QString path = m_cards.path() + "/" + name;
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        // A fatal assertion leaves only this helper, not the test that called it. The data reaches
        // the disk when f is closed at the end of the scope.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    // Sees only the items the tree holds so far: a subfolder whose parent was not opened yet gives
    // null. With equal names the first match is returned.
    QTreeWidgetItem* Find(const QString& text) {
        const auto items = m_import->m_treeFolders->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        return items.isEmpty() ? nullptr : items.first();
    }
    QStringList Contacts() {
        // Each row comes back as one string with its columns joined by bars, so an empty column
        // shows as two bars in a row.
        return TableRows(dlg->m_pDB,
                         "select user_seq, user_fname, user_lname, user_tel, user_mobile, user_email, "
                         "user_memo from address_tbl order by user_seq");
    }
    // Runs the menu command; the body acts on the shown dialog.
    template <typename F> void RunImport(F body) {
        bool ran = false;
        // OnCommand runs the dialog and returns only when it closes, so the body is queued first
        // and runs from the dialog's own event loop. The captured references stay valid because
        // OnCommand has not returned by then.
        QTimer::singleShot(0, [&] {
            body();
            ran = true;
            // A body that leaves the dialog open would otherwise keep OnCommand from returning.
            if (m_import->isVisible()) m_import->reject();
        });
        dlg->OnCommand(ID_IMPORT_ADDRESS_OUTLOOK);
        EXPECT_TRUE(ran);
    }
    // Start Importing, and the wait for the files to be read and the cards written.
    void Start() {
        // The spy has to exist before the start, because the import may finish inside
        // OnStartImport. In that case the signal is already counted and waiting for another one
        // would run into the timeout.
        QSignalSpy done(m_import, &COutlookImportDlg::ImportFinished);
        m_import->OnStartImport();
        if (done.isEmpty()) {
            ASSERT_TRUE(done.wait(20000));
        }
    }
    QStringList BoxTexts() {
        QStringList texts;
        for (const auto& box : dlg->boxes)
            texts << box.text;
        return texts;
    }
    QTemporaryDir m_cards;
    COutlookImportDlg* m_import = nullptr;
};

TEST_F(OutlookImportTest, ImportsTheChosenFolder) {
    RunImport([&] {
        ASSERT_NE(Find("Work"), nullptr);
        ASSERT_NE(Find("Private"), nullptr);
        EXPECT_EQ(Find("Family"), nullptr); // not read before its parent opens
        Find("Private")->setExpanded(true);
        ASSERT_NE(Find("Family"), nullptr);
        m_import->m_treeFolders->setCurrentItem(Find("Work"));
        // Choosing a folder in the tree writes its full path into the edit field, which is also
        // where a typed path goes.
        EXPECT_EQ(m_import->m_edtPath->text(), m_cards.path() + "/Work");
        Start();
        EXPECT_FALSE(m_import->isVisible());
    });
    // The existing Anna Berg is updated (memo cleared, number kept); the group card is skipped.
    EXPECT_EQ(Contacts(), QStringList({"4|Anna| Berg|0221 1||anna@example.de|"}));
    // An update announces nobody to the user tree; only an added contact does.
    EXPECT_TRUE(CRecordingTree::added.isEmpty());

    RunImport([&] {
        Find("Private")->setExpanded(true);
        m_import->m_treeFolders->setCurrentItem(Find("Family"));
        Start();
    });
    // The new contact gets number 5, the next after 4, and its last name is stored with the
    // leading blank.
    EXPECT_EQ(Contacts(),
              QStringList({"4|Anna| Berg|0221 1||anna@example.de|", "5|Jürgen| Müller||0170 2||"}));
    // The tree gets the name as displayed, with one blank between first and last name.
    EXPECT_EQ(CRecordingTree::added, QStringList({"Jürgen Müller"}));
    // The boxes add up over both runs. In the first, two cards are read but only one is counted as
    // updated, and the group card explains the difference.
    EXPECT_EQ(BoxTexts(),
              QStringList({"Import finished: 2 cards read from 1 files; 0 contacts added, 1 updated.\n"
                           "1 cards are groups, not contacts, and were skipped (team.vcf).",
                           "Import finished: 1 cards read from 1 files; 1 contacts added, 0 updated."}));
}

// The folder on disk is Work, so on a file system that tells case apart "/work" is as absent as
// "/nowhere". Empty exists but holds no cards. All three close the dialog and leave the contacts
// alone.
TEST_F(OutlookImportTest, ATypedPathIsImportedAndAWrongOneImportsNothing) {
    const QStringList before = Contacts();
    for (const QString& path :
         {m_cards.path() + "/work", m_cards.path() + "/Empty", m_cards.path() + "/nowhere"}) {
        RunImport([&] {
            m_import->m_edtPath->setText(path);
            Start();
            EXPECT_FALSE(m_import->isVisible()) << path.toStdString();
        });
        EXPECT_EQ(Contacts(), before);
    }
    RunImport([&] {
        m_import->m_edtPath->setText(m_cards.path() + "/Private/Family");
        Start();
    });
    EXPECT_EQ(Contacts().size(), before.size() + 1);
    // A folder that is not there says nothing; one without cards says so.
    EXPECT_EQ(BoxTexts(),
              QStringList({"Import finished: 0 cards read from 0 files; 0 contacts added, 0 updated.",
                           "Import finished: 1 cards read from 1 files; 1 contacts added, 0 updated."}));
}

TEST_F(OutlookImportTest, ADatabaseFailureIsShownAndKeepsTheDialogOpen) {
    // Work holds Anna Berg, who is already stored, so importing it needs an UPDATE and runs into
    // this trigger.
    dlg->m_pDB->Execute(
        "CREATE TRIGGER refuse BEFORE UPDATE ON address_tbl BEGIN SELECT RAISE(ABORT, 'no update'); END");
    const QStringList before = Contacts();
    RunImport([&] {
        m_import->m_edtPath->setText(m_cards.path() + "/Work");
        Start();
        // The dialog stays open after the failure; RunImport then closes it so that the command
        // can return.
        EXPECT_TRUE(m_import->isVisible());
    });
    ASSERT_EQ(dlg->boxes.size(), 1u);
    EXPECT_TRUE(dlg->boxes[0].text.contains("no update"));
    EXPECT_EQ(Contacts(), before);
}

TEST_F(OutlookImportTest, Screenshots) {
    for (int language : {1, 2}) {
        // The language is set before the command shows the dialog, and the captions are checked on
        // the shown dialog.
        dlg->m_strLanguage = language == 1 ? "English" : "German";
        RunImport([&] {
            Find("Private")->setExpanded(true);
            m_import->m_treeFolders->setCurrentItem(Find("Family"));
            ExpectCaptions(m_import, language == 1 ? "Importing" : "Importieren",
                           language == 1 ? "Start Importing" : "Import starten");
            ExpectTextsFit(m_import);
            SaveScreenshot(m_import, language == 1 ? "contactimport_en" : "contactimport_de");
        });
    }
}
