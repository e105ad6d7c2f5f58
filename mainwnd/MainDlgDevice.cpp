// The main window's side of the recorder: the capture's messages, the device debug window,
// caller identification and the integration interface.
#include "mainwnd/MainDlg.h"

#include "app/MainApp.h"
#include "controls/CustomTabCtrl.h"
#include "controls/WidgetText.h"
#include "device/CallCapture.h"
#include "device/CallerId.h"
#include "device/DeviceDebugDlg.h"
#include "device/DeviceLink.h"
#include "mainwnd/RecordNoticeDlg.h"
#include "platform/integration.h"
#include "platform/paths.h"
#include "platform/registry.h"

#include <QDateTime>
#include <QDir>
#include <QLineEdit>
#include <QSlider>
#include <QTimer>

// Builds the capture, the loop test, the debug window, the registered panes and the integration
// socket around a device link that must already exist, then acts on what they report. A caller
// text from the socket is checked, posted to the window as WM_COPYDATA, queued and handled in
// order: with a name it fills the caller fields and goes to the address book, without one the
// number is looked up. The capture's messages switch the controls between recording and idle.
// m_bFinishPending marks the time from stop to filing; a telephone request in that time is
// remembered, and AfterFiling starts it.
CPaneFactory& PaneFactory() {
    // Built on the first call, so creators can be registered from other static initialisers
    // whatever their order.
    static CPaneFactory factory;
    return factory;
}

CUserTreeBase* CreateUserTree(CMainDlg* main, QWidget* parent, UserTreeKind kind) {
    // Without a registered creator the plain base tree is returned, and main and kind have no
    // effect.
    if (PaneFactory().userTree) return PaneFactory().userTree(main, parent, kind);
    return new CUserTreeBase(parent);
}

void CMainDlg::CreateDeviceObjects() {
    m_pCapture = std::make_unique<CCallCapture>(*m_pLink, m_Foundation);
    CLoopTest::Io io;
    io.writeControlPacket = [this](const QString& t) { m_pLink->WriteControlPacket(t); };
    io.writeCommand = [this](const unsigned char* p) { return m_pLink->m_Device.WriteCommand(p); };
    io.readStream2 = [this](unsigned char* b) { return m_pLink->m_Device.ReadStream2(b); };
    io.onStreamLost = [this] {
        m_pLink->m_bDeviceLost = 1;
        m_pLink->m_Device.Close();
    };
    // The loop test passes message keys; they become texts in the window's language here.
    io.showWarning = [this](const QString& caption, const QString& text) {
        ShowMessage(2, theApp.Msg(caption), theApp.Msg(text));
    };
    io.setLoopTimer = [this](bool on) {
        if (on)
            SetTimer(TIMER_LOOP_TEST, 100);
        else
            KillTimer(TIMER_LOOP_TEST);
    };
    m_pLoopTest = std::make_unique<CLoopTest>(io);
    CDeviceDebugDlg::Host host;
    host.writeControlPacket = [this](const QString& t) { m_pLink->WriteControlPacket(t); };
    // The host gets addresses, not copies: the debug window works on the link's and this window's
    // own variables, so both must outlive its use of them.
    host.setRecMod = &m_pLink->m_setRecMod;
    host.debugWindow = &m_bDebugWindow;
    m_pDebugDlg = new CDeviceDebugDlg(host, m_pLoopTest.get(), this);

    // The panes of the call records and the address book, when the program has them.
    if (PaneFactory().callInfo) m_pCallInfoPage = PaneFactory().callInfo(this);
    // A creator that is not registered leaves its pointer null, so every use needs a test. Without
    // the call-info pane OnRecordingFinished keeps the recording unfiled.
    if (PaneFactory().addressEntry) m_pAddressPage = PaneFactory().addressEntry(this);
    if (PaneFactory().callList) m_pCallListPage = PaneFactory().callList(this);
    if (PaneFactory().addressBook) m_pAddressBookPage = PaneFactory().addressBook(this);
    if (PaneFactory().addressAppend) m_pAddressAppendDlg = PaneFactory().addressAppend(this);
    if (PaneFactory().backup) m_pBackup.reset(PaneFactory().backup(this));

    m_pIntegration = std::make_unique<CIntegrationServer>();
    m_pIntegration->m_pfnOnText = [this](const QString& text) {
        // The peer is answered at once; the window takes the text when it is free.
        CIntegrationText caller;
        QString why;
        // Parsed here only to give the peer its answer; the result is dropped and
        // ProcessCallerData parses the text again.
        if (!ParseIntegrationText(text, &caller, &why)) {
            LogIfEnabled("KSW : Integration text refused (" + why + ")");
            return false;
        }
        // Texts already posted but not yet queued are not counted here, which is why
        // QueueCallerData tests the limit once more.
        if (m_callerQueue.size() >= kMaxQueuedCallerTexts) return false;
        // A window that cannot take a caller now says so in its own box; the text is refused and
        // never filed later.
        if (!m_btnPlay->isEnabled()) {
            QTimer::singleShot(0, this, [this] { ShowCallerIgnored(); });
            return false;
        }
        // The lambda owns the bytes whose address is sent. OnCopyData makes its own copy, so
        // nothing points at them after the call.
        QTimer::singleShot(0, this, [this, bytes = text.toUtf8()]() mutable {
            SendMessage(this, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&bytes));
        });
        return true;
    };
}

