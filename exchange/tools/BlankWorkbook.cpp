// Makes the blank workbook that File > New > MS Excel copies (ksw_excel.sys in the program folder).
#include "exchange/WorkbookFile.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    CWorkbookSheet sheet{QStringLiteral("Sheet1"), {}};
    QString error;
    if (CWorkbookFile::Write(QString::fromLocal8Bit(argv[1]), {&sheet}, &error)) return 0;
    std::fprintf(stderr, "%s", error.toLocal8Bit().constData());
    return 1;
}
