#include "mainwnd/MainDlg.h"

#include "app/LangFile.h"
#include "app/MainApp.h"
#include "controls/CustomTabCtrl.h"
#include "controls/ctlsys.h"
#include "device/CallCapture.h"
#include "device/DeviceDebugDlg.h"
#include "device/DeviceLink.h"
#include "platform/integration.h"
#include "device/RecorderHost.h"
#include "mainwnd/AboutDlg.h"
#include "mainwnd/CautionDlg.h"
#include "mainwnd/ExchangeLinks.h"
#include "mainwnd/OptionLinks.h"
#include "app/MailDispatch.h"
#include "mainwnd/Images.h"
#include "mainwnd/MainStatusBar.h"
#include "mainwnd/RecordNoticeDlg.h"
#include "mainwnd/SpectrumBars.h"
#include "mainwnd/WaitProgressDlg.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/sound.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QScopedValueRollback>
#include <QScreen>
#include <QSettings>
#include <QSlider>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QWindow>
#include <QtEndian>

int g_bStartInTray = 0;
int g_nEmailClient = 0;
int g_nStartType = 0;
int g_bFirstShow = 1;
int g_bPlacementRestored = 0;

namespace {
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int kPlacementSize = 44;

// What the device link asks of the main window; calls from the poll thread reach widgets only on
// the main thread.
class CMainLinkHost : public CRecorderHost {
public:
    explicit CMainLinkHost(CMainDlg* dlg) : m_pDlg(dlg) {}
    QObject* HostWindow() override { return m_pDlg; }
    // A box that comes due while the window ends is dropped: the end serves the poll thread's
    // messages, and a modal box there would hold the end until someone clicks it.
    bool IsEnding() override { return m_pDlg->IsEnding(); }
    bool IsPlaying() override { return m_pDlg->m_bPlaying != 0; }
    void HideNoticeBox() override {
        OnMainThread([this] {
            if (m_pDlg->m_pNoticeDlg) m_pDlg->m_pNoticeDlg->hide();
        });
    }
    void SetVolumeSlider(int value) override {
        OnMainThread([&] { m_pDlg->m_sldVolume->setValue(value); });
    }
    bool IsDebugWindowShown() override { return m_pDlg->m_bDebugWindow != 0; }
    // The debug window is looked up on the main thread, which alone creates and deletes it.
    void AppendDebugTrace(const QString& text) override {
        CMainDlg* d = m_pDlg;
        QueueOnThreadOf(d, [d, text] {
            if (d->m_pDebugDlg) d->m_pDebugDlg->AppendTrace(text);
        });
    }
    void SetDebugReceivedPacket(const QString& text) override {
        CMainDlg* d = m_pDlg;
        QueueOnThreadOf(d, [d, text] {
            if (d->m_pDebugDlg) d->m_pDebugDlg->SetItemText(CDeviceDebugDlg::IDC_RECV, text, TRUE);
        });
    }
    QString HandleRecordStartReply(const unsigned char* p) override {
        return m_pDlg->m_pCapture->HandleRecordStartReply(p);
    }
    void HandleRecordStopReply(const unsigned char* p) override { m_pDlg->m_pCapture->HandleRecordStopReply(p); }
    void HandlePhoneRecordStop(const unsigned char* p) override { m_pDlg->m_pCapture->HandlePhoneRecordStop(p); }
    void FinishCapture() override { m_pDlg->m_pCapture->FinishCapture(); }
    void KillRecordStartTimeout() override {
        CMainDlg* d = m_pDlg;
        RunOnThreadOf(d, [d] { d->KillTimer(TIMER_RECORD_START_TIMEOUT); });
    }
    void HandleLoopTestEcho(const unsigned char* p) override { m_pDlg->m_pLoopTest->HandleLoopTestEcho(p); }
    void HandleBulkLoopTestReply(const unsigned char* p) override { m_pDlg->m_pLoopTest->HandleBulkLoopTestReply(p); }
    void UpdateStatusBar() override {
        OnMainThread([this] { m_pDlg->UpdateStatusBar(); });
    }

private:
    void OnMainThread(const std::function<void()>& f) { RunOnThreadOf(m_pDlg, f); }
    CMainDlg* m_pDlg;
};
} // namespace

// ---------------------------------------------------------------------------------------------
// Window placement profile

QString EncodePlacement(const QByteArray& bytes) {
    QString out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += QChar('A' + (b & 0x0F));
        out += QChar('A' + (b >> 4));
    }
    return out;
}

QByteArray DecodePlacement(const QString& letters) {
    // Anything but pairs of the sixteen letters is no placement at all.
    if (letters.size() % 2) return QByteArray();
    QByteArray out;
    for (qsizetype i = 0; i < letters.size(); i += 2) {
        const int lo = letters[i].unicode() - 'A';
        const int hi = letters[i + 1].unicode() - 'A';
        if (lo < 0 || lo > 15 || hi < 0 || hi > 15) return QByteArray();
        out += char(lo | (hi << 4));
    }
    return out;
}

