#pragma once
// The program's main window: its life cycle, layout, commands, language, notification-area icon
// and small boxes. The services every component calls live in CMainDlgBase.
#include "app/MainDlgBase.h"
#include "controls/FlatButton.h"
#include "device/CallFiler.h"
#include "device/Wave.h"
#include "mainwnd/Dialogs.h"
#include "mainwnd/Panes.h"
#include "mainwnd/Resource.h"
#include "mainwnd/TrayIcon.h"
#include "platform/hotkey.h"

#include <QPointer>
#include <QSize>
#include <QStringList>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

class QAction;
class QEventLoop;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QSlider;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeWidget;
class CAboutDlg;
class CCautionDlg;
class CMainStatusBar;
class CCustomTabCtrl;
class CSplitterBar;
class CDeviceLink;
class CRecorderHost;
class CCallCapture;
class CLoopTest;
class CDeviceDebugDlg;
class CIntegrationServer;
class CRecordNoticeDlg;
class CWaitProgressDlg;
class CSpectrumBars;
class CMailDispatch;
struct CPrintTableRow;
struct FSOUND_STREAM;

// Start settings and flags shared with the tray icon and the options.
extern int g_bStartInTray;
extern int g_nEmailClient;
extern int g_nStartType;
extern int g_bFirstShow;
extern int g_bPlacementRestored;

class CMainDlg : public CMainDlgBase {
    Q_OBJECT
public:
    explicit CMainDlg(QWidget* parent = nullptr);
    ~CMainDlg() override;

    // The modal run: prepares the window once, shows it and returns when the close request ends it.
    int exec() override;
    // The preparation of the modal run, once (tests call it and show the window themselves).
    BOOL InitDialog();
    void done(int result) override;
    bool IsEnded() const { return m_bEnded; }
    // The window ends or is being destroyed: boxes queued by workers are no longer shown.
    bool IsEnding() const { return m_bEnded || m_bDestroyed; }

    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    // Every command of the menu, the toolbar, the tray menu and the search pop-up.
    void OnCommand(UINT id);
    BOOL ShowMessage(int type, const QString& caption, const QString& text) override;

    // Life cycle.
    void OnClose();
    void OnDestroy();
    LRESULT OnSysCommand(WPARAM command);

    // Layout, toolbar, status bar.
    void UpdateStatusBar();
    void OnSimpleMode();
    void ShowToolbarTexts();
    void HideToolbarTexts();
    void SetToolbarButtonText(UINT id, const QString& text);
    void SetCallerDisplay(const QString& first, const QString& last, const QString& number,
                          const QString& time);
    void ClearCallerDisplay();
    void SetItemTextEnable(int id, const QString& text, BOOL enable);
    QString GetItemText(int id);
    void EmptyClipboardText();
    void ShowAllCalls();
    void LayoutBySplitter(int delta);
    void OnTreeClick(const QPoint& pos);

    // Window language.
    void OnLanguageEnglish();
    void OnLanguageLocal();
    void ApplyLanguageToAll(int language);
    void SetLanguage(int language);
    void SetMenuLanguage(int language);
    void SetButtonToolTips();
    void SetMenuItemText(const QString& text, UINT id);
    void SetSubMenuItemText(const QString& text, UINT id, int popup);
    void SetMenuCommandText(const QString& text, UINT id);
    void SaveButtonStates();
    void RestoreButtonStates();
    // REC 1, PLAY 2, STOP 4, HOLD 8: enabled when SaveButtonStates ran.
    int m_nSavedButtonStates = 0;

    // Notification-area icon.
    LRESULT OnTrayNotify(WPARAM wParam, LPARAM lParam);
    void OnTrayShow();
    // Applies the saved placement when it is exactly 44 bytes; true when applied.
    bool RestoreSavedPlacement();
    // Brings a window that lies off every screen back, centred at the normal size.
    void MoveOnScreen();
    void SaveWindowPlacement();

    // Busy popup, notice, caution and about boxes.
    void ShowWaitPopup(const QString& text) override;
    void CloseWaitPopup() override;
    void ShowCautionBox(const QString& caption, const QString& text);
    void ShowDeviceLostPopup();
    void OnAbout();

    // Device link messages on the window side.
    LRESULT OnDeviceState(WPARAM wParam, LPARAM lParam);
    LRESULT OnDeviceLost(WPARAM wParam, LPARAM lParam);
    LRESULT OnFirmwareVersion(WPARAM wParam, LPARAM lParam);

