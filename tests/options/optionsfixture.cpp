/*
 * Joins the bytes of a folder's files, hidden and nested ones too, and skips files that won't
 * open.
 */
#include "tests/options/optionsfixture.h"

#include <QDirIterator>
#include <QFile>

QByteArray AllFileBytes(const QString& folder) {
    QByteArray all;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly)) all += f.readAll();
    }
    return all;
}
