#pragma once
// Path: the recording and the backup folders, each with the folder picker.
#include "mainwnd/Panes.h"
#include "options/OptionPage.h"

#include <functional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;

// The program's one folder picker: 1 with the chosen folder's path, 0 when cancelled or when the
// choice is no absolute path of an existing folder (a link to a folder is refused too).
int BrowseForFolder(QWidget* owner, const QString& initialFolder, QString* result);
// Where the picker's answer comes from (tests give their own; the default is the folder dialog).
using FolderChooser = std::function<QString(QWidget* owner, const QString& start)>;
void SetFolderChooser(FolderChooser chooser);
// Whether a picked path is accepted.
bool IsAcceptableFolder(const QString& path);

class COptionPathPage : public COptionPage {
    Q_OBJECT
public:
    enum { IDD = 191 };
    COptionPathPage(CFoundation& foundation, CUserNotice& notice, QWidget* parent);
    void LoadSettings();
    // On the options dialog's OK: both settings, then the folders. A refused (too long) folder is
    // logged and the old one stays in effect.
    bool SaveFolders();
    // Before anything is saved: a backup folder whose Wave folder would be the recording folder
    // is refused with a message (a backup would remove the recordings it handles).
    bool CheckFolders();
    // After SaveFolders: for each folder that changed while calls name files in its old place
    // (counted by `files`), asks whether those files move along; the changes to move. A "no"
    // leaves the files where they are, as the question says.
    std::vector<CFolderChange> AskMoveAlong(const QString& oldWave, const QString& oldBackup,
                                            CBackupBase* files);
    void OnBrowse(bool wave);

    QLineEdit* m_edtWave;
    QLineEdit* m_edtBackup;
    QPushButton* m_btnWave;
    QPushButton* m_btnBackup;

protected:
    void SetLanguage(CLangFile& lang) override;

private:
    QLabel *m_stcWave, *m_stcBackup;
};
