/*
 * Edits the recording folder and the backup folder and offers to move existing files along when
 * they change. LoadSettings fills the two edits, and browsing changes an edit only. On OK the
 * dialog calls CheckFolders, SaveFolders and AskMoveAlong in that order: the first may refuse, the
 * second stores the folders, the third pairs the earlier folders with the stored ones and asks the
 * user. The folder picker can be replaced through SetFolderChooser; with none set, Qt's directory
 * dialog is used.
 */
#include "options/OptionPathPage.h"

#include "app/Common.h"
#include "app/Foundation.h"
#include "app/LangFile.h"
#include "app/MainApp.h"
#include "app/Settings.h"
#include "controls/WidgetText.h"
#include "options/OptionsCommon.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {
// A static inside the function is built on first use, so SetFolderChooser works even when called
// during static initialisation.
FolderChooser& Chooser() {
    static FolderChooser chooser;
    return chooser;
}
} // namespace

void SetFolderChooser(FolderChooser chooser) {
    Chooser() = std::move(chooser);
}

// Relative paths, plain files and symbolic links are refused. Links need their own test, because
// exists and isDir follow a link to its target.
bool IsAcceptableFolder(const QString& path) {
    const QFileInfo fi(path);
    return !path.isEmpty() && QDir::isAbsolutePath(path) && fi.exists() && fi.isDir() && !fi.isSymLink();
}

