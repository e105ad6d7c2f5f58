#pragma once
// Other programs hand the recorder a caller's data through a local socket named after the
// program, in the user's runtime folder and open to the same user only. A peer connects, writes
// texts, each ended by a line end (LF or CR LF), and may read the answers, one a text in order:
// "OK" and a line end when the program took the text, "REFUSED" and a line end when it did not
// (too long, a NUL or CR inside, not a caller's data, no room). A text is taken only whole: what a
// peer leaves without its line end is never taken. Once every text has its answer and nothing is
// half sent, the connection is closed.
#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <unordered_map>

class QLocalServer;
class QLocalSocket;

class CIntegrationServer : public QObject {
    Q_OBJECT
public:
    // Longest text taken from a peer, in bytes; a longer one is refused whole.
    static constexpr int kMaxText = 512;
    static constexpr char kAnswerTaken[] = "OK\n";
    static constexpr char kAnswerRefused[] = "REFUSED\n";
    // A peer that sends nothing is closed after this long; at most this many peers are open at
    // once, so idle peers cannot use up the program's files. A new peer takes the place of the
    // one that has been silent longest.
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

    // Called on the owner's thread with each text received; false refuses it.
    std::function<bool(const QString& text)> m_pfnOnText;

private:
    struct Peer {
        QByteArray buf;
        // The text under way was longer than any caller text: refused already, its rest dropped.
        bool skipping = false;
    };
    void OnNewConnection();
    void OnReadyRead(QLocalSocket* s);
    // Takes the whole texts received; answers them while the peer is there. True when at least
    // one text was answered.
    bool TakeTexts(QLocalSocket* s, Peer& peer, bool answer);
    bool Take(const QByteArray& text);
    // The peer left: its whole texts are taken, a text without its line end is not.
    void OnDisconnected(QLocalSocket* s);
    void Finish(QLocalSocket* s, bool abort);
    // Makes room for a new peer: closes the open peer that has sent nothing for longest.
    bool CloseIdlest();
    // The server closes itself when an accept fails (out of files); it listens again.
    void KeepListening();
    QLocalServer* m_server;
    QString m_path;
    int m_openClients = 0;
    std::deque<QLocalSocket*> m_clients; // open peers, oldest first
    std::unordered_map<QLocalSocket*, Peer> m_peers;
};

// The peer's side: sends one text to a running program; true when it took the text, false when
// it refused it or none listens. A text holding a line end, CR or NUL is never sent: it would
// reach the program as more than one text or cut short.
bool SendIntegrationText(const QString& name, const QString& text, int timeoutMs = 2000);
