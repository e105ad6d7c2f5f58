// Screenshots of the address book's panes, the append dialog and the user tree in both languages.
#include "tests/address/addressfixture.h"
#include "tests/support/textfit.h"

#include "controls/CustomTabCtrl.h"

#include <QFileInfo>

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