// Each pointer is tested, so this also works when the objects were never created. The link is
// closed here but not destroyed.
void CMainDlg::StopDeviceObjects() {
    if (m_pIntegration) m_pIntegration->Close();
    // Pending stream reads end with the handle; then the readers can be joined.
    if (m_pLink) m_pLink->m_Device.Close();
    if (m_pCapture) m_pCapture->Shutdown();
    m_pLoopTest.reset();
}

// ---------------------------------------------------------------------------------------------
// Caller identification and the integration interface

QString CMainDlg::KeepDigits(const QString& text) {
    // The leading :: picks the free function; without it this member would call itself without
    // end.
    return ::KeepDigits(text);
}

QString CMainDlg::GetNationCode() {
    return GetSetting(Setting::NationCode);
}

QString CMainDlg::StripNationCode(const QString& number) {
    return ::StripNationCode(number, GetNationCode());
}

void CMainDlg::PublishIntegrationKey(const QString& windowTitle) {
    // Peers reach the socket by its name: it opens whether or not the settings can be written.
    const bool listening =
        m_pIntegration && (!m_pIntegration->FullName().isEmpty() || m_pIntegration->Listen("ZQKSW"));
    CRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    // The chain stops at the first write that fails. A socket that is not listening only skips its
    // name and does not count as a failed write.
    const bool published = reg.SetKey("SOFTWARE\\KSW\\QJ_INTEGRATE", TRUE) &&
                           reg.WriteString("my_pgm_path", m_Common.GetProgramDir() + "/ZQKSW") &&
                           reg.WriteString("my_window_title", windowTitle) &&
                           (!listening || reg.WriteString("my_socket_name", m_pIntegration->FullName()));
    // Without a server the settings are still written, but m_strIntegrationOff stays as it was.
    if (!m_pIntegration) return;
    QStringList why;
    if (!listening) why << QDir::toNativeSeparators(CIntegrationServer::SocketPath("ZQKSW"));
    // Peers that look the program up in its settings do not find it.
    if (!published) why << QDir::toNativeSeparators(RegistryStore::Instance().FilePath());
    // Success on both sides clears an earlier reason. If only the socket failed, the text is the
    // message followed by the socket's path on a line of its own.
    m_strIntegrationOff =
        why.isEmpty() ? QString() : LangText("#:INTEGRATIONOFFMESSAGE") + "\n" + why.join("\n");
}

