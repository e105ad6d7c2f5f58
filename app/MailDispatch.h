#pragma once
// Hands a mail to the desktop's mail program: "xdg-email [--attach FILE] URI" as an argument list.
// When the program cannot be started or fails, the mailto: link is opened instead and the
// attachment's path goes to the clipboard, so the user can attach it by hand.
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>

class CMailDispatch : public QObject {
    Q_OBJECT
public:
    explicit CMailDispatch(QObject* parent = nullptr);

    // Returns at once; Finished reports the outcome.
    void Send(const QString& to, const QString& subject, const QString& body, const QString& attachment);
    // True when the mail program can be found.
    bool RouteExists() const;

    // The mail program (a name looked up on PATH, or a path).
    QString m_strProgram = QStringLiteral("xdg-email");
    // Opens the fallback link; QDesktopServices::openUrl unless replaced.
    std::function<bool(const QUrl&)> m_fnOpenUrl;

signals:
    // handedOver: the mail program took the mail; otherwise the fallback ran and linkOpened
    // tells whether the desktop opened the link.
    void Finished(bool handedOver, bool linkOpened);

private:
    // Opens the link and puts the attachment's path on the clipboard; true when the link opened.
    bool Fallback(const QUrl& url, const QString& attachment);
};
