#pragma once
// A main window in a scratch program folder, with its message boxes recorded instead of shown.
#include "mainwnd/MainDlg.h"
#include "platform/msgbox.h"
#include "tests/app/appfixture.h"
#include "tests/support/testutil.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSlider>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <memory>

class CTestDlg : public CMainDlg {
public:
    BOOL ShowMessage(int type, const QString& caption, const QString& text) override {
        boxes.push_back({type, caption, text});
        // A real box runs the event loop while it is open.
        ++openBoxes;
        maxOpenBoxes = std::max(maxOpenBoxes, openBoxes);
        if (whileOpen) whileOpen();
        --openBoxes;
        if (answers.empty()) return TRUE;
        const BOOL a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
    BOOL AskExitPassword() override {
        ++passwordAsked;
        return passwordAnswer;
    }
    // The control-poll thread runs only where a test asks for it.
    void StartControlPollThread() override {
        if (realPoll) CMainDlg::StartControlPollThread();
    }
    static inline bool realPoll = false;
    std::vector<ShownBox> boxes;
    std::vector<BOOL> answers;
    std::function<void()> whileOpen;
    int openBoxes = 0;
    int maxOpenBoxes = 0;
    int passwordAsked = 0;
    BOOL passwordAnswer = TRUE;
};

class MainWindowTest : public ProgramFolder {
protected:
    void SetUp() override;
    void TearDown() override;
    // Builds, prepares and shows the main window.
    CTestDlg* Open();
    // Writes a setting under SOFTWARE\KSW before the window opens.
    void SetSetting(const QString& name, int value);
    void SetSetting(const QString& name, const QString& value);
    int Setting(const QString& name, int def);
    QString Setting(const QString& name, const QString& def);
    // Resizes the window so that its client area (below the menu) has this size.
    void SetClientSize(int cx, int cy);
    // Switches the window to English (1) or the local language (2).
    void UseLanguage(int language);
    // A window's title and one of its captions in one language.
    struct ShownWords {
        QString title, caption;
    };
    // Screenshots of the widget in the local language and in English: <name>_de and <name>_en;
    // each shows its title and caption, and no caption is empty.
    void ScreenshotsInBothLanguages(QWidget* w, const QString& name, const ShownWords& english,
                                    const ShownWords& german);
    // The same for a window made anew in each language by `open` (the caller keeps it).
    void ScreenshotsInBothLanguages(const std::function<QWidget*()>& open, const QString& name,
                                    const ShownWords& english, const ShownWords& german);

    std::unique_ptr<CTestDlg> dlg;
    // The program's plain boxes ("caption|text"), answered OK at once.
    std::vector<QString> systemBoxes;

private:
    MessageBoxHandler m_previousBoxHandler;
};
