// KSWPrint: prints what ZQKSW handed over in its database.
//   KSWPrint /Process@1   calls of the User's Print dialog (print table)
//   KSWPrint /Process@2   the address book
//   KSWPrint /Process@3   the rows of the call list (print table)
// With --output FILE the report goes to that PDF file instead of a chosen printer; FILE must be a
// new name or a regular file. Each page is told on standard output ("Page n of m"); SIGINT or
// SIGTERM stops the print and leaves no file (exit code 4).
#include "app/Foundation.h"
#include "app/LangFile.h"
#include "app/MTDao.h"
#include "app/QtTranslation.h"
#include "app/Registry.h"
#include "exchange/kswprint/PrintReport.h"
#include "platform/paths.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QMessageBox>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QSaveFile>
#include <csignal>
#include <cstdio>

namespace {
int Language() {
    CRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!reg.SetKey("SOFTWARE\\KSW", FALSE)) return 1;
    return CFoundation::LanguageNumber(reg.ReadString("Language", "English"));
}

void Fail(bool interactive, const QString& text) {
    if (interactive)
        QMessageBox::warning(nullptr, "KSWPrint", text);
    else
        std::fprintf(stderr, "KSWPrint: %s\n", qPrintable(text));
}

volatile std::sig_atomic_t g_bStop = 0;
void OnStopSignal(int) {
    g_bStop = 1;
}

const char* const kUsage = "Usage: KSWPrint /Process@1|/Process@2|/Process@3 [--output FILE.pdf]";

// Why the report may not be written at the path: "" when it may (a new name or a regular file,
// also through a link). Anything else (a device, a folder, a pipe, a dangling link) is refused.
QString OutputRefusal(const QString& path) {
    if (path.isEmpty()) return QStringLiteral("--output needs a file name");
    const QFileInfo info(path);
    if (info.isSymLink() && !info.exists()) return path + QStringLiteral(": the link leads nowhere");
    if (info.exists() && !info.isFile()) return path + QStringLiteral(": not a regular file");
    return QString();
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
    const bool interactive = !parser.isSet("output");
    const QStringList args = parser.positionalArguments();
    const int process =
        args.size() == 1 && args[0].startsWith("/Process@", Qt::CaseInsensitive) ? args[0].mid(9).toInt() : 0;
    // The arguments are checked before the database is opened: a wrong call gets the usage, on
    // the command line it came from.
    if (process < 1 || process > 3) {
        Fail(false, kUsage);
        return 1;
    }
    if (!interactive) {
        const QString refusal = OutputRefusal(output);
        if (!refusal.isEmpty()) {
            Fail(false, refusal);
            return 1;
        }
    }
    const int language = Language();
    ApplyQtTranslation(language);
    const QString dbPath = parser.isSet("database") ? parser.value("database") : ModuleDir() + "/DIZAZ.mdb";

    CPrintReport report;
    try {
        CMTDaoDatabase db;
        db.Open(dbPath, false, true);
        if (!LoadPrintReport(db, process, language, &report)) {
            Fail(interactive, kUsage);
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
        std::signal(SIGINT, OnStopSignal);
        std::signal(SIGTERM, OnStopSignal);
        int pages = 0;
        bool stopped = false;
        {
            QPdfWriter pdf(&file);
            pdf.setTitle(report.title);
            pdf.setCreator("KSWPrint");
            SetupPage(&pdf);
            pages = RenderPrintReport(report, &pdf, [&](int page, int total) {
                std::printf("Page %d of %d\n", page, total);
                std::fflush(stdout);
                stopped = g_bStop != 0;
                return !stopped;
            });
        }
        if (stopped) {
            file.cancelWriting();
            Fail(false, output + ": stopped, nothing written");
            return 4;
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
    CLangFile lang(language);
    QProgressDialog progress(report.title, lang.GetText("#:common_cancel"), 0, 1);
    progress.setWindowTitle(report.title);
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(0);
    const int painted = RenderPrintReport(report, &printer, [&](int page, int total) {
        progress.setMaximum(total);
        progress.setValue(page - 1);
        progress.setLabelText(lang.GetText("#:print_progress").arg(page).arg(total));
        QCoreApplication::processEvents();
        return !progress.wasCanceled();
    });
    if (progress.wasCanceled()) {
        printer.abort();
        return 4;
    }
    if (painted == 0) {
        Fail(true, printer.printerName());
        return 3;
    }
    return 0;
}