    // Recording and playback transport.
    virtual void OnRec();
    // The Record command without the button's say: true when a recording was asked of the
    // device or started on the sound card.
    bool StartRecord();
    // A box of the Record path; posted while the poll thread waits on this window.
    void TellUser(int type, const QString& caption, const QString& text);
    // Boxes asked for meanwhile are posted (see TellUser).
    int m_nPostBoxes = 0;
    // A capture has stopped and is not filed yet.
    int m_bFinishPending = 0;
    // The telephone asked to record while the last call was being filed: it starts after.
    int m_bPendingPhoneRecord = 0;
    // The box about the lost module is up (it goes when the module is back).
    bool m_bLostBoxUp = false;
    // A text of the language file in the window's language (keys outside the message table).
    QString LangText(const QString& key);
    virtual void OnPlay();
    virtual void OnStop();
    virtual void OnHold();
    virtual void OnContinue();
    virtual void OnVolumeUp();
    virtual void OnVolumeDown();
    void OnControlsHold();
    void OnVolumeReleased();
    void OnPositionReleased();
    void UpdateDiskSpaceText();
    // "Free Space: ... " of a drive's sizes and its used share in whole percent.
    static QString FormatDiskSpace(qint64 totalBytes, qint64 freeBytes, int* usedPercent);
    // The path of the recording of the selected call ("" when the row has no list_seq).
    virtual QString GetSelectedRecordingPath();
    // The recording mode a recording runs in: read once at Record, kept until it is filed.
    QString ActiveRecordMode() const { return m_strActiveRecordMode; }
    // The sound-card input went away during a recording: the recording ends and is filed with
    // what was recorded, and the user is told.
    void OnSoundInputLost();
    // An input was lost and has not been opened again since (Record then says to restart).
    bool m_bSoundInputLost = false;

    // Mail and printing.
    // TRUE when the text may stand as a recipient; otherwise shows the caution box.
    BOOL CheckMailAddress(const QString& text);
    // Mails a recording. Texts as stored in the database. fromSearch: the call search picked the
    // call, and searchDbChoice (0 main database, 1 backup databases) decides the recording folder.
    virtual void SendRecording(const QString& fileName, const QString& body, const QString& address,
                               const QString& subject, BOOL fromSearch, int searchDbChoice = 0);
    // A new mail in the desktop's mail program (the address book's E-Mail); plain texts.
    virtual void ComposeMail(const QString& to, const QString& subject, const QString& body,
                             const QString& attachment);
    // Starts the print program with "/Process@1", "@2" or "@3"; reports a missing program.
    virtual BOOL StartPrintProgram(const QString& argument);
    // Replaces the print table with the rows in one transaction, then starts the print program
    // with the argument ("/Process@1" or "/Process@3"). A refused write is shown once with the
    // engine's text and nothing is printed. Runs as RunPrintFeed; false while a feed runs.
    BOOL PrintCalls(std::vector<CPrintTableRow> rows, const QString& argument);
    // Runs a print table's feed (work returns "" or why it failed) on a worker behind the busy
    // popup, so that the window is never held by it; then starts the print program with the
    // argument, or shows why not. PrintFeedFinished tells the end. False while a feed runs.
    bool RunPrintFeed(std::function<QString()> work, const QString& argument);
    bool IsPrintFeedRunning() const { return m_Foundation.IsDbWorkRunning(); }
    void OnPrintCallList();
    void OnImportAddressOutlook();
    // Workbooks: File > New > MS Excel, File > Export > Address Book, File > Import > Address(MS Excel).
    void OnFileNewExcel();
    void OnExportAddressBook();
    void OnImportAddressExcel();
    // Neither the mail program nor the desktop's link handler took the mail: the user is told.
    void OnMailFinished(bool handedOver, bool linkOpened, const QString& onClipboard);
    CMailDispatch* m_pMail = nullptr;

    // Search dialogs, the call-list export chooser and the data-exchange routes (mainwnd/Dialogs.h).
    void OnSearchCallList();
    void OnSearchAddressBook();
    void OnFileExportCallList();
    LRESULT OnExportCallList(WPARAM wParam, LPARAM lParam);
    void ExportSelectedCalls(const QString& path);
    void ExportSearchedCalls(const QString& path);
    void ExportSearchedAddresses(const QString& path);

    // Hot keys: the fifteen settings registered, and all 16 slots unregistered.
    virtual void LoadHotKeys();
    virtual void UnregisterHotKeys();
    void RegisterHotKeyText(int slot, const QString& keyText);
    LRESULT OnHotKey(WPARAM id, LPARAM lParam);

    // Timers: one QTimer per id, one dispatch.
    void SetTimer(UINT id, int ms);
    void KillTimer(UINT id);
    bool IsTimerRunning(UINT id) const;
    virtual void OnTimer(UINT id);

