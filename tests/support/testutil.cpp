/*
 * Shared helpers that find folders and files, state expected texts and run the Qt event loop for
 * tests. The two event helpers differ in when they stop: DeliverPosted makes a single pass,
 * ProcessEventsFor keeps going until its time is up.
 */
#include "tests/support/testutil.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QDirIterator>
#include <QHash>
#include <QLocale>
#include <gtest/gtest.h>

QString ArtifactsDir() {
    QString dir = qEnvironmentVariable("KSW_ARTIFACTS");
    if (dir.isEmpty()) dir = QDir::currentPath() + "/artifacts";
    QDir().mkpath(dir);
    return dir;
}

QString StatedCallDate(const QDateTime& when) {
    static const QHash<QString, QString> formats{
        {"C", "d MMM yyyy HH:mm:ss"}, {"de_DE", "dd.MM.yyyy HH:mm:ss"}, {"en_US", "M/d/yyyy h:mm:ss AP"}};
    const QLocale locale = QLocale::system();
    // An unlisted locale records a test failure and yields an empty string, so the test itself
    // goes on.
    if (!formats.contains(locale.name())) {
        ADD_FAILURE() << "no call date format stated for the locale " << locale.name().toStdString();
        return QString();
    }
    return locale.toString(when, formats[locale.name()]);
}

QStringList FilesUnder(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

QStringList ColumnHeadings(const QAbstractItemModel* model, int count) {
    QStringList out;
    // Asks the model, not a header view, so hiding a column changes nothing here.
    for (int i = 0; i < count; ++i)
        out << model->headerData(i, Qt::Horizontal).toString();
    return out;
}

void DeliverPosted() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

void ProcessEventsFor(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

QByteArray Utf16Bytes(const QString& text, bool littleEndian) {
    QByteArray out;
    for (const QChar c : text) {
        // Each UTF-16 unit gives two bytes: "A" (0x0041) becomes 41 00 in little-endian order and
        // 00 41 otherwise. A surrogate pair is simply two units.
        const char low = char(c.unicode() & 0xff), high = char(c.unicode() >> 8);
        out += littleEndian ? low : high;
        out += littleEndian ? high : low;
    }
    return out;
}
