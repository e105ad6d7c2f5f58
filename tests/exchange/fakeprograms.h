#pragma once
// Stand-ins for the programs the mail and print commands start.
// A fake xdg-email first on PATH: it logs its arguments (each ended by a NUL byte, one run
// ended by an empty argument) and ends with the exit code in FAKE_MAIL_RC.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class FakeMailProgram {
public:
    FakeMailProgram() {
        m_oldPath = qgetenv("PATH");
        const QString script = m_dir.path() + "/xdg-email";
        QFile f(script);
        f.open(QIODevice::WriteOnly);
        f.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$FAKE_MAIL_LOG\"; done\n"
                "printf '\\0' >> \"$FAKE_MAIL_LOG\"\nexit ${FAKE_MAIL_RC:-0}\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", m_dir.path().toUtf8() + ":" + m_oldPath);
        qputenv("FAKE_MAIL_LOG", Log().toUtf8());
        SetExitCode(0);
    }
    ~FakeMailProgram() {
        qputenv("PATH", m_oldPath);
        qunsetenv("FAKE_MAIL_LOG");
        qunsetenv("FAKE_MAIL_RC");
    }
    void SetExitCode(int code) { qputenv("FAKE_MAIL_RC", QByteArray::number(code)); }
    QString Log() const { return m_dir.path() + "/log"; }
    // The arguments of each run, in order.
    QList<QStringList> Runs() const {
        QFile f(Log());
        QList<QStringList> runs;
        if (!f.open(QIODevice::ReadOnly)) return runs;
        QStringList current;
        for (const QByteArray& arg : f.readAll().split('\0')) {
            if (arg.isEmpty()) {
                if (!current.isEmpty()) runs << current;
                current.clear();
            } else {
                current << QString::fromUtf8(arg);
            }
        }
        return runs;
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_oldPath;
};

// A stand-in print program in the program folder: each start appends its argument and, with
// withFolder, its working folder to printed.txt there.
inline void WriteFakePrintProgram(const QString& folder, bool withFolder = false) {
    QFile f(folder + "/KSWPrint");
    f.open(QIODevice::WriteOnly);
    f.write(withFolder ? "#!/bin/sh\nprintf '%s\\n%s\\n' \"$1\" \"$PWD\" >> \"$PWD/printed.txt\"\n"
                       : "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$PWD/printed.txt\"\n");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
