/*
 * Passes a mail to an external program without waiting for it, and falls back to opening the
 * mailto: link. Send builds the link and gives Run two callbacks: success emits Finished, while a
 * failed end or a failed start goes on to Fallback. Fallback uses Run a second time for the link
 * opener, unless m_fnOpenUrl is set, and ends in Finished as well.
 */
#include "app/MailDispatch.h"
#include "app/MailTo.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>

CMailDispatch::CMailDispatch(QObject* parent) : QObject(parent) {}

bool CMailDispatch::RouteExists() const {
    // findExecutable searches PATH for a bare name; the second test accepts a path with a slash, a
    // relative one being taken from the current directory.
    return !QStandardPaths::findExecutable(m_strProgram).isEmpty() ||
           (m_strProgram.contains('/') && QFileInfo(m_strProgram).isExecutable());
}

void CMailDispatch::Run(const QString& program, const QStringList& args, std::function<void(bool)> done,
                        std::function<void()> notStarted) {
    // The process is a child of this object, so destroying the dispatcher kills a program that is
    // still running.
    auto* process = new QProcess(this);
    process->setProgram(program);
    process->setArguments(args);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // Exactly one of the two signals ends a run that started; a failed start gives only errorOccurred.
    connect(process, &QProcess::finished, this, [process, done](int code, QProcess::ExitStatus status) {
        process->deleteLater();
        // A crashed program counts as failed whatever its exit code says.
        done(status == QProcess::NormalExit && code == 0);
    });
    connect(process, &QProcess::errorOccurred, this, [process, notStarted](QProcess::ProcessError error) {
        // A crash raises errorOccurred too, and finished follows it; acting on it here would
        // report one run twice.
        if (error != QProcess::FailedToStart) return;
        process->deleteLater();
        notStarted();
    });
    process->start();
}

void CMailDispatch::Send(const QString& to, const QString& subject, const QString& body,
                         const QString& attachment) {
    const QUrl url = BuildMailtoUrl(to, subject, body);
    QStringList args;
    if (!attachment.isEmpty()) args << QStringLiteral("--attach") << attachment;
    args << QString::fromLatin1(url.toEncoded());
    Run(
        m_strProgram, args,
        [this, url, attachment](bool ok) {
            if (ok)
                emit Finished(true, false, QString());
            else
                Fallback(url, attachment);
        },
        [this, url, attachment] { Fallback(url, attachment); });
}

void CMailDispatch::Fallback(const QUrl& url, const QString& attachment) {
    if (!attachment.isEmpty())
        if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(attachment);
    auto report = [this, attachment](bool opened) { emit Finished(false, opened, attachment); };
    if (m_fnOpenUrl) {
        report(m_fnOpenUrl(url));
        return;
    }
    // The opener's exit code says whether a program took the link; the desktop's own call
    // reports only that the opener started, so it serves only where there is no opener.
    Run(m_strLinkProgram, {QString::fromLatin1(url.toEncoded())}, report,
        [report, url] { report(QDesktopServices::openUrl(url)); });
}
