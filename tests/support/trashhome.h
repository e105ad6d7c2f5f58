#pragma once
// A home and a desktop trash of the test's own: HOME and XDG_DATA_HOME point into a temporary
// folder while the object lives, so a file moved to the trash lands in Trashed().
#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtGlobal>

class TrashHome {
public:
    TrashHome() : m_home(qgetenv("HOME")), m_data(qgetenv("XDG_DATA_HOME")) {
        QDir().mkpath(m_dir.path() + "/data");
        qputenv("HOME", m_dir.path().toUtf8());
        qputenv("XDG_DATA_HOME", (m_dir.path() + "/data").toUtf8());
    }
    ~TrashHome() {
        Restore("HOME", m_home);
        Restore("XDG_DATA_HOME", m_data);
    }
    bool IsValid() const { return m_dir.isValid(); }
    bool Trashed(const QString& name) const {
        return QFileInfo(m_dir.path() + "/data/Trash/files/" + name).isFile();
    }

private:
    static void Restore(const char* name, const QByteArray& value) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    QTemporaryDir m_dir;
    QByteArray m_home, m_data;
};
