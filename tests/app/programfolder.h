#pragma once
// A scratch program folder: language file, empty databases, its own settings file. No window.
#include <QByteArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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