    // The window's own controls by id (template controls and bars).
    QWidget* GetDlgItem(int id) const;
    QAction* MenuCommand(UINT id) const;
    QToolButton* ToolbarButton(UINT id) const;
    QMenuBar* MenuBar() const { return m_pMenuBar; }
    QWidget* ClientArea() const { return m_pClient; }
    CMainStatusBar* StatusBar() const { return m_StatusBar; }
    CTrayIcon& TrayIcon() { return m_TrayIcon; }
    QMenu* TrayMenu() const { return m_pTrayMenu; }
    QMenu* SearchPopup() const { return m_pSearchPopup; }
    // The outer size the window system reports (frame included).
    QSize OuterSize() const;
    void SetOuterSize(int width, int height);

    // Members of the life cycle.
    QIcon m_hIcon;
    QColor m_BkBrush{227, 225, 218};
    QFont m_TabFont;
    QFont m_DisplayFont;
    QString m_strOnline = "Off line";
    QString m_strStatus = "Ready";
    QString m_strRecordMode = "usb";
    QString m_strFirstName;
    QString m_strLastName;
    QString m_strDiskSpace;
    QString m_strFirmwareVersion;
    std::atomic<int> m_bPollRun{1};
    std::atomic<int> m_bBulkReadRun{1};
    int m_bCanClose = 1;
    std::atomic<int> m_bDebugWindow{0};
    int m_bRecording = 0;
    int m_bOptionDlgOpen = 0;
    int m_bDiskInfoOpen = 0;
    int m_bFullMode = 0;
    int m_bMainDbView = 1;
    int m_bAllCalls = 1;
    int m_bBackupView = 0;
    int m_bRecordStarted = 0;
    std::atomic<int> m_bPlaying{0}; // read by the device poll thread
    int m_bPlayMode = 0;
    int m_bHold = 0;
    int m_bLongRecording = 0;
    int m_bPlayFromSearch = 0;
    FSOUND_STREAM* m_pStream = nullptr;
    int m_nChannel = -1;
    int m_nPlayState = 6;
    QStringList m_CallColumnTitles;
    QStringList m_AddressColumnTitles;
    QSize m_sizeMinTrack;

    // Panes and dialogs of the other subsystems; each comes with its own subsystem.
    CCallInfoPaneBase* m_pCallInfoPage = nullptr;
    CAddressEntryPaneBase* m_pAddressPage = nullptr;
    CCallListPaneBase* m_pCallListPage = nullptr;
    CAddressBookPaneBase* m_pAddressBookPage = nullptr;
    QDialog* m_pAddressAppendDlg = nullptr;
    QDialog* m_pOutlookImportDlg = nullptr;
    QDialog* m_pAutoBackupDlg = nullptr;
    CDeviceDebugDlg* m_pDebugDlg = nullptr;
    CSearchDlgBase* m_pCallSearchDlg = nullptr;
    CSearchDlgBase* m_pAddressSearchDlg = nullptr;
    QDialog* m_pManualBackupDlg = nullptr;
    QDialog* m_pCallListSaveDlg = nullptr;
    QDialog* m_pUserPrintDlg = nullptr;
    CCautionDlg* m_pCautionDlg = nullptr;
    CWaitProgressDlg* m_pWaitDlg = nullptr;
    CRecordNoticeDlg* m_pNoticeDlg = nullptr;
    CSpectrumBars* m_pSpectrum = nullptr;

    // Transport state besides the flags above.
    int m_bPaused = 0;
    int m_bChannelOk = 0;
    QString m_strPlayFile;
    QString m_strOpenedFile;
    QString m_strLastPlayTime;
    int m_nRecordSeconds = 0;
    int m_nSliderPos = 0;
    int m_nSliderWindow = 0;
    QString m_strActiveRecordMode;
    CAudioRecorder m_WaveRecorder;
    CAudioPlayer m_WavePlayer;
    // Hot-key ids of the fifteen actions (slot 15 unused).
    ATOM m_HotKeyAtoms[16] = {};
    // The file the last filing stored ("" when nothing was stored).
    QString m_strLastFiledPath;
    // Files each finished recording and its call record (the call-details pane writes the record
    // through it).
    CCallFiler m_CallFiler{m_Foundation};
    // Ticks of the record-start time-out while the device has not answered.
    int m_nRecordStartTicks = 0;
    // Ticks the time-out waits before a request the device never answered is given up.
    static constexpr int kRecordStartGiveUpTicks = 5;

