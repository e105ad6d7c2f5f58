// ZQKSW: the telephone call recorder.
#include "Subsystems.h"
#include "app/MainApp.h"
#include "driver/RecorderDriver.h"
#include "exchange/WorkbookFile.h"
#include "mainwnd/MainDlg.h"
#include "platform/heap.h"

#include <QApplication>
#include <clocale>

int main(int argc, char** argv) {
    TuneHeap();
    QApplication app(argc, argv);
    // Qt took the user's locale for the C library too; numbers the C library writes into files
    // stay in the C locale (Qt formats what the user sees).
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName("ZQKSW");
    RegisterSubsystems();
    theApp.m_pfnCreateMainDlg = [] { return std::make_unique<CMainDlg>(); };
    // What a workbook write cut off by a kill left in the user's folder.
    CWorkbookFile::RemoveTemporariesOfKilledWrites();
    // The recorder's driver serves the USB bus for the life of the process; without a module the
    // program simply finds none.
    StartRecorderDriver();
    const int code = theApp.InitInstance();
    StopRecorderDriver();
    return code;
}
