#pragma once
// Hands a mail to the desktop's mail program: "xdg-email [--attach FILE] URI" as an argument list.
// When the program cannot be started or fails, the mailto: link is opened instead ("xdg-open URI",
// judged by its exit code) and the attachment's path goes to the clipboard, so the user can
// attach it by hand.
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

    // The mail program and the link opener (names looked up on PATH, or paths).
    QString m_strProgram = QStringLiteral("xdg-email");
    QString m_strLinkProgram = QStringLiteral("xdg-open");
    // Opens the fallback link in place of the link opener and tells whether it opened (tests).
    std::function<bool(const QUrl&)> m_fnOpenUrl;

signals:
    // handedOver: the mail program took the mail; otherwise the fallback ran, linkOpened tells
    // whether the link opened, and onClipboard is what was put on the clipboard (the
    // attachment's path, or nothing).
    void Finished(bool handedOver, bool linkOpened, const QString& onClipboard);

private:
    // Puts the attachment's path on the clipboard and opens the link; reports when it is known
    // whether the link opened.
    void Fallback(const QUrl& url, const QString& attachment);
    // Runs program with args; done(true) on exit code 0, done(false) on another end, and
    // notStarted() when the program cannot be started.
    void Run(const QString& program, const QStringList& args, std::function<void(bool)> done,
             std::function<void()> notStarted);
};
