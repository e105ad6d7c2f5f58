#pragma once
#include "platform/winmsg.h"

#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>

class CMainDlgBase;

// The application object: the message-text table, start-up, the language choice.
class CMainApp {
public:
    static constexpr int kTextCount = 113;

    CMainApp();
    virtual ~CMainApp() = default;

    // Start-up in order; returns the process exit code (0 normally).
    int InitInstance();
    void WriteVersionFile();
    void SetLanguage(int language);

    // The table entry named by its "#:" key (empty for an unknown key). Safe from any thread.
    QString Msg(const QString& key) const;
    void SetMsg(const QString& key, const QString& text);
    // The three root captions of the user trees (0 backup, 1 all calls, 2 users).
    QString RootCaption(int root) const;
    void SetRootCaption(int root, const QString& text);
    static int KeyIndex(const QString& key);
    static const char* const* LookupKeys(); // the 111 look-ups of SetLanguage, in order
    static int LookupCount();

    // The caller text of the command line: the arguments from the first that holds "#:", joined
    // by blanks (other arguments are ignored); empty when there is none.
    static QString CallerTextOf(const QStringList& arguments);
    QString CallerTextOnCommandLine() const;
    // The command line after the program's name; set by tests, else the process's own.
    std::optional<QStringList> m_arguments;

    int m_nTreeRootIndex = 0;
    int m_nOptionTreeIndex = 0;

    // Builds the main dialog; set by the program's main().
    std::function<std::unique_ptr<CMainDlgBase>()> m_pfnCreateMainDlg;
    // Set while the main dialog runs.
    CMainDlgBase* m_pMainWnd = nullptr;

private:
    mutable std::shared_mutex m_textLock;
    std::array<QString, kTextCount> m_texts;
};

extern CMainApp theApp;
// The main dialog while it runs (the framework's main-window accessor).
CMainDlgBase* AfxGetMainWnd();
