// Screenshots of the address book's panes, the append dialog and the user tree in both languages.
#include "tests/address/addressfixture.h"
#include "tests/support/textfit.h"

#include "controls/CustomTabCtrl.h"

#include <QFileInfo>
#include <QLineEdit>
#include <functional>

TEST_F(AddressTest, Screenshots) {
    OpenPanes();
    Store({{1, "Anna", " Berg", "030 1234567", "0170 7654321", "Einkauf und Vertrieb\r\nRückruf bis Freitag"},
           {2, "Tom", " O'Brien", "0301", "", ""},
           {3, "Müller", " Jörg", "", "0171", "memo"}});
    Reload();
    dlg->resize(1000, 700);
    for (int language : {1, 2}) {
        UseLanguage(language);
        tree->expandAll();
        book->SelectRow(0);
        ProcessEventsFor(50);
        const QString suffix = language == 1 ? "_en" : "_de";
        for (auto [w, name] : {std::pair<QWidget*, QString>{book, "address_book"},
                               {entry, "address_entry"},
                               {tree, "user_tree"},
                               {dlg.get(), "address_main"}}) {
            ExpectTextsFit(w, name + suffix);
            EXPECT_TRUE(QFileInfo::exists(SaveScreenshot(w, name + suffix)));
        }
        append->PrepareRun();
        append->SetLanguage(language);
        append->SetItemText(IDC_APPEND_FNAME, "Anna");
        append->SetItemText(IDC_APPEND_MEMO, "Zwei\r\nZeilen");
        append->show();
        ProcessEventsFor(50);
        ExpectTextsFit(append);
        EXPECT_TRUE(QFileInfo::exists(SaveScreenshot(append, "address_append" + suffix)));
        append->hide();
    }
}

// At the window's start size of 800 x 600 the entry pane shows its buttons' captions whole and
// the Tel and Mobile fields a whole ten-digit number, in both languages.
TEST_F(AddressTest, EntryPaneAtTheStartSizeShowsCaptionsAndNumbersWhole) {
    OpenPanes();
    Store({{1, "Anna", " Berg", "0401112233", "0888888888", ""}});
    Reload();
    dlg->SetOuterSize(800, 600);
    for (int language : {1, 2}) {
        SCOPED_TRACE(language);
        UseLanguage(language);
        book->SelectRow(0);
        ProcessEventsFor(50);
        const QString name = language == 1 ? "address_entry_800_en" : "address_entry_800_de";
        ExpectTextsFit(entry, name);
        for (int id : {IDC_ADDR_TEL, IDC_ADDR_MOBILE}) {
            auto* edit = qobject_cast<QLineEdit*>(entry->Item(id));
            ASSERT_TRUE(edit);
            EXPECT_EQ(edit->text().size(), 10);
            EXPECT_EQ(CutLineText(edit), "");
        }
        EXPECT_TRUE(QFileInfo::exists(SaveScreenshot(entry, name)));
    }
}

// Every field of the entry pane and of the append dialog, the memo included, is set in one font.
TEST_F(AddressTest, MemoIsSetInTheFontOfTheOtherFields) {
    OpenPanes();
    const struct {
        const char* window;
        std::function<QWidget*(int)> item;
        int line, memo;
    } cases[] = {
        {"entry pane", [this](int id) { return entry->Item(id); }, IDC_ADDR_TEL, IDC_ADDR_MEMO},
        {"append dialog", [this](int id) { return append->Item(id); }, IDC_APPEND_TEL, IDC_APPEND_MEMO},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.window);
        const QFont line = c.item(c.line)->font(), memo = c.item(c.memo)->font();
        EXPECT_EQ(memo.pixelSize(), line.pixelSize());
        EXPECT_EQ(memo.family(), line.family());
        EXPECT_LT(memo.pixelSize(), 18) << "the memo keeps the large font no field can show";
    }
}
