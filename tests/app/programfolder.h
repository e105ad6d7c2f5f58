#pragma once
// A scratch program folder: language file, empty databases, its own settings file. No window.
#include <QByteArray>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

class CFoundation;

// Points the program folder, the settings store and the system language folder at scratch
// folders (the shipped language file is copied in), and back to the defaults.
void EnterScratchFolders(const QString& program, const QString& settings);
void LeaveScratchFolders();

// A scratch program folder for a fake that lives through a test.
class CScratchProgram {
public:
    CScratchProgram() { EnterScratchFolders(m_dir.path(), m_settings.path()); }
    ~CScratchProgram() { LeaveScratchFolders(); }
    QString dir() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QTemporaryDir m_settings;
};

// Turns the log setting on and opens today's daily log in the program folder, as the main
// window does at start.
void StartDailyLog(CFoundation& foundation);
// The lines of the daily log in the program folder, in order, without their time stamps.
QStringList DailyLogLines();

class ProgramFolder : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    QString dir() const { return m_dir.path(); }
    // Makes DIZAZ.mdb (or another file name) from the shipped schema.
    void MakeDatabase(const QString& name = "DIZAZ.mdb");
    void WriteLanguageFile(const QByteArray& content);

    QTemporaryDir m_dir;
    QTemporaryDir m_settings;
};

QByteArray ReadFile(const QString& path);
