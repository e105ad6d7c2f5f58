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
    void Finish(QLocalSocket* s);
    QLocalServer* m_server;
};

// The peer's side: sends one text to a running program; false when none listens.
bool SendIntegrationText(const QString& name, const QString& text, int timeoutMs = 2000);
