/*
 * Appends time-stamped lines to one open log file. Open makes the folder and the handle, Write
 * adds a line and Close ends it, with one lock guarding the handle across threads. While no file
 * is open, lines are silently dropped.
 */
#include "app/DailyLog.h"

#include "app/Common.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>

CDailyLog::~CDailyLog() { Close(); }

int CDailyLog::Open(const QString& folder, const QString& name) {
    CCommon::CreateDirectories(folder);
    std::lock_guard lock(m_lock);
    // A second Open ends the old file even if the new one then cannot be opened.
    if (m_pFile) {
        std::fclose(m_pFile);
        m_pFile = nullptr;
    }
    const QString path = folder + "/" + name;
    const QFileInfo fi(path);
    if (fi.exists() && !fi.isFile()) return 1; // a folder of that name: log nothing
    m_pFile = std::fopen(QFile::encodeName(path).constData(), "ab");
    return 1;
}

void CDailyLog::Write(const QString& text) {
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    // The line is built before the lock is taken, so threads wait only for the file.
    const QByteArray line = QString::asprintf("[%04d/%02d/%02d %02d:%02d:%02d] ", d.year(), d.month(), d.day(),
                                              t.hour(), t.minute(), t.second())
                                .toUtf8() +
                            text.toUtf8() + "\r\n";
    std::lock_guard lock(m_lock);
    if (!m_pFile) return;
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), m_pFile);
    // Flushing hands the line to the system at once, so it outlives a crash of the program.
    std::fflush(m_pFile);
}

void CDailyLog::Close() {
    std::lock_guard lock(m_lock);
    if (m_pFile) std::fclose(m_pFile);
    m_pFile = nullptr;
}

QString CDailyLog::GetDateStamp() {
    const QDate d = QDate::currentDate();
    return QString::asprintf("%04d%02d%02d", d.year(), d.month(), d.day());
}

QString CDailyLog::GetProgramDir() { return CCommon::GetProgramDir(); }
