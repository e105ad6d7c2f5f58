#pragma once
// Helpers shared by the tests: a scratch program folder and screenshots.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class QWidget;

// Where tests leave screenshots for a person to look at (build/artifacts).
QString ArtifactsDir();
// Saves a screenshot of the widget as <name>.png under ArtifactsDir(); returns the path.
QString SaveScreenshot(QWidget* w, const QString& name);
// Pumps the event loop until cond() holds or ms pass; returns cond().
template <typename F> bool WaitFor(F cond, int ms = 5000);
void ProcessEventsFor(int ms);
// Delivers what other threads have posted to this one so far: once a worker has ended, all it
// handed over has arrived.
void DeliverPosted();
// A call's date and time as lists and exports show it in the user's locale (four-digit year,
// seconds), written with the format this helper states for that locale; a locale it has none for
// fails the test.
QString StatedCallDate(const QDateTime& when);
class QAbstractItemModel;
class QMenu;
// The bytes of a text as UTF-16 (as spreadsheets save "Unicode text"), without a byte order mark.
QByteArray Utf16Bytes(const QString& text, bool littleEndian);
// The headings of a list's first `count` columns, left to right, hidden ones included.
QStringList ColumnHeadings(const QAbstractItemModel* model, int count);
// Every file under the folder and its sub-folders, hidden ones included.
QStringList FilesUnder(const QString& folder);
// Whether each command of a menu is enabled, in order, separators left out: "1" enabled, "0" not.
QString EnabledStates(const QMenu* menu);

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
template <typename F> bool WaitFor(F cond, int ms) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms) return cond();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}
