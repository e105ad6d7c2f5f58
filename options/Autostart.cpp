/*
 * Registers the program for the start of the desktop session by writing one file, and undoes that
 * by deleting it. WriteAutostartEntry takes a command such as the list from AutostartCommand,
 * passes each argument through QuoteExecArgument and joins them with spaces into the Exec line.
 * Writing and removing both ask AutostartFilePath, so they act on the same file as long as
 * XDG_CONFIG_HOME and the home folder stay the same.
 */
#include "options/Autostart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>

QString AutostartFilePath() {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || !QDir::isAbsolutePath(config)) config = QDir::homePath() + "/.config";
    return config + "/autostart/ZQKSW.desktop";
}

// Works in two layers: the argument a$b is first quoted to "a\$b", then the backslash is doubled
// for the value, giving "a\\$b". An empty argument becomes a pair of quotes, so it is not lost in
// the joined line.
QString QuoteExecArgument(const QString& arg) {
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool quote = arg.isEmpty();
    for (QChar c : arg)
        quote = quote || reserved.contains(c);
    QString out;
    if (quote) {
        out += '"';
        for (QChar c : arg) {
            if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
            out += c;
        }
        out += '"';
    } else {
        out = arg;
    }
    out.replace('%', "%%");
    // The string escapes of a desktop entry value come on top of the quoting.
    QString value;
    for (QChar c : out) {
        if (c == '\\')
            value += "\\\\";
        else if (c == '\n')
            value += "\\n";
        else if (c == '\t')
            value += "\\t";
        else if (c == '\r')
            value += "\\r";
        else
            value += c;
    }
    return value;
}

QStringList AutostartCommand() {
    const QString program = QCoreApplication::applicationFilePath();
    const QString folder = qEnvironmentVariable("KSW_PROGRAM_DIR");
    if (folder.isEmpty()) return {program};
    return {QStringLiteral("env"), QStringLiteral("KSW_PROGRAM_DIR=") + folder, program};
}

bool WriteAutostartEntry(const QStringList& command, QString* error) {
    const QString path = AutostartFilePath();
    auto fail = [&](const QString& why) {
        if (error) *error = why;
        return false;
    };
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return fail("cannot create " + QFileInfo(path).absolutePath());
    QStringList exec;
    for (const QString& arg : command)
        exec << QuoteExecArgument(arg);
    // Nothing touches an existing entry until commit renames the temporary file over it. commit
    // also fails when an earlier write did, so the result of write needs no check of its own.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return fail(f.errorString());
    const QString entry = QStringLiteral("[Desktop Entry]\n"
                                         "Type=Application\n"
                                         "Name=ZQKSW\n"
                                         "Comment=\n"
                                         "Exec=%1\n"
                                         "Terminal=false\n"
                                         "X-GNOME-Autostart-enabled=true\n")
                              .arg(exec.join(' '));
    f.write(entry.toUtf8());
    if (!f.commit()) return fail(f.errorString());
    return true;
}

bool RemoveAutostartEntry(QString* error) {
    QFile f(AutostartFilePath());
    if (!f.exists() || f.remove()) return true;
    if (error) *error = f.errorString();
    return false;
}