QString ProfilePath() {
    return RegistryStore::DefaultFolder() + "/ZQKSW.INI";
}

// The placement keeps the window's inner rectangle: its frame belongs to the window manager, which
// tells it only after the window shows, so a frame-inclusive rectangle cannot be given back before
// the first show and would grow and creep on every start.
void CMainDlg::SaveWindowPlacement() {
    // After a start in the notification area that was never restored, the window has only been
    // off screen: keep the placement the user last had.
    if (g_bStartInTray && !g_bPlacementRestored) return;
    const bool maximized = windowState() & Qt::WindowMaximized;
    const QRect normal = (maximized || isMinimized()) && normalGeometry().isValid() ? normalGeometry() : geometry();
    qint32 fields[11] = {kPlacementSize,
                         0,
                         maximized ? SW_SHOWMAXIMIZED : (isMinimized() ? SW_SHOWMINIMIZED : SW_SHOWNORMAL),
                         -1,
                         -1,
                         -1,
                         -1,
                         normal.left(),
                         normal.top(),
                         normal.right() + 1,
                         normal.bottom() + 1};
    QByteArray bytes;
    for (qint32 f : fields) {
        char le[4];
        qToLittleEndian(f, le);
        bytes.append(le, 4);
    }
    QSettings profile(ProfilePath(), QSettings::IniFormat);
    profile.setValue("MainDialog/WP", EncodePlacement(bytes));
    profile.sync();
}

QRect PlacementOnScreen(const QRect& r, const QMargins& frame) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty()) return r;
    // The title bar sits on the top edge: with enough of that edge on a work area the user can
    // reach the window.
    const QRect titleEdge(r.left(), r.top() - frame.top(), r.width(), 1);
    for (const QScreen* s : screens)
        if (s->availableGeometry().intersected(titleEdge).width() >= std::min(r.width(), 100)) return r;
    // Off every screen (a screen gone, a changed resolution): centred on the nearest one, with room
    // for the frame, which the window manager tells only once the window shows.
    const QMargins room = frame.isNull() ? QMargins(8, 32, 8, 8) : frame;
    const QScreen* best = screens.first();
    qint64 bestDistance = -1;
    for (const QScreen* s : screens) {
        const QPoint d = s->availableGeometry().center() - r.center();
        const qint64 distance = qint64(d.x()) * d.x() + qint64(d.y()) * d.y();
        if (bestDistance < 0 || distance < bestDistance) {
            best = s;
            bestDistance = distance;
        }
    }
    const QRect area = best->availableGeometry().marginsRemoved(room);
    QRect out(QPoint(), r.size().boundedTo(area.size()));
    out.moveCenter(area.center());
    return out;
}