LRESULT CMainDlg::OnCopyData(WPARAM, LPARAM lParam) {
    // The peer's text: bounded, ending at the first NUL.
    const QByteArray* bytes = reinterpret_cast<const QByteArray*>(lParam);
    if (!bytes) return 0;
    // The cut counts bytes, so a UTF-8 character split at the limit decodes to a replacement
    // character.
    QByteArray text = bytes->left(CIntegrationServer::kMaxText);
    const qsizetype nul = text.indexOf('\0');
    if (nul >= 0) text.truncate(nul);
    QueueCallerData(QString::fromUtf8(text));
    return 0;
}

void CMainDlg::QueueCallerData(const QString& text) {
    if (m_callerQueue.size() >= kMaxQueuedCallerTexts) {
        // A flood is bounded; what it drops is logged.
        LogIfEnabled("KSW : Integration text dropped, too many waiting");
        return;
    }
    m_callerQueue.push_back(text);
    // A box opened by ProcessCallerData can let another text in while the loop below is still
    // running. That inner call only appends and returns; the outer loop takes the text later.
    if (m_bCallerBusy) return;
    m_bCallerBusy = true;
    // Clears the flag on every way out, also when an exception passes through. A flag left set
    // would make later texts wait in the queue without being handled.
    struct Done {
        bool& busy;
        ~Done() { busy = false; }
    } done{m_bCallerBusy};
    while (!m_callerQueue.isEmpty())
        ProcessCallerData(m_callerQueue.takeFirst());
}

void CMainDlg::ShowCallerIgnored() {
    LogIfEnabled("KSW : Integration text refused (recording or playing)");
    if (m_bCallerBoxUp) return;
    m_bCallerBoxUp = true;
    ShowMessage(2, theApp.Msg("#:CAUTION"), theApp.Msg("#:IGNOREMESSAGE"));
    m_bCallerBoxUp = false;
}

void CMainDlg::ProcessCallerData(const QString& text) {
    // Tested again although the socket callback did so: a recording or playback may have begun
    // while the text was waiting.
    if (!m_btnPlay->isEnabled()) {
        ShowCallerIgnored();
        return;
    }
    CIntegrationText caller;
    QString why;
    if (!ParseIntegrationText(text, &caller, &why)) {
        // Outside input that is not a caller's data is dropped whole.
        LogIfEnabled("KSW : Integration text refused (" + why + ")");
        return;
    }
    if (caller.firstName.isEmpty() && caller.lastName.isEmpty()) {
        SendMessage(this, WM_LOOKUP_CALLER, 0, reinterpret_cast<LPARAM>(&caller.number));
        return;
    }
    m_strPhoneNumber = caller.number;
    SetWidgetText(m_edtNumber, caller.number);
    SetWidgetText(m_edtName, caller.firstName + " " + caller.lastName);
    m_strFirstName = caller.firstName;
    // The space is stored with the last name, so the two members join directly: "Ann" and " Lee"
    // give "Ann Lee".
    m_strLastName = " " + caller.lastName;
    AddOrUpdateCaller(caller.firstName, caller.lastName, caller.number);
}

void CMainDlg::AddOrUpdateCaller(const QString& first, const QString& last, const QString& number) {
    if (m_pAddressBookPage) m_pAddressBookPage->AddOrUpdateCaller(first, last, number);
}

LRESULT CMainDlg::OnCallerNumber(WPARAM, LPARAM lParam) {
    const QString text = ParamText(std::uintptr_t(lParam));
    // The debug window shows the text as it came; OnLookupCaller reduces it to digits.
    if (m_bDebugWindow && m_pDebugDlg) m_pDebugDlg->SetItemText(CDeviceDebugDlg::IDC_PACKET, text, TRUE);
    SendMessage(this, WM_LOOKUP_CALLER, 0, reinterpret_cast<LPARAM>(&text));
    return 0;
}

