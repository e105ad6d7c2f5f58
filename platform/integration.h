#pragma once
// Other programs hand the recorder a caller's data through a local socket named after the
// program, in the user's runtime folder and open to the same user only. A peer connects, writes
// one text (ended by a NUL, a line end or closing its side) and disconnects.
#include <QObject>
#include <QString>
#include <functional>

class QLocalServer;
class QLocalSocket;

class CIntegrationServer : public QObject {
    Q_OBJECT
public:
    // Longest text taken from a peer, in bytes; a longer one is refused whole.
    static constexpr int kMaxText = 512;
    // A peer that sends nothing is closed after this long; at most this many peers are open at
    // once (more are closed at once), so idle peers cannot use up the program's files.
    int m_idleTimeoutMs = 5000;
    int m_maxClients = 32;
    int OpenClients() const { return m_openClients; }
    bool IsListening() const;

    explicit CIntegrationServer(QObject* parent = nullptr);
    ~CIntegrationServer() override;

    // Starts listening; false when the name cannot be taken (another copy listens).
    bool Listen(const QString& name);
    void Close();
    QString FullName() const;
    static QString SocketPath(const QString& name);

    // Called on the owner's thread with each text received.
    std::function<void(const QString& text)> m_pfnOnText;

private:
    void OnNewConnection();
    void OnReadyRead(QLocalSocket* s);
    void Finish(QLocalSocket* s, bool deliver = true);
    // The server closes itself when an accept fails (out of files); it listens again.
    void KeepListening();
    QLocalServer* m_server;
    QString m_path;
    int m_openClients = 0;
};

// The peer's side: sends one text to a running program; false when none listens.
bool SendIntegrationText(const QString& name, const QString& text, int timeoutMs = 2000);
