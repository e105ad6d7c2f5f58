#include "app/MailDispatch.h"
#include "app/MailTo.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>

CMailDispatch::CMailDispatch(QObject* parent)
    : QObject(parent), m_fnOpenUrl([](const QUrl& url) { return QDesktopServices::openUrl(url); }) {}

bool CMailDispatch::RouteExists() const {
    return !QStandardPaths::findExecutable(m_strProgram).isEmpty() ||
           (m_strProgram.contains('/') && QFileInfo(m_strProgram).isExecutable());
}

void CMailDispatch::Send(const QString& to, const QString& subject, const QString& body,
                         const QString& attachment) {
    const QUrl url = BuildMailtoUrl(to, subject, body);
    QStringList args;
    if (!attachment.isEmpty()) args << QStringLiteral("--attach") << attachment;
    args << QString::fromLatin1(url.toEncoded());

    auto* process = new QProcess(this);
    process->setProgram(m_strProgram);
    process->setArguments(args);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // Exactly one of the two signals ends a run that started; a failed start gives only errorOccurred.
    connect(process, &QProcess::finished, this,
            [this, process, url, attachment](int code, QProcess::ExitStatus status) {
                process->deleteLater();
                const bool ok = status == QProcess::NormalExit && code == 0;
                const bool opened = !ok && Fallback(url, attachment);
                emit Finished(ok, opened);
            });
    connect(process, &QProcess::errorOccurred, this,
            [this, process, url, attachment](QProcess::ProcessError error) {
                if (error != QProcess::FailedToStart) return;
                process->deleteLater();
                const bool opened = Fallback(url, attachment);
                emit Finished(false, opened);
            });
    process->start();
}

bool CMailDispatch::Fallback(const QUrl& url, const QString& attachment) {
    if (!attachment.isEmpty())
        if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(attachment);
    return m_fnOpenUrl && m_fnOpenUrl(url);
}