// The result is cleared first and filled only on success, so a caller that gets 0 finds it empty.
// Cancelling yields an empty path, which IsAcceptableFolder refuses like an unsuitable one.
int BrowseForFolder(QWidget* owner, const QString& initialFolder, QString* result) {
    if (!result) return 0;
    result->clear();
    const QString start = initialFolder.isEmpty() ? QDir::currentPath() : initialFolder.left(518);
    // DontResolveSymlinks makes a picked link come back as the link itself, so it is refused and
    // not silently replaced by its target.
    const QString chosen =
        Chooser()
            ? Chooser()(owner, start)
            : QFileDialog::getExistingDirectory(owner, QString(), start,
                                                QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    if (!IsAcceptableFolder(chosen)) return 0;
    *result = QDir::cleanPath(chosen);
    return 1;
}

COptionPathPage::COptionPathPage(CFoundation& foundation, CUserNotice& notice, QWidget* parent)
    : COptionPage(foundation, notice, parent) {
    setObjectName("OptionPathPage");
    m_stcWave = new QLabel("Recording folder", this);
    m_stcWave->setGeometry(10, 8, 250, 16);
    m_edtWave = new QLineEdit(this);
    m_edtWave->setGeometry(10, 25, 300, 22);
    m_btnWave = new QPushButton("....", this);
    m_btnWave->setGeometry(312, 25, 32, 22);
    m_stcBackup = new QLabel("Backup folder", this);
    m_stcBackup->setGeometry(10, 58, 250, 16);
    m_edtBackup = new QLineEdit(this);
    m_edtBackup->setGeometry(10, 75, 300, 22);
    m_btnBackup = new QPushButton("....", this);
    m_btnBackup->setGeometry(312, 75, 32, 22);
    for (QPushButton* b : {m_btnWave, m_btnBackup})
        b->setAutoDefault(false);
    connect(m_btnWave, &QPushButton::clicked, this, [this] { OnBrowse(true); });
    connect(m_btnBackup, &QPushButton::clicked, this, [this] { OnBrowse(false); });
}

void COptionPathPage::SetLanguage(CLangFile& lang) {
    m_stcWave->setText(lang.GetText("#:option_path_wave"));
    m_stcBackup->setText(lang.GetText("#:option_path_backup"));
}

// If the settings cannot be opened, the edits keep what they hold, and CheckFolders lets empty
// ones pass.
void COptionPathPage::LoadSettings() {
    CRegistry reg;
    if (!OpenSettingsKey(reg)) return;
    SetWidgetText(m_edtWave, reg.ReadString(Setting::WaveDir, DefaultWaveDir()));
    SetWidgetText(m_edtBackup, reg.ReadString(Setting::BackupDir, DefaultBackupDir()));
    m_edtWave->setEnabled(true);
    m_edtBackup->setEnabled(true);
}

void COptionPathPage::OnBrowse(bool wave) {
    // The picker starts at the stored folder, not at the edit's text.
    const QString start = wave ? m_Foundation.GetWaveDir() : m_Foundation.GetBackupDir();
    QString chosen;
    if (!BrowseForFolder(this, start, &chosen)) return;
    QLineEdit* edit = wave ? m_edtWave : m_edtBackup;
    SetWidgetText(edit, chosen);
    edit->setEnabled(true);
}

// The backup folder has a "Wave" subfolder, created by SaveFolders, and recordings must not go
// straight into it. With the backup in /data/b, the recording folder /data/b/Wave is refused and
// /data/w is accepted.
bool COptionPathPage::CheckFolders() {
    const QString wave = m_edtWave->text(), backup = m_edtBackup->text();
    if (wave.isEmpty() || backup.isEmpty() || !IsSameFolder(backup + "/Wave", wave)) return true;
    CLangFile lang(m_Foundation.LanguageNumber());
    ShowCaution(m_Notice, lang.GetText("#:option_path_backup_is_wave"));
    m_edtBackup->setFocus();
    m_edtBackup->selectAll();
    return false;
}

// Each folder is stored on its own, so a refused name does not hold back the other one. Returns
// false, with nothing written, when the settings cannot be opened.
bool COptionPathPage::SaveFolders() {
    CRegistry reg;
    if (!OpenSettingsKey(reg)) return false;
    const struct {
        const char* name;
        QLineEdit* edit;
        const char* label;
        QString fallback;
    } folders[] = {{Setting::WaveDir, m_edtWave, "#:option_path_wave", DefaultWaveDir()},
                   {Setting::BackupDir, m_edtBackup, "#:option_path_backup", DefaultBackupDir()}};
    CLangFile lang(m_Foundation.LanguageNumber());
    for (const auto& f : folders) {
        if (reg.WriteString(f.name, f.edit->text())) continue;
        // The logged size counts UTF-8 bytes, not characters: 130 letters of two bytes each make
        // 260.
        m_Foundation.LogIfEnabled(
            QString("KSW : %1 not changed: the folder name is longer than 254 bytes (%2)")
                .arg(QString::fromLatin1(f.name), QString::number(f.edit->text().toUtf8().size())));
        // The folder in use stays; the user learns why the choice did not take.
        m_Notice.ShowMessage(2, theApp.Msg("#:CAUTION"),
                             lang.GetText("#:PATHTOOLONGMESSAGE").arg(lang.GetText(f.label)));
        SetWidgetText(f.edit, reg.ReadString(f.name, f.fallback));
    }
    // The folders are read back from the settings and not from the edits, so the directories are
    // created for what is stored, even after a refused write.
    const QString wave = reg.ReadString(Setting::WaveDir, DefaultWaveDir());
    const QString backup = reg.ReadString(Setting::BackupDir, DefaultBackupDir());
    m_Foundation.m_Common.CreateDirectories(wave);
    m_Foundation.m_Common.CreateDirectories(backup);
    m_Foundation.m_Common.CreateDirectories(backup + "/Wave");
    return true;
}

// Returns just the changes the user agreed to and moves nothing itself. A null files pointer gives
// an empty list without a question, and so does a change with nothing to move.
std::vector<CFolderChange> COptionPathPage::AskMoveAlong(const QString& oldWave, const QString& oldBackup,
                                                         CBackupBase* files) {
    std::vector<CFolderChange> moves;
    if (!files) return moves;
    CLangFile lang(m_Foundation.LanguageNumber());
    const CFolderChange changes[] = {{false, oldWave, m_Foundation.GetWaveDir()},
                                     {true, oldBackup, m_Foundation.GetBackupDir()}};
    for (const CFolderChange& c : changes) {
        int databases = 0, recordings = 0;
        files->CountFilesToMove(c, &databases, &recordings);
        if (databases == 0 && recordings == 0) continue;
        const QString from = QDir::toNativeSeparators(c.from), to = QDir::toNativeSeparators(c.to);
        // Where several values go into one arg call, Qt replaces the places in a single pass, so a
        // folder named "a%2" is not mistaken for a place to fill in. Only the backup question
        // names the number of databases.
        const QString question =
            c.backup ? lang.GetText("#:option_path_move_backup")
                               .arg(from, QString::number(databases), QString::number(recordings), to) +
                           "\n" + lang.GetText("#:option_path_stay_backup").arg(from)
                     : lang.GetText("#:option_path_move_wave").arg(from, QString::number(recordings), to) +
                           "\n" + lang.GetText("#:option_path_stay_wave").arg(from);
        if (m_Notice.ShowMessage(0, theApp.Msg("#:QUESTION"), question) == TRUE)
            moves.push_back(c);
        else
            m_Foundation.LogIfEnabled("KSW : The files of calls stay in " + c.from);
    }
    return moves;
}
