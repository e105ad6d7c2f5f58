// KSWPrint: prints what ZQKSW handed over in its database.
//   KSWPrint /Process@1   calls of the User's Print dialog (print table)
//   KSWPrint /Process@2   the address book
//   KSWPrint /Process@3   the rows of the call list (print table)
// With --output FILE the report goes to that PDF file instead of a chosen printer.
#include "app/MTDao.h"
#include "app/Registry.h"
#include "exchange/kswprint/PrintReport.h"
#include "platform/paths.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
#include <cstdio>

namespace {
int Language() {
    CRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!reg.SetKey("SOFTWARE\\KSW", FALSE)) return 1;
    return reg.ReadString("Language", "English") == QLatin1String("English") ? 1 : 2;
}

void Fail(bool interactive, const QString& text) {
    if (interactive)
        QMessageBox::warning(nullptr, "KSWPrint", text);
    else
        std::fprintf(stderr, "KSWPrint: %s\n", qPrintable(text));
}

void SetupPage(QPagedPaintDevice* device) {
    device->setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
                                      QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter));
}
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("KSWPrint");
    QCommandLineParser parser;
    parser.setApplicationDescription("Prints what ZQKSW handed over in its database.");
    parser.addHelpOption();
    parser.addPositionalArgument("process", "/Process@1, /Process@2 or /Process@3");
    parser.addOption({{"o", "output"}, "Write the report to this PDF file.", "file"});
    parser.addOption({"database", "Read this database instead of DIZAZ.mdb in the program folder.", "file"});
    parser.process(app);

    const QString output = parser.value("output");
    const bool interactive = output.isEmpty();
    const QStringList args = parser.positionalArguments();
    const int process =
        args.size() == 1 && args[0].startsWith("/Process@", Qt::CaseInsensitive) ? args[0].mid(9).toInt() : 0;
    const int language = Language();
    const QString dbPath = parser.isSet("database") ? parser.value("database") : ModuleDir() + "/DIZAZ.mdb";

    CPrintReport report;
    try {
        CMTDaoDatabase db;
        db.Open(dbPath, false, true);
        if (!LoadPrintReport(db, process, language, &report)) {
            Fail(interactive, "Usage: KSWPrint /Process@1|/Process@2|/Process@3 [--output FILE.pdf]");
            return 1;
        }
    } catch (const CDaoException& e) {
        Fail(interactive, dbPath + ": " + e.m_strDescription);
        return 2;
    }

    if (!interactive) {
        // Written beside the target and renamed, so a failure never leaves half a file.
        QSaveFile file(output);
        if (!file.open(QIODevice::WriteOnly)) {
            Fail(false, output + ": " + file.errorString());
            return 3;
        }
        int pages = 0;
        {
            QPdfWriter pdf(&file);
            pdf.setTitle(report.title);
            pdf.setCreator("KSWPrint");
            SetupPage(&pdf);
            pages = RenderPrintReport(report, &pdf);
        }
        if (pages == 0 || !file.commit()) {
            Fail(false, output + ": " + file.errorString());
            return 3;
        }
        return 0;
    }

    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(report.title);
    SetupPage(&printer);
    QPrintDialog dialog(&printer);
    dialog.setWindowTitle(report.title);
    if (dialog.exec() != QDialog::Accepted) return 0;
    if (RenderPrintReport(report, &printer) == 0) {
        Fail(true, printer.printerName());
        return 3;
    }
    return 0;
}