bool CMainDlg::RestoreSavedPlacement() {
    QSettings profile(ProfilePath(), QSettings::IniFormat);
    const QByteArray bytes = DecodePlacement(profile.value("MainDialog/WP").toString());
    if (bytes.size() != kPlacementSize) return false;
    auto field = [&](int i) { return qFromLittleEndian<qint32>(bytes.constData() + i * 4); };
    const int showCmd = field(2);
    const QRect r(QPoint(field(7), field(8)), QPoint(field(9) - 1, field(10) - 1));
    if (r.width() <= 0 || r.height() <= 0) return false;
    // The normal rectangle first, so that leaving the maximized state comes back to it.
    setWindowState(windowState() & ~Qt::WindowMaximized);
    setGeometry(PlacementOnScreen(r, windowHandle() ? windowHandle()->frameMargins() : QMargins()));
    if (showCmd == SW_SHOWMAXIMIZED) setWindowState(windowState() | Qt::WindowMaximized);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Construction and destruction

CMainDlg::CMainDlg(QWidget* parent) : CMainDlgBase(parent) {
    setObjectName("CMainDlg");
    setWindowTitle("Talvoro");
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    m_hIcon = ProgramIcon();
    // The password dialog and store speak this window's language and show their boxes here.
    PasswordServices().foundation = &m_Foundation;
    PasswordServices().notice = this;
    m_pLinkHost = std::make_unique<CMainLinkHost>(this);
    m_pLink = std::make_unique<CDeviceLink>(m_pLinkHost.get(), m_Foundation, *this);
    // A stored recording is measured by the playback engine that will play it.
    m_CallFiler.m_fnLengthMs = &CMainDlg::RecordingLengthMs;
    // Told on the input's thread; handled on this one (dropped when the window is gone).
    m_WaveRecorder.SetLostHandler([this] { QueueOnThreadOf(this, [this] { OnSoundInputLost(); }); });
    CreateDeviceObjects();
    BuildTemplate();
    // Panes and dialogs of the call records, address book, data exchange, options and device
    // debug come with their subsystems and are created here in the order of the child table.
    m_TabFont = QFont("MS Sans Serif");
    m_TabFont.setPointSize(11);
    m_DisplayFont = QFont("MS Sans Serif");
    m_DisplayFont.setPixelSize(18);
    m_DisplayFont.setWeight(QFont::Normal);
    m_DisplayFont.setStyleHint(QFont::SansSerif);
    m_strLanguage = "English";
    m_strOnline = "Off line";
    m_strStatus = "Ready";
    m_strRecordMode = "usb";
    OpenDatabase();
    m_pMail = new CMailDispatch(this);
    connect(m_pMail, &CMailDispatch::Finished, this, &CMainDlg::OnMailFinished);
    if (ExchangeFactory().contactImport) m_pOutlookImportDlg = ExchangeFactory().contactImport(this);
    m_CallColumnTitles = {"SEQ",  "!",      "First Name", "Last Name", "Phone Number",
                          "Date", "Length", "Subject",    "Memo"};
    m_AddressColumnTitles = {"First Name", "Last Name", "Tel",     "Mobile",
                             "Job Title",  "Email",     "Company", "Memo"};
    g_bStartInTray = 0;
    g_bPlacementRestored = 0;
    g_bFirstShow = 1;
}

CMainDlg::~CMainDlg() {
    OnDestroy();
    DeleteChildObjects();
    if (PasswordServices().foundation == &m_Foundation) {
        PasswordServices().foundation = nullptr;
        PasswordServices().notice = nullptr;
    }
    // The notice box is kept for the whole run; it goes with the window.
    delete m_pNoticeDlg;
    m_pNoticeDlg = nullptr;
}

// ---------------------------------------------------------------------------------------------
// The modal run

int CMainDlg::exec() {
    // The window may hide in the notification area and boxes may close while it is hidden; only
    // the close request ends the run.
    QApplication::setQuitOnLastWindowClosed(false);
    InitDialog();
    if (m_nEarlyEnd >= 0 && !m_bEnded) done(m_nEarlyEnd);
    if (!m_bEnded) {
        show();
        QEventLoop loop;
        m_pLoop = &loop;
        if (!m_bEnded) loop.exec(QEventLoop::DialogExec);
        m_pLoop = nullptr;
    }
    OnDestroy();
    return m_nResult;
}

BOOL CMainDlg::InitDialog() {
    if (m_bInitDone) return TRUE;
    m_bInitDone = true;
    // Window creation: the free-space check of the program drive.
    CheckDiskSpace();
    return OnInitDialog();
}

void CMainDlg::done(int result) {
    m_bEnded = true;
    m_nResult = result;
    QDialog::done(result);
    if (m_pLoop) m_pLoop->quit();
}

BOOL CMainDlg::OnInitDialog() {
    m_strStatus = theApp.Msg("#:PANESTOPMESSAGE");
    m_TrayIcon.Create(this, WM_TRAY_NOTIFY, "ZQ Tolvaris", m_hIcon, IDI_TRAY);
    m_TrayIcon.SetMenu(m_pTrayMenu);

    CRegistry reg;
    int trayStart = 0;
    if (OpenSettingsKey(reg)) {
        trayStart = ReadSetting(reg, Setting::TrayStart) != 0 ? 1 : 0;
        g_nEmailClient = ReadSetting(reg, Setting::EmailClient);
        g_nStartType = ReadSetting(reg, Setting::StartType);
    }
    // Without a notification area the window starts as it would without the setting: a window
    // started minimised there may have no task bar to come back from.
    g_bStartInTray = trayStart && CTrayIcon::IsAvailable() ? 1 : 0;
    if (g_bStartInTray) {
        move(2000, 2000);
        SetOuterSize(1024, 768);
        SetTimer(TIMER_START_IN_TRAY, 100);
    }
    // With e-mail client 0 the start-up connects the mail link: here it only checks the route.
    if (g_nEmailClient == 0 && !m_pMail->RouteExists())
        LogIfEnabled("KSW : No mail program found (" + m_pMail->m_strProgram + ")");

    setWindowIcon(m_hIcon);
    OpenRecorderDevice();
    if (!SetupControls()) m_nEarlyEnd = 2;
    LoadStartSettings("Talvoro");
    InitSound();
    CreateFolders();
    SetColors();

    m_strFirstName.clear();
    m_strLastName.clear();
    // Only an integration text is taken from the command line; other arguments are ignored.
    ProcessCallerData(theApp.CallerTextOnCommandLine());

    // Said at once: new calls could not be filed there; the calls can still be shown.
    const QStringList readOnly = ReadOnlyPlaces();
    if (!readOnly.isEmpty())
        ShowMessage(2, theApp.Msg("#:CAUTION"), LangText("#:READONLYMESSAGE") + "\n" + readOnly.join("\n"));
    if (!m_strIntegrationOff.isEmpty()) ShowMessage(2, theApp.Msg("#:CAUTION"), m_strIntegrationOff);

    m_Log.Open(m_Common.GetProgramDir() + "/Log", CDailyLog::GetDateStamp() + ".log");
    // Once a start: the texts an outdated or damaged language file cannot give.
    const QString languageNote = CLangFile::MissingTextsNote(m_Foundation.LanguageNumber());
    if (!languageNote.isEmpty()) LogIfEnabled(languageNote);
    // Before a call can start and write over it.
    KeepLeftRecordings();
    StartControlPollThread();
    LoadHotKeys();

    if (!g_bStartInTray) SetOuterSize(800, 600);
    ShowToolbarTexts();
    SetButtonToolTips();
    FillUserTree();

    if (OpenSettingsKey(reg)) {
        const int simple = ReadSetting(reg, Setting::SimpleMode);
        reg.WriteInt(Setting::SimpleMode.name, simple);
        m_bFullMode = simple;
        if (ReadSetting(reg, Setting::Language) == QLatin1String("English"))
            OnLanguageEnglish();
        else
            OnLanguageLocal();
    }
    OnSimpleMode();
    // Before the window shows: a backup cut off by a crash is finished (the call list reloads).
    if (m_pBackup) m_pBackup->ResumeInterrupted();

    LoadPasswordFile();
    m_pNoticeDlg = new CRecordNoticeDlg(this);
    return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Start-up steps of other parts of the program. Each is the one place its call goes.

int CMainDlg::OpenRecorderDevice() {
    const int result = m_pLink->OpenRecorderDevice();
    m_strOnline = m_pLink->m_strOnline;
    return result;
}

void CMainDlg::LoadStartSettings(const QString& windowTitle) {
    PublishIntegrationKey(windowTitle);
    m_pLink->LoadStartSettings();
    m_strRecordMode = m_pLink->m_strRecordMode;
}

void CMainDlg::StartControlPollThread() {
    m_pLink->StartControlPollThread();
}

void CMainDlg::StopWorkerThreads() {
    // The poll thread is joined while its messages are still served; the bulk-read thread comes
    // with the capture.
    if (m_pLink) m_pLink->StopControlPollThread();
    StopDeviceObjects();
}

void CMainDlg::FillUserTree() {
    if (m_treeUsers) m_treeUsers->Fill();
}

void CMainDlg::RefreshAddressBook() {
    if (m_pAddressBookPage) m_pAddressBookPage->StartLoad();
}

int CMainDlg::ShowAddressAppendDlg() {
    return m_pAddressAppendDlg ? m_pAddressAppendDlg->exec() : QDialog::Rejected;
}

void CMainDlg::LoadPasswordFile() {
    // Without the options' store no password is set and nothing is protected.
    g_strPassword.clear();
    g_bUsePassword = g_bPwSettings = g_bPwDelete = g_bPwEdit = g_bPwExit = 0;
    g_bPasswordStoreDamaged = false;
    if (PasswordServices().load) PasswordServices().load(m_Common.GetProgramDir());
    // A damaged store is said at once, with how to reset it.
    PasswordStoreReadable(this);
}

void CMainDlg::SavePasswordFile() {
    if (PasswordServices().save && !PasswordServices().save(m_Common.GetProgramDir()))
        LogIfEnabled("KSW : The password store could not be written");
}

BOOL CMainDlg::AskExitPassword() {
    return CheckPasswordGate(true, this);
}

void CMainDlg::SaveColumnWidths() {
    if (m_pCallListPage) m_pCallListPage->SaveColumnWidths();
    if (m_pAddressBookPage) m_pAddressBookPage->SaveColumnWidths();
}

void CMainDlg::DeleteChildObjects() {
    // The backup reports to the panes and dialogs below until it ends.
    if (m_pBackup) m_pBackup->Wait();
    m_pBackup.reset();
    // Exchange workers read the panes' data and the database: they end first.
    std::vector<CExchangeWorkerOwner*> owners;
    for (QObject* child : children())
        if (auto* owner = dynamic_cast<CExchangeWorkerOwner*>(child)) owners.push_back(owner);
    for (CExchangeWorkerOwner* owner : owners) delete owner;
    delete m_pCallInfoPage;
    m_pCallInfoPage = nullptr;
    delete m_pCallListPage;
    m_pCallListPage = nullptr;
    delete m_pDebugDlg;
    m_pDebugDlg = nullptr;
    // The search dialogs stop their workers as they go.
    delete m_pCallSearchDlg;
    m_pCallSearchDlg = nullptr;
    delete m_pAddressSearchDlg;
    m_pAddressSearchDlg = nullptr;
    // The address book's load ends before its pane goes.
    if (m_pAddressBookPage) m_pAddressBookPage->StopLoad();
    delete m_pAddressBookPage;
    m_pAddressBookPage = nullptr;
    delete m_pAddressPage;
    m_pAddressPage = nullptr;
    for (QDialog** p : {&m_pAddressAppendDlg, &m_pOutlookImportDlg,
                        &m_pAutoBackupDlg, &m_pManualBackupDlg, &m_pCallListSaveDlg}) {
        delete *p;
        *p = nullptr;
    }
    delete m_pCautionDlg;
    m_pCautionDlg = nullptr;
    delete m_pUserPrintDlg;
    m_pUserPrintDlg = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Close request and destruction

void CMainDlg::closeEvent(QCloseEvent* e) {
    // The title bar's close button is a close request; only an accepted request ends the window.
    e->ignore();
    OnClose();
}

void CMainDlg::reject() {
    OnClose();
}

void CMainDlg::OnClose() {
    // A close posted while the window is ending, or while the exit question is up, does nothing.
    if (m_bEnded || m_bClosing) return;
    QScopedValueRollback<bool> closing(m_bClosing, true);

    if (m_bDebugWindow) {
        ShowMessage(2, theApp.Msg("#:CAUTION"), theApp.Msg("#:DEBUGNOTEXITMESSAGE"));
        return;
    }
    if (m_bRecording) {
        ShowMessage(2, theApp.Msg("#:CAUTION"), theApp.Msg("#:RECORDNOTDESROY"));
        return;
    }
    if (!m_bCanClose) return;
    // A backup moves calls and recordings: the program ends only after it.
    if (IsBackupRunning()) {
        CLangFile lang(m_Foundation.LanguageNumber());
        ShowMessage(2, theApp.Msg("#:CAUTION"),
                    lang.GetText(m_pBackup->IsMovingFiles() ? "#:folder_move_not_exit_message"
                                                            : "#:backup_not_exit_message"));
        return;
    }
    if (ShowMessage(0, theApp.Msg("#:QUESTION"), theApp.Msg("#:EXITMESSAGE")) != TRUE) return;
    if (PasswordGateApplies(EPasswordGate::Exit) && IsPasswordSet() && !AskExitPassword()) return;

    SavePasswordFile();
    UnregisterHotKeys();
    SaveColumnWidths();
    SetRegInt(Setting::SimpleMode.name, m_bFullMode == 0 ? 1 : 0);
    SetRegInt(Setting::EmailClient.name, g_nEmailClient);
    SetRegInt(Setting::StartType.name, g_nStartType);
    done(QDialog::Rejected);

    // Workers end before the panes, dialogs and databases they reach go away.
    m_bBulkReadRun = 0;
    m_bPollRun = 0;
    StopWorkerThreads();
    DeleteChildObjects();
    CloseDatabase();
}

void CMainDlg::OnDestroy() {
    if (m_bDestroyed) return;
    m_bDestroyed = true;
    if (m_bRecording) ShowMessage(2, theApp.Msg("#:CAUTION"), theApp.Msg("#:RECORDNOTDESROY"));
    if (m_pBackup) m_pBackup->Wait();
    OnBackupDbClose(0, 0);
    m_Log.Close();
    m_bBulkReadRun = 0;
    m_bPollRun = 0;
    StopWorkerThreads();
    // A print feed writes through the database: it ends before anything closes.
    m_Foundation.WaitDbWork();
    delete m_pWaitDlg;
    m_pWaitDlg = nullptr;
    if (m_bInitDone) SaveWindowPlacement();
    if (m_pSpectrum) m_pSpectrum->Stop();
    m_WaveRecorder.Close();
    FSOUND_StopSound(FSOUND_ALL);
    if (m_pStream) {
        FSOUND_Stream_Stop(m_pStream);
        FSOUND_Stream_Close(m_pStream);
        m_pStream = nullptr;
    }
    for (UINT id : {TIMER_PLAYBACK_MONITOR, TIMER_AUTO_BACKUP, TIMER_DISK_SPACE})
        KillTimer(id);
}

// ---------------------------------------------------------------------------------------------
// First show, minimise, timers

void CMainDlg::showEvent(QShowEvent* e) {
    CMainDlgBase::showEvent(e);
    if (g_bFirstShow) OnFirstShow();
    update();
}

void CMainDlg::OnFirstShow() {
    g_bFirstShow = 0;
    ShowToolbarTexts();
    const int frameTop = m_pClient->mapTo(this, Rect(IDC_PANEL_FRAME).topLeft()).y() +
                         (geometry().top() - frameGeometry().top());
    m_sizeMinTrack = QSize(410, frameTop + 262);
    const QSize extra = frameGeometry().size() - geometry().size();
    setMinimumSize(m_sizeMinTrack - extra);
    if (!g_bStartInTray) {
        if (m_bFullMode) {
            SetOuterSize(800, 600);
            RestoreSavedPlacement();
        } else if (RestoreSavedPlacement()) {
            // A start in the simple layout keeps its size; the placement gives the position.
            setWindowState(windowState() & ~Qt::WindowMaximized);
            SetOuterSize(m_sizeMinTrack.width(), m_sizeMinTrack.height());
        } else {
            SetOuterSize(m_sizeMinTrack.width(), m_sizeMinTrack.height());
        }
    }
    UpdateStatusBar();
    // Shown normally, or maximized as the window was left.
    if (!g_bStartInTray) isMaximized() ? showMaximized() : showNormal();
}

void CMainDlg::changeEvent(QEvent* e) {
    CMainDlgBase::changeEvent(e);
    if (e->type() != QEvent::WindowStateChange) return;
    // Minimising from the title bar puts the window into the notification area.
    if (isMinimized() && isVisible() && m_TrayIcon.IsHidden() && CTrayIcon::IsAvailable())
        QTimer::singleShot(0, this, [this] {
            if (isMinimized() && isVisible() && m_TrayIcon.IsHidden()) m_TrayIcon.MinimizeToTray();
        });
}

LRESULT CMainDlg::OnSysCommand(WPARAM command) {
    if ((command & 0xFFF0) == SC_MINIMIZE && isVisible() && !isMinimized()) {
        m_TrayIcon.MinimizeToTray();
        return 0;
    }
    if ((command & 0xFFF0) == SC_RESTORE) showNormal();
    if ((command & 0xFFF0) == SC_CLOSE) OnClose();
    return 0;
}

void CMainDlg::SetTimer(UINT id, int ms) {
    QTimer*& t = m_timers[id];
    if (!t) {
        t = new QTimer(this);
        connect(t, &QTimer::timeout, this, [this, id] { OnTimer(id); });
    }
    t->start(ms);
}

void CMainDlg::KillTimer(UINT id) {
    auto it = m_timers.find(id);
    if (it != m_timers.end() && it->second) it->second->stop();
}

bool CMainDlg::IsTimerRunning(UINT id) const {
    auto it = m_timers.find(id);
    return it != m_timers.end() && it->second && it->second->isActive();
}

QSize CMainDlg::OuterSize() const {
    return frameGeometry().size();
}

void CMainDlg::SetOuterSize(int width, int height) {
    const QSize extra = frameGeometry().size() - geometry().size();
    resize(std::max(1, width - extra.width()), std::max(1, height - extra.height()));
}

// ---------------------------------------------------------------------------------------------
// Messages and commands

LRESULT CMainDlg::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    // The database messages are served as long as the foundation lives.
    if (CFoundation::IsDatabaseMessage(msg)) return CMainDlgBase::WindowProc(msg, wParam, lParam);
    // After an accepted close the panes and the database are gone: late messages do nothing.
    if (m_bEnded) return 0;
    switch (msg) {
    case WM_CLOSE:
        OnClose();
        return 0;
    case WM_COMMAND:
        OnCommand(UINT(wParam & 0xFFFF));
        return 0;
    case WM_SYSCOMMAND:
        return OnSysCommand(wParam);
    case WM_TIMER:
        OnTimer(UINT(wParam));
        return 0;
    case WM_TRAY_NOTIFY:
        return OnTrayNotify(wParam, lParam);
    case WM_SHOW_MESSAGE:
        ShowMessage(2, ParamText(wParam), ParamText(std::uintptr_t(lParam)));
        return 0;
    case WM_SHOW_NOTICE_TEXT:
        ShowMessage(2, theApp.Msg("#:NOTIFY"), ParamText(std::uintptr_t(lParam)));
        return 0;
    case WM_SHOW_WAIT_POPUP:
        ShowWaitPopup(ParamText(std::uintptr_t(lParam)));
        setEnabled(false);
        return 0;
    case WM_CLOSE_WAIT_POPUP:
        CloseWaitPopup();
        setEnabled(true);
        m_bLongRecording = 0;
        return 0;
    case WM_DEVICE_STATE:
        return OnDeviceState(wParam, lParam);
    case WM_DEVICE_LOST:
        return OnDeviceLost(wParam, lParam);
    case WM_FIRMWARE_VERSION:
        return OnFirmwareVersion(wParam, lParam);
    case WM_CALLER_NUMBER:
        return OnCallerNumber(wParam, lParam);
    case WM_LOOKUP_CALLER:
        return OnLookupCaller(wParam, lParam);
    case WM_COPYDATA:
        return OnCopyData(wParam, lParam);
    case WM_RECORD_STARTED:
        return OnRecordStarted(wParam, lParam);
    case WM_LEVEL_DISPLAY_START:
        return OnLevelDisplayStart(wParam, lParam);
    case WM_RECORD_REFUSED:
        return OnRecordRefused(wParam, lParam);
    case WM_RECORD_STOPPED:
        return OnRecordStopped(wParam, lParam);
    case WM_RECORDING_FINISHED:
        return OnRecordingFinished(wParam, lParam);
    case WM_PHONE_RECORD_REQUEST:
        return OnPhoneRecordRequest(wParam, lParam);
    case WM_HOTKEY:
        return OnHotKey(wParam, lParam);
    case WM_EXPORT_CALL_LIST:
        return OnExportCallList(wParam, lParam);
    default:
        return 0;
    }
}

BOOL CMainDlg::ShowMessage(int type, const QString& caption, const QString& text) {
    return CMainDlgBase::ShowMessage(type, caption, text);
}

void CMainDlg::OnCommand(UINT id) {
    switch (id) {
    case ID_FILE_EXIT:
        SendMessage(this, WM_CLOSE, 0, 0);
        break;
    case ID_VIEW_SIMPLE_MODE:
        OnSimpleMode();
        break;
    case ID_SEARCH_CALL_LIST:
    case ID_SEARCHPOP_CALL_LIST:
        OnSearchCallList();
        break;
    case ID_SEARCH_ADDRESS_BOOK:
    case ID_SEARCHPOP_ADDRESS_BOOK:
        OnSearchAddressBook();
        break;
    case ID_VIEW_DISK_INFO:
        OnViewDiskInfo();
        break;
    case ID_TOOLS_OPTION:
        OnToolsOption();
        break;
    case ID_LANGUAGE_ENGLISH:
        OnLanguageEnglish();
        break;
    case ID_LANGUAGE_LOCAL:
        OnLanguageLocal();
        break;
    case ID_BACKUP_MANUAL:
        OnBackupManual();
        break;
    case ID_BACKUP_AUTO:
        OnBackupAuto();
        break;
    case ID_ABOUT:
        OnAbout();
        break;
    case ID_TRAY_SHOW:
        OnTrayShow();
        break;
    case ID_TOOLBAR_EMAIL:
        OnToolbarEMail();
        break;
    case ID_PRINT_ADDRESS_BOOK:
        OnPrintAddressBook();
        break;
    case ID_PRINT_CALL_LIST:
        OnPrintCallList();
        break;
    case ID_IMPORT_ADDRESS_OUTLOOK:
        OnImportAddressOutlook();
        break;
    case ID_FILE_NEW_EXCEL:
        OnFileNewExcel();
        break;
    case ID_EXPORT_ADDRESS_BOOK:
        OnExportAddressBook();
        break;
    case ID_IMPORT_ADDRESS_EXCEL:
        OnImportAddressExcel();
        break;
    case ID_COMPACT_DATABASE:
        // The backup reads the main database through its handle, which compaction replaces.
        if (IsBackupRunning()) {
            ShowMessage(2, theApp.Msg("#:CAUTION"), theApp.Msg("#:IGNOREMESSAGE"));
            break;
        }
        OnCompactDatabase();
        break;
    case ID_CONTROLS_RECORD:
    case IDC_REC:
        OnRec();
        break;
    case ID_CONTROLS_PLAY:
    case IDC_PLAY:
        OnPlay();
        break;
    case ID_CONTROLS_STOP:
    case IDC_STOP:
        OnStop();
        break;
    case IDC_HOLD:
        OnHold();
        break;
    case IDC_CONTINUE:
        OnContinue();
        break;
    case ID_CONTROLS_HOLD:
        OnControlsHold();
        break;
    case ID_VOLUME_UP:
        OnVolumeUp();
        break;
    case ID_VOLUME_DOWN:
        OnVolumeDown();
        break;
    case IDC_SPLITTER:
        LayoutBySplitter(1);
        break;
    case ID_EXPORT_CALL_LIST:
        OnFileExportCallList();
        break;
    case ID_TOOLS_SETTING:
        if (OptionFactory().runSettings) OptionFactory().runSettings(this);
        break;
    case ID_LANGUAGE_DIALOG:
        // Data exchange, backup and options dialogs come with their subsystems.
        break;
    case ID_DEVICE_DEBUG:
        OnShowDeviceDebug();
        break;
    default:
        break;
    }
}

void CMainDlg::OnControlsHold() {
    if (m_btnHold->isVisible())
        OnHold();
    else
        OnContinue();
}

void CMainDlg::OnToolsOption() {
    if (!m_btnPlay->isEnabled()) {
        ShowMessage(2, theApp.Msg("#:CAUTION"), theApp.Msg("#:IGNOREMESSAGE"));
        return;
    }
    if (m_bOptionDlgOpen == 1 || !OptionFactory().runOptions) return;
    // The dialog clears the flag whichever way it ends.
    m_bOptionDlgOpen = 1;
    OptionFactory().runOptions(this);
}

void CMainDlg::OnBackupAuto() {
    if (!PaneFactory().autoBackupDlg) return;
    std::unique_ptr<QDialog> dlg(PaneFactory().autoBackupDlg(this));
    dlg->exec();
}

void CMainDlg::OnBackupManual() {
    if (!m_btnPlay->isEnabled() || !PaneFactory().manualBackupDlg) return;
    // A hot key while the dialog runs opens no second one over it.
    if (m_pManualBackupDlg && m_pManualBackupDlg->isVisible()) return;
    delete m_pManualBackupDlg;
    m_pManualBackupDlg = PaneFactory().manualBackupDlg(this);
    m_bCanClose = 0;
    QPointer<QDialog> dlg(m_pManualBackupDlg);
    dlg->exec();
    m_bCanClose = 1;
}

void CMainDlg::OnViewDiskInfo() {
    if (m_bDiskInfoOpen == 1 || !PaneFactory().diskInfoDlg) return;
    m_bDiskInfoOpen = 1;
    std::unique_ptr<QDialog> dlg(PaneFactory().diskInfoDlg(this));
    dlg->exec();
    m_bDiskInfoOpen = 0;
}

void CMainDlg::OnToolbarEMail() {
    if (g_nEmailClient == 2) {
        CLangFile lang(m_Foundation.LanguageNumber());
        ShowMessage(2, theApp.Msg("#:CAUTION"), lang.GetText("#:no_email_client"));
        return;
    }
    // Mail from the call list (lower page 0) or the address book (page 1).
    const int page = m_tabLower->GetTabBar()->currentIndex();
    if (page == 0 && m_pCallListPage) m_pCallListPage->OnEMail();
    if (page == 1 && m_pAddressBookPage) m_pAddressBookPage->OnEMail();
}

void CMainDlg::OnPrintAddressBook() {
    // The print program reads the address book from the database itself.
    StartPrintProgram("/Process@2");
}

// ---------------------------------------------------------------------------------------------
// Device link messages

LRESULT CMainDlg::OnDeviceState(WPARAM, LPARAM lParam) {
    m_strOnline = lParam == 1 ? "Off Line" : "On Line";
    UpdateStatusBar();
    // The module is back: the box about its loss goes, and the window works again.
    if (lParam == 0 && m_bLostBoxUp) {
        m_bLostBoxUp = false;
        if (m_pCautionDlg && m_pCautionDlg->isVisible()) m_pCautionDlg->hide();
        setEnabled(true);
    }
    return 0;
}

LRESULT CMainDlg::OnDeviceLost(WPARAM, LPARAM) {
    // The old box goes first: its going enables the window, which this loss disables again.
    ShowDeviceLostPopup();
    setEnabled(false);
    m_bLostBoxUp = true;
    return 0;
}

void CMainDlg::ShowDeviceLostPopup() {
    ShowCautionBox(theApp.Msg("#:CAUTION"), theApp.Msg("#:ISNOTCONMESSAGE"));
}

LRESULT CMainDlg::OnFirmwareVersion(WPARAM, LPARAM lParam) {
    m_strFirmwareVersion = ParamText(std::uintptr_t(lParam));
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Boxes

void CMainDlg::ShowWaitPopup(const QString& text) {
    delete m_pWaitDlg;
    setEnabled(false);
    m_pWaitDlg = new CWaitProgressDlg(this);
    m_pWaitDlg->show();
    m_pWaitDlg->SetText(text);
}

void CMainDlg::CloseWaitPopup() {
    setEnabled(true);
    if (m_pWaitDlg) m_pWaitDlg->Close();
}

void CMainDlg::ShowCautionBox(const QString& caption, const QString& text) {
    m_bLostBoxUp = false;
    delete m_pCautionDlg;
    m_pCautionDlg = new CCautionDlg(this);
    m_pCautionDlg->SetMessage(2, caption, text);
    if (isVisible()) m_pCautionDlg->move(frameGeometry().center() - m_pCautionDlg->rect().center());
    m_pCautionDlg->show();
}

void CMainDlg::OnAbout() {
    CAboutDlg about(this);
    about.exec();
}

// ---------------------------------------------------------------------------------------------
// Notification-area icon

LRESULT CMainDlg::OnTrayNotify(WPARAM wParam, LPARAM lParam) {
    return m_TrayIcon.OnTrayNotification(wParam, lParam);
}

void CMainDlg::OnTrayShow() {
    m_TrayIcon.RemoveIcon();
    if (g_bStartInTray && !g_bPlacementRestored) {
        if (!RestoreSavedPlacement()) MoveOnScreen();
        g_bPlacementRestored = 1;
    }
    showNormal();
}

void CMainDlg::MoveOnScreen() {
    // A window started off screen with no saved placement comes back at the normal size, centred.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect avail = screen->availableGeometry();
    if (avail.intersects(frameGeometry())) return;
    SetOuterSize(800, 600);
    move(avail.center() - QPoint(400, 300));
}
