#pragma once
// A scratch program folder: language file, empty databases, its own settings file.
#include "app/MainDlgBase.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

struct ShownBox {
    int type;
    QString caption;
    QString text;
};

// The services with a recording message box: each box answers with the next queued answer
// (TRUE when none is queued).
class CTestMainDlg : public CMainDlgBase {
public:
    BOOL ShowMessage(int type, const QString& caption, const QString& text) override {
        boxes.push_back({type, caption, text});
        if (answers.empty()) return TRUE;
        const BOOL a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
    std::vector<ShownBox> boxes;
    std::vector<BOOL> answers;
};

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