    // The control link to the recorder, with its poll thread.
    std::unique_ptr<CRecorderHost> m_pLinkHost;
    std::unique_ptr<CDeviceLink> m_pLink;
    // A device recording from the accepted Record Start to Tmp.wav, and the module's loop tests.
    std::unique_ptr<CCallCapture> m_pCapture;
    std::unique_ptr<CLoopTest> m_pLoopTest;
    // Caller data from other programs.
    std::unique_ptr<CIntegrationServer> m_pIntegration;
    // The backup worker and its schedule, when the program has them.
    std::unique_ptr<CBackupBase> m_pBackup;
    bool StartBackupThread() { return m_pBackup && m_pBackup->StartBackupThread(); }
    void RunAutoBackup() {
        if (m_pBackup) m_pBackup->RunAutoBackup();
    }
    bool IsBackupRunning() const { return m_pBackup && m_pBackup->IsRunning(); }
    QString m_strPhoneNumber;

    // Caller identification and the integration interface.
    LRESULT OnCallerNumber(WPARAM wParam, LPARAM lParam);
    LRESULT OnLookupCaller(WPARAM wParam, LPARAM lParam);
    LRESULT OnCopyData(WPARAM wParam, LPARAM lParam);
    // Texts of other programs are handled one at a time: one may ask the user, and a text that
    // arrives while its box is open waits here instead of opening a box inside the box.
    static constexpr int kMaxQueuedCallerTexts = 100;
    void QueueCallerData(const QString& text);
    QStringList m_callerQueue;
    bool m_bCallerBusy = false;
    // Says that a caller cannot be taken while recording or playing; while its box is open, a
    // text that comes is logged, not boxed again.
    void ShowCallerIgnored();
    bool m_bCallerBoxUp = false;
    // Why other programs cannot hand the program callers (said once at start), or empty.
    QString m_strIntegrationOff;
    static QString KeepDigits(const QString& text);
    QString GetNationCode();
    QString StripNationCode(const QString& number);
    // Files a caller handed in by another program in the address book.
    virtual void AddOrUpdateCaller(const QString& first, const QString& last, const QString& number);
    // Reloads the address-book list.
    void RefreshAddressBook() override;
    // Runs the address-append dialog modally; its result.
    int ShowAddressAppendDlg();
    void PublishIntegrationKey(const QString& windowTitle);

    // The capture's messages.
    LRESULT OnRecordStarted(WPARAM wParam, LPARAM lParam);
    LRESULT OnLevelDisplayStart(WPARAM wParam, LPARAM lParam);
    LRESULT OnRecordRefused(WPARAM wParam, LPARAM lParam);
    LRESULT OnRecordStopped(WPARAM wParam, LPARAM lParam);
    LRESULT OnRecordingFinished(WPARAM wParam, LPARAM lParam);
    LRESULT OnPhoneRecordRequest(WPARAM wParam, LPARAM lParam);
    // The window after a finished or refused recording.
    void ResetAfterRecording();
    // A call is filed (or could not be): a record request that waited for it starts now.
    void AfterFiling();
    // The device debug window (command ID_DEVICE_DEBUG and the options' Show Debug).
    void OnShowDeviceDebug();
    // Filing steps of a finished recording.
    virtual BOOL CheckFolders();
    virtual void SaveRecording(const QString& fileName);
    // The level display of a recording (the spectrum bars).
    virtual void StartLevelDisplay();
    virtual void StopLevelDisplay();

    // Template controls.
    CThemedButton* m_btnRec = nullptr;
    CThemedButton* m_btnStop = nullptr;
    CThemedButton* m_btnPlay = nullptr;
    CThemedButton* m_btnHold = nullptr;
    CThemedButton* m_btnContinue = nullptr;
    QLineEdit* m_edtTime = nullptr;
    QLineEdit* m_edtNumber = nullptr;
    QLineEdit* m_edtName = nullptr;
    QSlider* m_sldVolume = nullptr;
    QSlider* m_sldPosition = nullptr;
    CUserTreeBase* m_treeUsers = nullptr;
    CCustomTabCtrl* m_tabUpper = nullptr;
    CCustomTabCtrl* m_tabLower = nullptr;
    CSplitterBar* m_Splitter = nullptr;
    CThemeLibrary m_ThemeLib;

protected:
    BOOL OnInitDialog();
    // Start-up steps that belong to other parts of the program; each is one call in one place.
    virtual int OpenRecorderDevice();
    virtual void LoadStartSettings(const QString& windowTitle);
    virtual int InitSound();
    virtual void CreateFolders();
    virtual void CheckDiskSpace();
    virtual void ProcessCallerData(const QString& text);
    virtual void StartControlPollThread();
    virtual void StopWorkerThreads();
    virtual void FillUserTree();
    // The password store of the program folder (through the options' password services).
    virtual void LoadPasswordFile();
    virtual void SavePasswordFile();
    // The exit gate: TRUE when the user may leave.
    virtual BOOL AskExitPassword();
    virtual void SaveColumnWidths();
    virtual void DeleteChildObjects();

