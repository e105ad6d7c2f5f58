/*
 * Runs Xvfb as a child process, reads its display number from its standard output and sends it
 * keys through xdotool. Start must succeed before UseDisplay or PressKeys, as both use the display
 * name it stores. UseDisplay changes this process's environment; Stop, which the destructor also
 * calls, undoes that and then ends the server.
 */
#include "tests/support/xserver.h"

#include "tests/support/testutil.h"

#include <QProcessEnvironment>
#include <QStandardPaths>

CXServer::~CXServer() {
    Stop();
}

bool CXServer::Found(bool keys) {
    return !QStandardPaths::findExecutable("Xvfb").isEmpty() &&
           (!keys || !QStandardPaths::findExecutable("xdotool").isEmpty());
}

bool CXServer::Start(bool useDisplay, const QString& screen) {
    m_xvfb.start("Xvfb", {"-displayfd", "1", "-noreset", "-nolisten", "tcp", "-screen", "0", screen});
    QByteArray number;
    WaitFor(
        [&] {
            // The number may arrive in pieces, so output is gathered up to its newline; a server
            // that exits early also ends the wait.
            number += m_xvfb.readAllStandardOutput();
            return number.contains('\n') || m_xvfb.state() == QProcess::NotRunning;
        },
        10000);
    if (!number.contains('\n') || m_xvfb.state() != QProcess::Running) {
        m_xvfb.kill();
        m_xvfb.waitForFinished();
        return false;
    }
    // Output "99" with its newline becomes ":99".
    m_strDisplay = ":" + QString::fromLatin1(number.trimmed());
    if (useDisplay) UseDisplay();
    return true;
}

void CXServer::UseDisplay() {
    // Only the first call saves the old value; a repeat would save the server's own display over
    // it.
    if (!m_bDisplaySet) m_oldDisplay = qgetenv("DISPLAY");
    m_bDisplaySet = true;
    qputenv("DISPLAY", m_strDisplay.toUtf8());
}

bool CXServer::PressKeys(const QString& keys, QString* error) const {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", m_strDisplay);
    p.setProcessEnvironment(env);
    p.start("xdotool", {"key", keys});
    const bool ok = p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ok && error) *error = QString::fromLocal8Bit(p.readAllStandardError());
    return ok;
}

void CXServer::Stop() {
    if (m_bDisplaySet) {
        if (m_oldDisplay.isEmpty())
            qunsetenv("DISPLAY");
        else
            qputenv("DISPLAY", m_oldDisplay);
        m_bDisplaySet = false;
    }
    if (m_xvfb.state() != QProcess::NotRunning) {
        m_xvfb.terminate();
        m_xvfb.waitForFinished(5000);
    }
}
