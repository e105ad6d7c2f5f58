#include "platform/integration.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>
#include <utility>

CIntegrationServer::CIntegrationServer(QObject* parent) : QObject(parent), m_server(new QLocalServer(this)) {
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &CIntegrationServer::OnNewConnection);
}

CIntegrationServer::~CIntegrationServer() {
    Close();
}

QString CIntegrationServer::SocketPath(const QString& name) {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QDir::tempPath();
    return dir + "/" + name + ".integration";
}

bool CIntegrationServer::Listen(const QString& name) {
    const QString path = SocketPath(name);
    // Another copy answering there keeps its socket; one left by a copy that died is replaced.
    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(200)) {
        probe.abort();
        return false;
    }
    QLocalServer::removeServer(path);
    if (!m_server->listen(path)) return false;
    m_path = path;
    // Nothing tells that an accept failed and closed the server; look now and then.
    auto* watch = new QTimer(this);
    connect(watch, &QTimer::timeout, this, [this] { KeepListening(); });
    watch->start(2000);
    return true;
}

void CIntegrationServer::Close() {
    m_path.clear();
    if (m_server->isListening()) m_server->close();
}

bool CIntegrationServer::IsListening() const {
    return m_server->isListening();
}

void CIntegrationServer::KeepListening() {
    if (m_path.isEmpty() || m_server->isListening()) return;
    QLocalServer::removeServer(m_path);
    if (!m_server->listen(m_path)) QTimer::singleShot(1000, this, [this] { KeepListening(); });
}

QString CIntegrationServer::FullName() const {
    return m_server->fullServerName();
}

void CIntegrationServer::OnNewConnection() {
    while (QLocalSocket* s = m_server->nextPendingConnection()) {
        // A peer waiting to hand in a text goes before one that has said nothing for longest.
        if (m_openClients >= m_maxClients && !CloseIdlest()) {
            s->write(kAnswerRefused);
            s->disconnectFromServer();
            connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
            if (s->state() == QLocalSocket::UnconnectedState) s->deleteLater();
            continue;
        }
        ++m_openClients;
        m_clients.push_back(s);
        m_peers[s];
        // What one read may hold: a few texts; a peer that writes more waits for its answers.
        s->setReadBufferSize(4 * (kMaxText + 2));
        auto* idle = new QTimer(s);
        idle->setSingleShot(true);
        connect(idle, &QTimer::timeout, this, [this, s] { Finish(s, true); });
        idle->start(m_idleTimeoutMs);
        connect(s, &QLocalSocket::readyRead, this, [this, s] { OnReadyRead(s); });
        connect(s, &QLocalSocket::disconnected, this, [this, s] { OnDisconnected(s); });
        OnReadyRead(s);
    }
}

bool CIntegrationServer::CloseIdlest() {
    for (QLocalSocket* s : m_clients) {
        const Peer& peer = m_peers[s];
        if (peer.buf.isEmpty() && !peer.skipping && s->bytesAvailable() == 0) {
            Finish(s, true);
            return true;
        }
    }
    return false;
}

bool CIntegrationServer::Take(const QByteArray& text) {
    // Nothing, more than any caller text, or a text with a NUL or CR inside is refused whole.
    if (text.isEmpty() || text.size() > kMaxText || text.contains('\0') || text.contains('\r')) return false;
    return m_pfnOnText && m_pfnOnText(QString::fromUtf8(text));
}

bool CIntegrationServer::TakeTexts(QLocalSocket* s, Peer& peer, bool answer) {
    bool answered = false;
    for (qsizetype end; (end = peer.buf.indexOf('\n')) >= 0;) {
        QByteArray text = peer.buf.left(end);
        peer.buf.remove(0, end + 1);
        if (std::exchange(peer.skipping, false)) continue;
        if (text.endsWith('\r')) text.chop(1);
        const bool taken = Take(text);
        if (answer) s->write(taken ? kAnswerTaken : kAnswerRefused);
        answered = true;
    }
    // A text longer than any caller text is refused at once; its rest up to its line end is dropped.
    if (!peer.skipping && peer.buf.size() > kMaxText + 1) {
        if (answer) s->write(kAnswerRefused);
        answered = true;
        peer.skipping = true;
    }
    if (peer.skipping) peer.buf.clear();
    return answered;
}

void CIntegrationServer::OnReadyRead(QLocalSocket* s) {
    auto it = m_peers.find(s);
    if (it == m_peers.end()) return;
    Peer& peer = it->second;
    peer.buf += s->readAll();
    const bool answered = TakeTexts(s, peer, true);
    // Every text answered and none half sent: the peer has what it came for.
    if (answered && peer.buf.isEmpty() && !peer.skipping) Finish(s, false);
}

void CIntegrationServer::OnDisconnected(QLocalSocket* s) {
    auto it = m_peers.find(s);
    if (it == m_peers.end()) return;
    it->second.buf += s->readAll();
    // Whole texts a peer wrote before it left are taken; what has no line end is cut short.
    TakeTexts(s, it->second, false);
    Finish(s, true);
}

void CIntegrationServer::Finish(QLocalSocket* s, bool abort) {
    if (m_peers.erase(s) == 0) return;
    --m_openClients;
    std::erase(m_clients, s);
    // A closed peer frees a file: the server may listen again.
    QTimer::singleShot(0, this, [this] { KeepListening(); });
    s->disconnect(this);
    if (abort || s->state() != QLocalSocket::ConnectedState) {
        s->abort();
        s->deleteLater();
        return;
    }
    // The answers written go out before the close.
    connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
    s->disconnectFromServer();
    if (s->state() == QLocalSocket::UnconnectedState) s->deleteLater();
}

bool SendIntegrationText(const QString& name, const QString& text, int timeoutMs) {
    const QByteArray bytes = text.toUtf8();
    if (bytes.contains('\n') || bytes.contains('\r') || bytes.contains('\0')) return false;
    QLocalSocket s;
    s.connectToServer(CIntegrationServer::SocketPath(name));
    if (!s.waitForConnected(timeoutMs)) return false;
    s.write(bytes + '\n');
    if (!s.waitForBytesWritten(timeoutMs)) return false;
    QByteArray answer;
    while (!answer.contains('\n') && s.waitForReadyRead(timeoutMs))
        answer += s.readAll();
    answer += s.readAll();
    s.abort();
    return answer.startsWith(CIntegrationServer::kAnswerTaken);
}