    void closeEvent(QCloseEvent* e) override;
    void reject() override;
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

signals:
    // A print feed ended; started: the print program was started.
    void PrintFeedFinished(bool started);

private:
    void OnPrintFeedDone(const QString& error, const QString& argument);
    // Transport helpers.
    void SetCallInfoDelete(BOOL enable);
    void SetIdleButtons();
    void SetHold(int hold);
    void AbandonRecordRequest();
    // Why the sound card cannot record: no input at all, an input lost that does not come
    // back, or another failure.
    QString SoundInputFailureText();
    int ComputeDiskSpace();
    void ConnectTransportControls();
    // A recording that no call record names is kept beside source under a name of its own, and
    // the user is told where.
    void KeepUnfiledRecording(const QString& source);
    // Where a sound-card recording is written as it comes: <program>/Wave/tmpSound.hax.
    QString SoundSpoolPath();
    // At start, before anything records: the temporary recordings an ended program left are
    // kept as Unfiled_<date and time>.wav, and the user is told.
    void KeepLeftRecordings();
    // The call being filed is not: its record goes (a failure is shown).
    void DropFiledCall();
    // The call is filed: its row at the top of the call list, and what the user is told.
    void ShowFiledCall(const CCallFiler::Result& filed);
    // The playback engine's length of a recording in ms; below 0 when it cannot open it.
    static int RecordingLengthMs(const QString& path);
    void OnPlaybackMonitor();
    void OnRecordClock();
    void OnRecordStartTimeout();
    static QString FormatSeconds(int seconds);
    // The capture, the loop tests, the debug window, the panes and the integration socket.
    void CreateDeviceObjects();
    void StopDeviceObjects();
    void BuildTemplate();
    void BuildMenus();
    QAction* AddCommand(QMenu* menu, UINT id, const QString& text);
    void UpdateMenuStates();
    BOOL SetupControls();
    BOOL CreateToolBar();
    void CreateSpectrum();
    void LayoutTransport();
    // All transport captions beside their icons, or all above them when one does not fit.
    void FitTransportCaptions();
    void CreateTabPages();
    void SetColors();
    void OnSize(int cx, int cy);
    void OnFirstShow();
    void OnSearchDropDown();
    void OnToolsOption();
    void OnBackupAuto();
    void OnBackupManual();
    void OnViewDiskInfo();
    void OnToolbarEMail();
    void OnPrintAddressBook();
    void SetBoldLabels();
    void Place(int id, const QRect& r);
    // A caption label at r, grown upward from r's bottom edge to the height its text needs.
    void PlaceLabel(int id, const QRect& r);
    QRect Rect(int id) const;
    QWidget* AddLine(int id, const QRect& r);

    QMenuBar* m_pMenuBar = nullptr;
    QWidget* m_pClient = nullptr;
    QToolBar* m_ToolBar = nullptr;
    CMainStatusBar* m_StatusBar = nullptr;
    QMenu* m_pTrayMenu = nullptr;
    QMenu* m_pSearchPopup = nullptr;
    std::map<int, QWidget*> m_items;
    std::map<UINT, QAction*> m_commands;
    std::map<UINT, QToolButton*> m_toolButtons;
    std::map<UINT, QTimer*> m_timers;
    CTrayIcon m_TrayIcon;
    QEventLoop* m_pLoop = nullptr;
    int m_nResult = 0;
    int m_nEarlyEnd = -1;
    bool m_bInitDone = false;
    bool m_bEnded = false;
    bool m_bClosing = false;
    bool m_bDestroyed = false;
    bool m_bSetupDone = false;
};

// The saved window placement: 44 bytes written as 88 letters, each byte as 'A' + its low four
// bits, then 'A' + its high four bits.
QString EncodePlacement(const QByteArray& bytes);
QByteArray DecodePlacement(const QString& letters);
// A saved inner window rectangle as given back: unchanged while its title bar (above the top edge,
// `frame` high when known) lies on a screen's work area, else centred on the nearest screen and
// made no larger than its work area.
QRect PlacementOnScreen(const QRect& r, const QMargins& frame = QMargins());
// The profile the placement is kept in (section "MainDialog", entry "WP").
QString ProfilePath();
