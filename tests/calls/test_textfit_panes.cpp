// The main window with the call panes shows every text whole in English and German.
#include "tests/calls/callfixture.h"
#include "tests/support/textfit.h"

namespace {

TEST_F(CallPanesTest, EveryTextFitsInBothLanguages) {
    OpenPanes();
    StoreCall({1, "Anna", " Berg", "01", "030 1234567", "Rückruf", "Bitte zurückrufen", "AnnaBerg_1.wav",
               "05.03.24 14:07", "00:01:05"});
    Load("All");
    for (int language : {1, 2}) {
        const QString suffix = language == 1 ? "_en" : "_de";
        if (language == 1)
            dlg->OnLanguageEnglish();
        else
            dlg->OnLanguageLocal();
        list->SelectRow(0);
        ProcessEventsFor(20);
        ExpectTextsFit(dlg.get(), "call panes" + suffix);
        SaveScreenshot(dlg.get(), "call_panes" + suffix);
    }
}

} // namespace
