// Imports a sparse workbook through the address import's worker: 1,048,574 rows of one number in
// column IV under a header row, none of them naming a contact (5 MB packed). Prints the import's
// time, what it found and its peak memory (the process's resident high-water mark, reset before
// the import). Targets: peak at most 300 MB, every row counted and skipped, the backup sheet added.
#include "bench/support/benchfolder.h"
#include "exchange/WorkbookExport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <zip.h>

namespace {

// With the header this fills rows 1 to 1,048,575, one short of the 1,048,576 rows an .xlsx sheet
// can hold.
constexpr int kRows = 1048574;

// The workbook's parts, the sheet written a piece at a time (it is never held whole).
bool MakeSparseWorkbook(const QString& path) {
    zipFile z = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!z) return false;
    // Shared by the lambdas below: after the first failure the && chains skip the remaining zip
    // calls, and the result stays false.
    bool ok = true;
    // Adds one part to the archive: opens the entry, hands fill a function that appends bytes to
    // it, then closes it. Entries are written one after another, so a part must be closed before
    // the next is opened.
    const auto entry = [&](const char* name,
                           const std::function<void(const std::function<void(const QByteArray&)>&)>& fill) {
        zip_fileinfo info{};
        ok = ok && zipOpenNewFileInZip64(z, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 1) ==
                       ZIP_OK;
        fill([&](const QByteArray& bytes) {
            ok = ok && zipWriteInFileInZip(z, bytes.constData(), unsigned(bytes.size())) == ZIP_OK;
        });
        ok = ok && zipCloseFileInZip(z) == ZIP_OK;
    };
    // Wraps a short fixed part as a fill function. The bytes are captured by value because the
    // returned lambda outlives the argument.
    const auto text = [](const QByteArray& t) {
        return [t](const std::function<void(const QByteArray&)>& write) { write(t); };
    };
    entry("[Content_Types].xml",
          text("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
               "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default "
               "Extension=\"rels\" "
               "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default "
               "Extension=\"xml\" "
               "ContentType=\"application/xml\"/><Override PartName=\"/xl/workbook.xml\" "
               "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/"
               "><Override "
               "PartName=\"/xl/worksheets/sheet1.xml\" "
               "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/></"
               "Types>"));
    entry("_rels/.rels",
          text("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
               "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
               "Id=\"rId1\" "
               "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
               "Target=\"xl/workbook.xml\"/></Relationships>"));
    // The sheet name must equal the one given to StartImport in main. Its r:id is resolved through
    // the relationships part written next, which leads to sheet1.xml.
    entry(
        "xl/workbook.xml",
        text("<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook "
             "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
             "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets><sheet "
             "name=\"AddressList\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"));
    entry("xl/_rels/workbook.xml.rels",
          text("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
               "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
               "Id=\"rId1\" "
               "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
               "Target=\"worksheets/sheet1.xml\"/></Relationships>"));
    // The header cells carry their text inline, so the workbook needs no shared strings part.
    entry("xl/worksheets/sheet1.xml", [](const std::function<void(const QByteArray&)>& write) {
        write(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet "
            "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData><row r=\"1\"><c "
            "r=\"A1\" t=\"inlineStr\"><is><t>First</t></is></c><c r=\"B1\" "
            "t=\"inlineStr\"><is><t>Last</t></is></c></row>");
        QByteArray piece;
        // r is the sheet's own row number, counted from 1 with the header in row 1. For r = 2 the
        // row holds the single cell IV2 with the value 2; IV is column 256 (9 * 26 + 22).
        for (int r = 2; r <= kRows + 1; ++r) {
            const QByteArray n = QByteArray::number(r);
            piece += "<row r=\"" + n + "\"><c r=\"IV" + n + "\"><v>" + n + "</v></c></row>";
            // A row takes at most 58 bytes, so the buffer stays just over 1 MiB at most, while the
            // whole sheet comes to nearly 60 MB unpacked.
            if (piece.size() > (1 << 20)) {
                write(piece);
                piece.clear();
            }
        }
        // Writes the rows left since the last full piece along with the closing tags, without
        // which the sheet would not be well-formed XML.
        write(piece + "</sheetData></worksheet>");
    });
    // zipClose stands first so that it runs, and releases the handle, even when an entry has
    // failed.
    return zipClose(z, nullptr) == ZIP_OK && ok;
}

// The resident high-water mark of this process in MB; reset starts it again from what is resident.
long PeakMb() {
    // The kernel gives the figure in kB after a six-character label: 20480 kB returns 20. The
    // division drops the remainder, and -1 means the figure could not be read.
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLong() / 1024;
    return -1;
}

// Writing 5 to clear_refs makes Linux lower the high-water mark to the current resident size. If
// the file cannot be opened the old mark stays, so the peak reported later can only be higher.
void ResetPeak() {
    QFile clear("/proc/self/clear_refs");
    if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir, settings;
    UseProgramFolder(dir.path(), settings.path());
    const QString path = dir.path() + "/sparse.xlsx";
    const QString db = dir.path() + "/DIZAZ.mdb";
    QElapsedTimer t;
    t.start();
    // The database comes first, and the workbook is not attempted if that fails. The time printed
    // below covers both.
    if (!MakeProgramDatabase(db) || !MakeSparseWorkbook(path)) {
        std::fprintf(stderr, "sparseimport: could not store the workbook\n");
        return 1;
    }
    std::printf(
        "sparseimport: a workbook of %d rows, one number each in column IV (%lld KB), stored in %lld ms\n",
        kRows, static_cast<long long>(QFileInfo(path).size() / 1024), static_cast<long long>(t.elapsed()));

    CWorkbookWorker worker;
    CAddressSheetRead read;
    bool done = false;
    QEventLoop loop;
    QObject::connect(&worker, &CWorkbookWorker::ImportRead, [&](const CAddressSheetRead& r) {
        read = r;
        done = true;
        loop.quit();
    });
    // Reset after the workbook is built, so that memory used in storing it does not count toward
    // the import's peak.
    ResetPeak();
    const long before = PeakMb();
    t.restart();
    if (!worker.StartImport(path, "AddressList", db)) return 1;
    // If the result arrived during StartImport, quit was called before the loop ran and has no
    // effect on a later exec, which would then wait for a signal already gone. The flag prevents
    // that.
    if (!done) loop.exec();
    const qint64 ms = t.elapsed();
    const long peak = PeakMb();
    std::printf("sparseimport: imported in %lld ms: %d rows read, %d with a name, backup sheet %s; "
                "workbook now %lld KB\n",
                static_cast<long long>(ms), read.m_nRows, read.m_nImported,
                read.m_bBackupAdded ? "added" : qPrintable("not added: " + read.m_strBackupNote.trimmed()),
                static_cast<long long>(QFileInfo(path).size() / 1024));
    std::printf("sparseimport: peak memory %ld MB (%ld MB before the import)\n", peak, before);
    // The header is not part of the expected row count. Requiring a peak above 0 makes an
    // unreadable figure (-1) miss the target instead of passing as small.
    const bool met = read.m_nResult == CWorkbookRead::Ok && read.m_nRows == kRows && read.m_nImported == 0 &&
                     read.m_bBackupAdded && peak > 0 && peak <= 300;
    std::printf("sparseimport:   targets peak <= 300 MB, every row counted and skipped, backup added: %s\n",
                met ? "met" : "MISSED");
    return met ? 0 : 1;
}
