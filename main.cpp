// ZQKSW: the telephone call recorder.
#include "app/MainApp.h"
#include "mainwnd/MainDlg.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("ZQKSW");
    theApp.m_pfnCreateMainDlg = [] { return std::make_unique<CMainDlg>(); };
    return theApp.InitInstance();
}
