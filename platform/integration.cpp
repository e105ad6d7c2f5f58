#include "platform/integration.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>

namespace {
const char* kBufferProperty = "kswBuffer";
}

CIntegrationServer::CIntegrationServer(QObject* parent) : QObject(parent), m_server(new QLocalServer(this)) {
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &CIntegrationServer::OnNewConnection);
}

CIntegrationServer::~CIntegrationServer() { Close(); }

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

bool CIntegrationServer::IsListening() const { return m_server->isListening(); }

void CIntegrationServer::KeepListening() {
    if (m_path.isEmpty() || m_server->isListening()) return;
    QLocalServer::removeServer(m_path);
    if (!m_server->listen(m_path)) QTimer::singleShot(1000, this, [this] { KeepListening(); });
}

QString CIntegrationServer::FullName() const { return m_server->fullServerName(); }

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
        s->setReadBufferSize(kMaxText + 1);
        auto* idle = new QTimer(s);
        idle->setSingleShot(true);
        connect(idle, &QTimer::timeout, this, [this, s] { Finish(s, false); });
        idle->start(m_idleTimeoutMs);
        connect(s, &QLocalSocket::readyRead, this, [this, s] { OnReadyRead(s); });
        connect(s, &QLocalSocket::disconnected, this, [this, s] { Finish(s); });
        OnReadyRead(s);
    }
}

bool CIntegrationServer::CloseIdlest() {
    for (QLocalSocket* s : m_clients) {
        if (s->property(kBufferProperty).toByteArray().isEmpty() && s->bytesAvailable() == 0) {
            Finish(s, false);
            return true;
        }
    }
    return false;
}

void CIntegrationServer::OnReadyRead(QLocalSocket* s) {
    QByteArray buf = s->property(kBufferProperty).toByteArray();
    buf += s->read(kMaxText + 1 - buf.size());
    s->setProperty(kBufferProperty, buf);
    const qsizetype end = [&] {
        for (qsizetype i = 0; i < buf.size(); ++i)
            if (buf[i] == '\0' || buf[i] == '\n' || buf[i] == '\r') return i;
        return qsizetype(-1);
    }();
    if (end >= 0 || buf.size() > kMaxText) Finish(s);
}

void CIntegrationServer::Finish(QLocalSocket* s, bool deliver) {
    if (s->property("kswDone").toBool()) return;
    s->setProperty("kswDone", true);
    --m_openClients;
    std::erase(m_clients, s);
    // A closed peer frees a file: the server may listen again.
    QTimer::singleShot(0, this, [this] { KeepListening(); });
    QByteArray buf = s->property(kBufferProperty).toByteArray();
    buf += s->readAll().left(kMaxText + 1);
    s->disconnect(this);
    qsizetype end = -1;
    for (qsizetype i = 0; i < buf.size(); ++i)
        if (buf[i] == '\0' || buf[i] == '\n' || buf[i] == '\r') {
            end = i;
            break;
        }
    if (end >= 0) buf.truncate(end);
    // Nothing, or more than any caller text, is refused.
    const bool taken = deliver && !buf.isEmpty() && buf.size() <= kMaxText && m_pfnOnText &&
                       m_pfnOnText(QString::fromUtf8(buf));
    if (!deliver || s->state() != QLocalSocket::ConnectedState) {
        s->abort();
        s->deleteLater();
        return;
    }
    // The peer learns what became of its text; the answer is sent before the close.
    s->write(taken ? kAnswerTaken : kAnswerRefused);
    connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
    s->disconnectFromServer();
    if (s->state() == QLocalSocket::UnconnectedState) s->deleteLater();
}

bool SendIntegrationText(const QString& name, const QString& text, int timeoutMs) {
    QLocalSocket s;
    s.connectToServer(CIntegrationServer::SocketPath(name));
    if (!s.waitForConnected(timeoutMs)) return false;
    s.write(text.toUtf8() + '\n');
    if (!s.waitForBytesWritten(timeoutMs)) return false;
    QByteArray answer;
    while (!answer.contains('\n') && s.waitForReadyRead(timeoutMs))
        answer += s.readAll();
    answer += s.readAll();
    s.abort();
    return answer.startsWith(CIntegrationServer::kAnswerTaken);
}
