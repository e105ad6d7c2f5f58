// Writes a one-column workbook in a process of its own (the read-only folder test runs it as
// another user); prints the failure and ends with 1 when the write failed.
#include "exchange/SpreadSheet.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4) return 2;
    CSpreadSheet sheet(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]), false, true);
    sheet.BeginTransaction();
    sheet.AddHeaders({"A"});
    sheet.AddRow({QString::fromLocal8Bit(argv[3])});
    if (sheet.Commit()) return 0;
    std::printf("%s", sheet.GetLastError().toLocal8Bit().constData());
    return 1;
}