LRESULT CMainDlg::OnLookupCaller(WPARAM, LPARAM lParam) {
    QString number = ::KeepDigits(ParamText(std::uintptr_t(lParam)));
    if (number.isEmpty()) {
        // "Unknown" stands in for a number without digits during the lookup. It is tested for
        // below and never stored in m_strPhoneNumber.
        number = "Unknown";
        m_edtNumber->clear();
    }
    CCallerMatch match;
    try {
        match = FindCallerByNumber(m_pDB, number, GetNationCode());
    } catch (CDaoException&) {
        // After a database error the match still has empty names, so the caller is treated as
        // unknown while the number is still shown.
        ShowMessage(2, theApp.Msg("#:CAUTION"), theApp.Msg("#:DBMESSAGE"));
    }
    // A matching record with both names empty counts as no match.
    if (!match.matched || (match.firstName.isEmpty() && match.lastName.isEmpty())) {
        m_strFirstName = "Unknown";
        m_strLastName.clear();
        m_edtName->clear();
    } else {
        m_strFirstName = match.firstName;
        m_strLastName = match.lastName;
        SetWidgetText(m_edtName, match.firstName + match.lastName);
    }
    if (number == QLatin1String("Unknown")) {
        m_strPhoneNumber.clear();
        m_edtNumber->clear();
    } else {
        m_strPhoneNumber = number;
        SetWidgetText(m_edtNumber, number);
    }
    // Record is disabled while a recording runs, so its clock is not set back by a caller arriving
    // then.
    if (m_btnRec->isEnabled()) m_edtTime->setText("00:00:00");
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The capture's messages

LRESULT CMainDlg::OnRecordStarted(WPARAM, LPARAM) {
    SetTimer(TIMER_RECORD_CLOCK, 1000);
    m_nSliderWindow = 0;
    // setRange may move the value into the new range and emit valueChanged; blocking keeps
    // handlers from reacting to that.
    m_sldPosition->blockSignals(true);
    m_sldPosition->setRange(0, 600);
    m_sldPosition->blockSignals(false);
    m_btnRec->setEnabled(false);
    m_btnPlay->setEnabled(false);
    m_btnStop->setEnabled(true);
    m_btnHold->setEnabled(true);
    if (m_tabLower) m_tabLower->SetCurFocus(0);
    if (m_tabUpper) m_tabUpper->SetCurFocus(0);
    SetCallInfoDelete(FALSE);
    return 0;
}

LRESULT CMainDlg::OnLevelDisplayStart(WPARAM, LPARAM) {
    StartLevelDisplay();
    return 0;
}

// Clears the caller's name and number too, so filing must come before this call. It leaves
// m_bFinishPending to AfterFiling and the time field to the caller.
void CMainDlg::ResetAfterRecording() {
    m_bRecordStarted = 0;
    m_bHold = 0;
    m_pCapture->m_bHold = 0;
    m_bRecording = 0;
    StopLevelDisplay();
    KillTimer(TIMER_RECORD_CLOCK);
    m_sldPosition->setValue(0);
    SetIdleButtons();
    m_pLink->m_setRecMod = 0;
    m_strStatus = theApp.Msg("#:PANESTOPMESSAGE");
    UpdateStatusBar();
    m_strFirstName.clear();
    m_strLastName.clear();
    m_strPhoneNumber.clear();
}

LRESULT CMainDlg::OnRecordRefused(WPARAM, LPARAM) {
    ResetAfterRecording();
    m_edtTime->clear();
    if (m_pNoticeDlg) m_pNoticeDlg->show();
    return 0;
}

LRESULT CMainDlg::OnRecordStopped(WPARAM, LPARAM) {
    // m_bRecording is not cleared here; until ResetAfterRecording runs, this flag tells a stopped
    // recording from a running one.
    m_bFinishPending = 1;
    StopLevelDisplay();
    KillTimer(TIMER_RECORD_CLOCK);
    m_sldPosition->setValue(0);
    SetCallInfoDelete(TRUE);
    return 0;
}

LRESULT CMainDlg::OnRecordingFinished(WPARAM wParam, LPARAM) {
    if (wParam == CCallCapture::FINISH_FAILED) {
        // Nothing whole could be made of the capture: nothing is filed.
        const QString kept = m_pCapture->KeptPath();
        QString text = theApp.Msg(m_pCapture->LastFinishDiskFull() ? "#:DISKMESSAGE" : "#:WAVEMESSAGE");
        if (!kept.isEmpty()) text += "\n" + LangText("#:RECORDINGKEPTMESSAGE") + "\n" + kept;
        ResetAfterRecording();
        // The reset and AfterFiling come before the box, so a waiting telephone request does not
        // depend on somebody closing it.
        AfterFiling();
        ShowMessage(2, theApp.Msg("#:CAUTION"), text);
        return 0;
    }
    const QString source = m_Common.GetProgramDir() + "/Wave/Tmp.wav";
    if (!CheckFolders() || !m_pCallInfoPage) {
        // No call record can be made: the recording stays under a name of its own.
        KeepUnfiledRecording(source);
    } else {
        // InsertNewCall creates the call record first, and what it returns names the file to save.
        SaveRecording(m_pCallInfoPage->InsertNewCall());
    }
    ResetAfterRecording();
    AfterFiling();
    // A cut recording has been filed like a whole one; the user is only told of it afterwards.
    if (wParam == CCallCapture::FINISH_CUT)
        ShowMessage(2, theApp.Msg("#:CAUTION"), LangText("#:RECORDCUTMESSAGE"));
    return 0;
}

LRESULT CMainDlg::OnPhoneRecordRequest(WPARAM, LPARAM) {
    // Decided by the program's state, never by whether the window or a button is enabled: a
    // recorder runs unattended, behind boxes nobody has closed.
    if (m_bPlaying) {
        LogIfEnabled("KSW : Record request refused: a recording is being played");
        return RECORD_REQUEST_REFUSED;
    }
    const bool finishing = m_bFinishPending || (m_pCapture && m_pCapture->IsCapturing() && !m_bRecording);
    // Must be tested before m_bRecording, which can still be set after the stop. The other order
    // would answer that the recording goes on, and the new call would be lost.
    if (finishing) {
        m_bPendingPhoneRecord = 1;
        LogIfEnabled("KSW : Record request taken: it starts when the last call is filed");
        return 0;
    }
    if (m_bRecording) {
        LogIfEnabled("KSW : Record request while a recording runs: it goes on");
        return 0;
    }
    // While the count is above zero, boxes of the Record path are posted, because the poll thread
    // is waiting for this answer.
    ++m_nPostBoxes;
    const bool started = StartRecord();
    --m_nPostBoxes;
    if (!started) LogIfEnabled("KSW : Record request refused: the recording cannot start");
    return started ? 0 : RECORD_REQUEST_REFUSED;
}

void CMainDlg::AfterFiling() {
    m_bFinishPending = 0;
    if (!m_bPendingPhoneRecord) return;
    // Cleared before queuing, so one request leads to one start at most.
    m_bPendingPhoneRecord = 0;
    // After the finish thread has its answer.
    QueueOnThreadOf(this, [this] {
        if (m_bEnded) return;
        // The state is tested when the queued call runs, since a recording or playback may have
        // begun in between.
        if (m_bRecording || m_bPlaying || !StartRecord())
            LogIfEnabled("KSW : The telephone's record request could not start after filing");
    });
}

void CMainDlg::OnShowDeviceDebug() {
    // Set before the modal run, so OnCallerNumber passes numbers to the window while it is open.
    m_bDebugWindow = 1;
    if (m_pDebugDlg) m_pDebugDlg->DoModal();
}
