// One start of the program on a program folder (KSW_PROGRAM_DIR), as a process of its own: the
// real start-up with its locks, its plain boxes printed as "BOX <caption>|<text>", and a main
// window that prints "RUNNING" and closes when its standard input ends.
#include "app/MainApp.h"
#include "app/MainDlgBase.h"
#include "platform/msgbox.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

namespace {
class CRunningDlg : public CMainDlgBase {
public:
    CRunningDlg() {
        OpenDatabase();
        auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
        connect(input, &QSocketNotifier::activated, this, [this, input] {
            char buf[64];
            if (::read(STDIN_FILENO, buf, sizeof buf) <= 0) {
                input->setEnabled(false);
                accept();
            }
        });
        QTimer::singleShot(0, this, [] {
            std::printf("RUNNING\n");
            std::fflush(stdout);
        });
    }
};
} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    SetMessageBoxHandler([](const QString& text, const QString& caption, unsigned) {
        std::printf("BOX %s|%s\n", caption.toUtf8().constData(), text.toUtf8().constData());
        std::fflush(stdout);
        return 1;
    });
    theApp.m_pfnCreateMainDlg = [] { return std::make_unique<CRunningDlg>(); };
    return theApp.InitInstance();
}
