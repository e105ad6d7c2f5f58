#pragma once
// Stand-ins for the programs the mail and print commands start.
// A fake xdg-email first on PATH: it logs its arguments (each ended by a NUL byte, one run
// ended by an empty argument) and ends with the exit code in FAKE_MAIL_RC. Beside it a fake
// xdg-open does the same with its own log and FAKE_OPEN_RC (3, "no method", unless set).
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class FakeMailProgram {
public:
    FakeMailProgram() {
        m_oldPath = qgetenv("PATH");
        WriteScript("xdg-email", "FAKE_MAIL_LOG", "FAKE_MAIL_RC", 0);
        WriteScript("xdg-open", "FAKE_OPEN_LOG", "FAKE_OPEN_RC", 3);
        qputenv("PATH", m_dir.path().toUtf8() + ":" + m_oldPath);
        qputenv("FAKE_MAIL_LOG", Log().toUtf8());
        qputenv("FAKE_OPEN_LOG", OpenLog().toUtf8());
        SetExitCode(0);
        SetOpenExitCode(3);
    }
    ~FakeMailProgram() {
        qputenv("PATH", m_oldPath);
        for (const char* name : {"FAKE_MAIL_LOG", "FAKE_MAIL_RC", "FAKE_OPEN_LOG", "FAKE_OPEN_RC"})
            qunsetenv(name);
    }
    void SetExitCode(int code) { qputenv("FAKE_MAIL_RC", QByteArray::number(code)); }
    void SetOpenExitCode(int code) { qputenv("FAKE_OPEN_RC", QByteArray::number(code)); }
    QString Log() const { return m_dir.path() + "/log"; }
    QString OpenLog() const { return m_dir.path() + "/open-log"; }
    // The arguments of each run of xdg-email (or of xdg-open), in order.
    QList<QStringList> Runs() const { return RunsIn(Log()); }
    QList<QStringList> OpenRuns() const { return RunsIn(OpenLog()); }

private:
    void WriteScript(const char* name, const char* logVar, const char* rcVar, int rc) {
        QFile f(m_dir.path() + "/" + name);
        f.open(QIODevice::WriteOnly);
        f.write(QString("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$%1\"; done\n"
                        "printf '\\0' >> \"$%1\"\nexit ${%2:-%3}\n")
                    .arg(logVar, rcVar)
                    .arg(rc)
                    .toUtf8());
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    static QList<QStringList> RunsIn(const QString& log) {
        QFile f(log);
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
