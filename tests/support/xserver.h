#pragma once
// A private X server for tests of real key presses: Xvfb picks a free display itself and writes
// its number; xdotool sends keys to it. Stopping (or going) ends the server and gives DISPLAY its
// old value back when this process was pointed at the server.
#include <QByteArray>
#include <QProcess>
#include <QString>

class CXServer {
public:
    CXServer() = default;
    ~CXServer();
    CXServer(const CXServer&) = delete;
    CXServer& operator=(const CXServer&) = delete;

    // Xvfb and, for key presses, xdotool are installed.
    static bool Found(bool keys = true);
    // Starts the server, and points this process's DISPLAY at it when useDisplay; false when it
    // did not come up within 10 s.
    bool Start(bool useDisplay = false, const QString& screen = QStringLiteral("640x480x24"));
    // ":N" once started.
    QString Display() const { return m_strDisplay; }
    // Points this process's DISPLAY at the server.
    void UseDisplay();
    // Presses the keys (xdotool's names, "ctrl+r") on the server; error gets xdotool's output.
    bool PressKeys(const QString& keys, QString* error = nullptr) const;
    void Stop();

private:
    QProcess m_xvfb;
    QString m_strDisplay;
    bool m_bDisplaySet = false;
    QByteArray m_oldDisplay;
};
