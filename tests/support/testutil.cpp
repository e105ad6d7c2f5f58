#include "tests/support/testutil.h"

#include <QDir>
#include <QWidget>

QString ArtifactsDir() {
    QString dir = qEnvironmentVariable("KSW_ARTIFACTS");
    if (dir.isEmpty()) dir = QDir::currentPath() + "/artifacts";
    QDir().mkpath(dir);
    return dir;
}

QString SaveScreenshot(QWidget* w, const QString& name) {
    const QString path = ArtifactsDir() + "/" + name + ".png";
    w->grab().save(path);
    return path;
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
