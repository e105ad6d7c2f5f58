// Recording and playback transport: Record, Stop, Play, Hold, Continue, the sliders, the folder
// checks and the free-space text.
#include "mainwnd/MainDlg.h"
#include "device/HexConverter.h"
#include "device/ModuleProtocol.h"

#include "app/LangFile.h"
#include "app/MTDao.h"
#include "app/MainApp.h"
#include "app/MainMessages.h"
#include "controls/CustomTabCtrl.h"
#include "device/CallCapture.h"
#include "device/DeviceLink.h"
#include "mainwnd/SpectrumBars.h"
#include "platform/paths.h"
#include "platform/sound.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QSlider>
#include <QStorageInfo>

namespace {
// A plain file of that name doesn't count as a folder, and neither does an empty path.
bool FolderExists(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isDir();
}
} // namespace

// The page sets text and enabled state in one call, so the current text is read and passed back to
// change the state alone.
void CMainDlg::SetCallInfoDelete(BOOL enable) {
    if (m_pCallInfoPage)
        m_pCallInfoPage->SetItemText(IDC_CALL_DELETE, m_pCallInfoPage->GetItemText(IDC_CALL_DELETE), enable);
}

// Shared by OnStop and the playback monitor, and harmless to repeat: both may run it for the same
// end of a playback. Hold and Continue share one place, so one is shown as the other is hidden.
void CMainDlg::SetIdleButtons() {
    // Whatever ended, Delete comes back with the other buttons.
    SetCallInfoDelete(TRUE);
    m_btnRec->setEnabled(true);
    m_btnPlay->setEnabled(true);
    m_btnStop->setEnabled(false);
    m_btnHold->setEnabled(false);
    m_btnContinue->hide();
    m_btnHold->show();
    if (m_pCallListPage) m_pCallListPage->OnTransportIdle();
}

// Changes the hold flag of the window and of the capture together. Setting m_bHold directly would
// let the two disagree.
void CMainDlg::SetHold(int hold) {
    m_bHold = hold;
    if (m_pCapture) m_pCapture->m_bHold = hold;
}

// ---------------------------------------------------------------------------------------------
// Record

void CMainDlg::OnRec() {
    // The button state is the guard against a second Record; StartRecord itself doesn't test it.
    if (!m_btnRec->isEnabled()) return;
    StartRecord();
}

// With no post box pending the message shows at once. Otherwise it is queued, and the texts are
// captured by value because the caller's strings may be gone when it runs.
void CMainDlg::TellUser(int type, const QString& caption, const QString& text) {
    if (m_nPostBoxes == 0) {
        ShowMessage(type, caption, text);
        return;
    }
    // Asked for while the poll thread waits on this window: shown after it has its answer.
    QueueOnThreadOf(this, [this, type, caption, text] { ShowMessage(type, caption, text); });
}

// Refusals come first: folders, lost device, sound input. Only then is the recording state set and
// the source started. True means the recording was requested; in usb mode the device may still
// fail to answer, which OnRecordStartTimeout handles.
bool CMainDlg::StartRecord() {
    m_bBackupView = 0;
    if (m_pCallInfoPage) m_pCallInfoPage->SetCheck(IDC_CALL_ISSUE, 0);

    // No name at all, a lone space as last name, or an earlier "Unknown" all count as unknown: the
    // box stays empty while m_strFirstName holds "Unknown". Other names are joined without a
    // separator, so a space between them has to be part of one of the strings.
    if ((m_strFirstName.isEmpty() && m_strLastName.isEmpty()) ||
        (m_strFirstName.isEmpty() && m_strLastName == QLatin1String(" ")) ||
        (m_strFirstName == QLatin1String("Unknown") && m_strLastName.isEmpty())) {
        m_edtName->clear();
        m_strFirstName = "Unknown";
    } else {
        m_edtName->setText(m_strFirstName + m_strLastName);
    }
    if (m_strPhoneNumber.isEmpty())
        m_edtNumber->clear();
    else
        m_edtNumber->setText(m_strPhoneNumber);

    if (!CheckFolders()) return false;
    // The mode of this recording holds until it is filed, whatever the options say meanwhile.
    const QString mode = GetRegString("mode_wave_usb", "usb");
    if (mode == QLatin1String("usb") && m_pLink->m_bDeviceLost) {
        TellUser(2, theApp.Msg("#:CAUTION"), theApp.Msg("#:ISNOTCONMESSAGE"));
        return false;
    }
    // This test runs for both modes and before any recording state is set, so a refusal leaves the
    // previous mode, clock and flags alone.
    CWave format;
    format.BuildFormat(1, 8000, 16);
    CAudioDevice input;
    if (!input.IsInputFormat(format)) {
        TellUser(1, theApp.Msg("#:CAUTION"), SoundInputFailureText());
        return false;
    }
    // From here on a failure has to go through AbandonRecordRequest, which takes back the mode,
    // the flags, the timer and the status text.
    m_strActiveRecordMode = mode;

    if (m_pCallInfoPage) {
        m_pCallInfoPage->SetItemText(IDC_CALL_SUBJECT, QString(), TRUE);
        m_pCallInfoPage->SetItemText(IDC_CALL_MEMO, QString(), TRUE);
    }
    m_edtTime->setText("00:00:00");
    // The three counters belong together: OnRecordClock derives the slider position from the
    // seconds and the window number, so resetting only some of them would misplace the slider.
    m_nRecordSeconds = 0;
    m_nSliderPos = 0;
    m_nSliderWindow = 0;
    SetHold(0);
    m_bPlaying = 0;
    m_bRecording = 1;
    m_bLongRecording = 0;
    if (m_pCapture) m_pCapture->m_bLongRecording = 0;
    // A nearly full disk only brings a warning; the recording goes on.
    CheckDiskSpace();
    // m_setRecMod marks an open request. It is set, and the timeout armed, before the start
    // command goes out, so both are in place when the answer arrives. With a request already open
    // the running count is kept.
    if (m_pLink->m_setRecMod == 0) {
        m_nRecordStartTicks = 0;
        SetTimer(TIMER_RECORD_START_TIMEOUT, 1000);
        m_pLink->m_setRecMod = 1;
    }
    m_bPlayMode = 0;
    m_bRecordStarted = 1;
    if (m_pSpectrum) m_pSpectrum->m_nSource = 1;
    m_strStatus = theApp.Msg("#:PANERECORDMESSAGE");
    UpdateStatusBar();

    if (mode == QLatin1String("usb")) {
        // The buttons, the clock and the level display start when the device accepts.
        m_pLink->WriteControlPacket(CommandText(ksw::proto::CMD_RECORD_START));
    } else if (mode == QLatin1String("wave")) {
        CWave wave;
        wave.BuildFormat(1, 8000, 16);
        // Record is tried only after Open has succeeded, and a failure of either closes the
        // recorder so that it isn't left half open.
        bool ok = input.IsInputFormat(wave);
        if (ok) {
            m_WaveRecorder.SetFormat(wave.GetFormat());
            m_WaveRecorder.SetDevice(input);
            m_WaveRecorder.SetSpoolFile(SoundSpoolPath());
            ok = m_WaveRecorder.Open() && m_WaveRecorder.Record(4096);
            if (!ok) m_WaveRecorder.Close();
        }
        if (!ok) {
            TellUser(1, theApp.Msg("#:CAUTION"), SoundInputFailureText());
            // Nothing records: the window must not stay in the recording state.
            AbandonRecordRequest();
            return false;
        }
        // Only a start that worked clears the mark of a lost input; until then
        // SoundInputFailureText keeps asking for a restart.
        m_bSoundInputLost = false;
        if (m_pSpectrum) m_pSpectrum->Start(16, 16, 200, 50);
        // The window as for a recording the device accepted.
        OnRecordStarted(0, 0);
    }
    if (m_pCallInfoPage && m_pCallInfoPage->isVisible()) m_pCallInfoPage->setFocus();
    // Any other mode text records nothing.
    return mode == QLatin1String("usb") || mode == QLatin1String("wave");
}

// The order decides the text. An input lost earlier wins over everything else. Then, if a restart
// is needed, the text depends on whether the device count is 0. Without that need, a count of 0
// gives the "no input" text, and the general wave message is left for inputs that exist but refuse
// the format or fail to start.
QString CMainDlg::SoundInputFailureText() {
    // Each Record opens the input afresh; one that was lost and still fails needs a new start.
    if (m_bSoundInputLost) return LangText("#:SOUNDINPUTRESTARTMESSAGE");
    const bool none = waveInGetNumDevs() == 0;
    // The audio server has inputs that this process cannot reach any more.
    if (waveInNeedsRestart())
        return LangText(none ? "#:SOUNDSERVERLATEMESSAGE" : "#:SOUNDINPUTRESTARTMESSAGE");
    if (none) return LangText("#:NOSOUNDINPUTMESSAGE");
    return theApp.Msg("#:WAVEMESSAGE");
}

void CMainDlg::OnSoundInputLost() {
    // Only a sound-card recording that still runs ends here; a Stop may have filed it already.
    if (!m_WaveRecorder.IsInputLost() || !m_WaveRecorder.IsOpen() || m_bPlayMode != 0 || !m_bRecording ||
        m_strActiveRecordMode != QLatin1String("wave"))
        return;
    // Set before OnStop and kept after it, so that the next Record that fails asks for a restart.
    m_bSoundInputLost = true;
    LogIfEnabled("KSW : Sound input lost, the recording ends here");
    // The recording is ended and handed over for saving before the message shows, so it doesn't
    // wait for the user.
    OnStop();
    ShowMessage(1, theApp.Msg("#:CAUTION"), LangText("#:SOUNDINPUTLOSTMESSAGE"));
}

// Takes back a request that never became a recording: nothing is filed and no stop command is
// sent. The buttons need no reset, since StartRecord doesn't change them itself. Clearing
// m_setRecMod lets the next Record arm its timeout again.
void CMainDlg::AbandonRecordRequest() {
    KillTimer(TIMER_RECORD_START_TIMEOUT);
    m_bRecording = 0;
    m_bRecordStarted = 0;
    m_pLink->m_setRecMod = 0;
    m_strActiveRecordMode.clear();
    m_strStatus = theApp.Msg("#:PANESTOPMESSAGE");
    UpdateStatusBar();
}

// ---------------------------------------------------------------------------------------------
// Stop

void CMainDlg::OnStop() {
    // One Stop for recording and playback; m_bPlayMode picks the branch below. The flags are
    // cleared first, and with m_bRecording at 0 a late OnSoundInputLost returns without stopping a
    // second time.
    SetCallInfoDelete(TRUE);
    m_bRecordStarted = 0;
    SetHold(0);
    m_bRecording = 0;
    if (m_pSpectrum) m_pSpectrum->Stop();
    KillTimer(TIMER_RECORD_CLOCK);
    m_sldPosition->setValue(0);

    if (m_bPlayMode == 0) {
        // The mode kept by StartRecord goes before the option, which may have been changed during
        // the recording.
        const QString mode =
            m_strActiveRecordMode.isEmpty() ? GetRegString("mode_wave_usb", "wave") : m_strActiveRecordMode;
        if (!m_bPlaying) {
            // Read back from the box, so a number typed during the recording replaces the one it
            // started with.
            m_strPhoneNumber = m_edtNumber->text();
            // The usb branch keeps names, number, mode and buttons as they are, because the call
            // isn't filed yet. The wave branch files it here and clears them itself.
            if (mode == QLatin1String("usb")) {
                // The device's stop reply ends the capture and files the call.
                m_pLink->WriteControlPacket(CommandText(ksw::proto::CMD_RECORD_STOP));
            } else {
                // A copy, so that the popup is closed exactly when it was opened, whatever happens
                // to the member meanwhile.
                const bool longRecording = m_bLongRecording != 0;
                if (longRecording) ShowWaitPopup(theApp.Msg("#:WAVESAVEMESSAGE"));
                if (!CheckFolders()) {
                    // The recorder goes on; the popup must not keep the window (and Stop) disabled.
                    if (longRecording) CloseWaitPopup();
                    return;
                }
                KillTimer(TIMER_RECORD_START_TIMEOUT);
                if (m_pCallInfoPage) SaveRecording(m_pCallInfoPage->InsertNewCall());
                if (longRecording) {
                    CloseWaitPopup();
                    m_bLongRecording = 0;
                }
                // Cleared only after saving. Unless new values are set, the next StartRecord then
                // begins with "Unknown" and an empty number.
                m_strFirstName.clear();
                m_strLastName.clear();
                m_strPhoneNumber.clear();
                m_strActiveRecordMode.clear();
                SetIdleButtons();
            }
        }
    } else {
        // The pointer is cleared right after the stream is closed, because the monitor, OnHold and
        // OnContinue take a non-null m_pStream as a usable one.
        if (m_pStream) {
            FSOUND_StopSound(FSOUND_ALL);
            FSOUND_Stream_Stop(m_pStream);
            FSOUND_Stream_Close(m_pStream);
            m_pStream = nullptr;
        }
        m_nChannel = -1;
        m_bChannelOk = 0;
        m_bPaused = 0;
        m_nPlayState = 3;
        if (!m_WavePlayer.Close()) ShowMessage(1, theApp.Msg("#:CAUTION"), theApp.Msg("#:WAVEMESSAGE"));
        SetIdleButtons();
    }
    m_bPlaying = 0;
    // Cleared after a playback too, so the next StartRecord finds no open request and starts its
    // timeout.
    m_pLink->m_setRecMod = 0;
    m_strStatus = theApp.Msg("#:PANESTOPMESSAGE");
    UpdateStatusBar();
}

// ---------------------------------------------------------------------------------------------
// Play

void CMainDlg::OnPlay() {
    // While a recording or a playback runs nothing happens: showing a call now would put its texts
    // into the details of the call being recorded.
    if (!m_btnPlay->isEnabled()) return;
    // A playback started from the search needs no row. Otherwise the current row must lie inside
    // the list, as it may be -1 or past the end.
    const bool hasRow = !m_bPlayFromSearch && m_pCallListPage && m_pCallListPage->m_nCurRow >= 0 &&
                        m_pCallListPage->m_nCurRow < m_pCallListPage->GetItemCount();
    if (hasRow) m_pCallListPage->ShowCall(m_pCallListPage->m_nCurRow);
    if (!m_bPlayFromSearch && !hasRow) {
        ShowMessage(2, theApp.Msg("#:CAUTION"), theApp.Msg("#:SELECTMESSAGE"));
        return;
    }
    // The checks up to the opened stream change no playback flag, so each refusal can simply
    // return.
    m_strPlayFile = GetSelectedRecordingPath();
    if (m_strPlayFile.isEmpty() || !m_Common.FileExist(m_strPlayFile)) {
        ShowMessage(2, theApp.Msg("#:CAUTION"), theApp.Msg("#:RECFILENOTMESSAGE"));
        return;
    }
    if (!CheckFolders()) return;
    m_strOpenedFile = m_strPlayFile;
    // FSOUND_MPEGACCURATE makes FMOD determine the exact length of an MP3 at opening, which costs
    // time but gives correct total time and seeking for variable bit rates.
    m_pStream = FSOUND_Stream_Open(m_strOpenedFile,
                                   FSOUND_MPEGACCURATE | FSOUND_SIGNED | FSOUND_MONO | FSOUND_16BITS, 0, 0);
    if (!m_pStream) {
        ShowMessage(2, theApp.Msg("#:CAUTION"), theApp.Msg("#:SOUNDCARDNOTMESSAGE"));
        return;
    }
    // Disabled only once the playback is under way: a refused Play leaves Delete as it was.
    SetCallInfoDelete(FALSE);
    SetHold(0);
    m_bPaused = 0;
    m_bPlaying = 1;
    if (m_pSpectrum) {
        m_pSpectrum->m_nSource = 0;
        m_pSpectrum->StartIfIdle(16, 16, 80, 50);
    }
    // Must be set before the stream is played: if no channel is found, OnStop has to take its
    // playback branch to close the stream instead of filing a recording.
    m_bPlayMode = 1;
    m_strStatus = theApp.Msg("#:PANEPLAYMESSAGE");
    UpdateStatusBar();
    m_nChannel = FSOUND_Stream_Play(FSOUND_FREE, m_pStream);
    // Slider 0 is full volume 250 and slider 250 is silence; a slider at 50 plays at 200.
    FSOUND_SetVolume(m_nChannel, 250 - m_sldVolume->value());
    m_bChannelOk = m_nChannel >= 0 ? 1 : 0;
    if (!m_bChannelOk) {
        ShowMessage(1, "error", "Play Error");
        // Nothing plays and the monitor never ends a playback without a channel: back to idle.
        OnStop();
        return;
    }
    FSOUND_SetPan(m_nChannel, FSOUND_STEREOPAN);
    m_nPlayState = 4;
    // The range is the stream length in thousands of bytes: 1234567 bytes give 0 to 1234. Signals
    // are blocked because a new range can also move the value.
    m_sldPosition->blockSignals(true);
    m_sldPosition->setRange(0, FSOUND_Stream_GetLength(m_pStream) / 1000);
    m_sldPosition->blockSignals(false);
    m_btnRec->setEnabled(false);
    // The disabled Play button is also the guard at the top of OnPlay and holds back the backup
    // timer.
    m_btnPlay->setEnabled(false);
    m_btnStop->setEnabled(true);
    m_btnHold->setEnabled(true);
}

// ---------------------------------------------------------------------------------------------
// Hold and Continue

void CMainDlg::OnHold() {
    // Set first: with m_bHold on, the record clock stops counting and the monitor stops updating
    // the time and the slider.
    SetHold(1);
    if (m_bPlayMode == 0) {
        m_strStatus = theApp.Msg("#:PANEHOLDRECORDMESSAGE");
        UpdateStatusBar();
        if (!m_WaveRecorder.Pause()) ShowMessage(1, theApp.Msg("#:CAUTION"), theApp.Msg("#:WAVEMESSAGE"));
    } else if (m_pStream && m_nChannel >= 0) {
        m_strStatus = theApp.Msg("#:PANEHOLDPLAYMESSAGE");
        UpdateStatusBar();
        // A toggle, not a fixed "pause": a second call without OnContinue would resume the sound.
        // m_bPaused changes only when FMOD accepts, so it follows the channel's real state. From 0
        // it becomes 1 and the play state 5.
        if (FSOUND_SetPaused(m_nChannel, m_bPaused ? 0 : 1)) m_bPaused = !m_bPaused;
        m_nPlayState = m_bPaused ? 5 : 4;
    }
    m_btnContinue->show();
    m_btnHold->hide();
}

void CMainDlg::OnContinue() {
    // The counterpart of OnHold: recording resumes through the recorder, playback through the same
    // pause toggle.
    SetHold(0);
    if (m_bPlayMode == 0) {
        m_strStatus = theApp.Msg("#:PANERECORDMESSAGE");
        UpdateStatusBar();
        if (!m_WaveRecorder.Continue()) {
            // The input went away while held: the recording ends as for any lost input.
            if (m_WaveRecorder.IsOpen() && m_bRecording) {
                m_bSoundInputLost = true;
                OnStop();
                ShowMessage(1, theApp.Msg("#:CAUTION"), LangText("#:SOUNDINPUTLOSTMESSAGE"));
                return;
            }
            ShowMessage(1, theApp.Msg("#:CAUTION"), theApp.Msg("#:WAVEMESSAGE"));
        }
    } else if (m_pStream && m_nChannel >= 0) {
        if (FSOUND_SetPaused(m_nChannel, m_bPaused ? 0 : 1)) m_bPaused = !m_bPaused;
        // If the channel is still paused after the toggle, the state stays 5 and the status text
        // of the hold is kept.
        if (m_bPaused) {
            m_nPlayState = 5;
        } else {
            m_nPlayState = 4;
            m_strStatus = theApp.Msg("#:PANEPLAYMESSAGE");
            UpdateStatusBar();
        }
    }
    m_btnContinue->hide();
    m_btnHold->show();
}

// ---------------------------------------------------------------------------------------------
// Sliders

void CMainDlg::OnVolumeReleased() {
    // What is stored is the volume, not the slider position: a slider at 50 saves 200.
    const int v = 250 - m_sldVolume->value();
    FSOUND_SetVolume(m_nChannel, v);
    SetRegString("VOLUME_INITVALUE", QString::number(v));
}

// Steps of 25 that end at the limit: 240 becomes 250, not 265, and the slider goes to 0. setValue
// emits no sliderReleased, so the stored volume doesn't change.
void CMainDlg::OnVolumeUp() {
    int v = 250 - m_sldVolume->value();
    if (v == 250) return;
    v = std::min(v + 25, 250);
    FSOUND_SetVolume(m_nChannel, v);
    m_sldVolume->setValue(250 - v);
}

// The same step downwards: from 10 the volume becomes 0 and the slider 250.
void CMainDlg::OnVolumeDown() {
    int v = 250 - m_sldVolume->value();
    if (v == 0) return;
    v = std::max(v - 25, 0);
    FSOUND_SetVolume(m_nChannel, v);
    m_sldVolume->setValue(250 - v);
}

// Turns thousands of bytes back into bytes: a slider at 617 seeks to byte 617000. It relies on the
// range that OnPlay set.
void CMainDlg::OnPositionReleased() {
    FSOUND_Stream_SetPosition(m_pStream, unsigned(m_sldPosition->value()) * 1000u);
}

// ---------------------------------------------------------------------------------------------
// Folders and free space

BOOL CMainDlg::CheckFolders() {
    // Both folders are tested even if the first is missing, so the user hears of both at once.
    // Nothing is created here; that is the work of CreateFolders.
    BOOL result = TRUE;
    if (!FolderExists(GetRegString("WAVEDIR", m_Common.GetProgramDir() + "/Wave"))) {
        TellUser(2, theApp.Msg("#:CAUTION"), theApp.Msg("#:WAVEDIRNOTMESSAGE"));
        result = FALSE;
    }
    if (!FolderExists(GetRegString("BACKUPDIR", m_Common.GetProgramDir() + "/Backup"))) {
        TellUser(2, theApp.Msg("#:CAUTION"), theApp.Msg("#:BACKUPDIRNOTMESSAGE"));
        result = FALSE;
    }
    return result;
}

// The default folders under the program folder come first, so they exist even if the registry key
// can't be opened. The configured ones follow.
void CMainDlg::CreateFolders() {
    const QString program = m_Common.GetProgramDir();
    m_Common.CreateDirectories(program + "/Wave");
    m_Common.CreateDirectories(program + "/Backup");
    m_Common.CreateDirectories(program + "/Backup/Wave");
    CRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!reg.SetKey("SOFTWARE\\KSW", TRUE)) return;
    const QString wave = reg.ReadString("WAVEDIR", program + "/Backup/Wave");
    const QString backup = reg.ReadString("BACKUPDIR", program + "/Backup");
    if (!wave.isEmpty()) m_Common.CreateDirectories(wave);
    // The configured backup folder gets its own Wave subfolder, like the default one.
    if (!backup.isEmpty()) {
        m_Common.CreateDirectories(backup);
        m_Common.CreateDirectories(backup + "/Wave");
    }
}

// Example: 100 GB in total with 4 GB free gives total 102400 and used 98304, so 96 percent and
// "4.00 GB". Exactly 1024 MB free still shows as "1024 MB". usedPercent may be null. A total under
// 1 MB, or the -1 Qt reports for an invalid drive, gives 0 percent instead of a division by zero.
QString CMainDlg::FormatDiskSpace(qint64 totalBytes, qint64 freeBytes, int* usedPercent) {
    const qint64 total = totalBytes / 1024 / 1024;
    const qint64 used = (totalBytes / 1024 - freeBytes / 1024) / 1024;
    const qint64 free = freeBytes / 1024 / 1024;
    if (usedPercent) *usedPercent = total > 0 ? int(double(used) / double(total) * 100.0) : 0;
    const QString size = free > 1024 ? QString::asprintf("%.2f GB", double(free) / 1024.0)
                                     : QString::asprintf("%d MB", int(free));
    return "Free Space: " + size + " ";
}

// Measures the drive that holds the program folder. The text goes into m_strDiskSpace as a side
// effect; the percentage is returned.
int CMainDlg::ComputeDiskSpace() {
    const QStorageInfo drive(m_Common.GetProgramDir());
    int percent = 0;
    m_strDiskSpace = FormatDiskSpace(drive.bytesTotal(), drive.bytesFree(), &percent);
    return percent;
}

void CMainDlg::CheckDiskSpace() {
    // The percentage is cut to a whole number, so 94.9 still passes and the warning starts at a
    // full 95.
    if (ComputeDiskSpace() >= 95) TellUser(2, theApp.Msg("#:NOTIFY"), theApp.Msg("#:DISKMESSAGE"));
}

// The percentage is ignored here, so the 5-second timer refreshes the text without warning; only
// StartRecord warns.
void CMainDlg::UpdateDiskSpaceText() {
    ComputeDiskSpace();
    UpdateStatusBar();
}

// ---------------------------------------------------------------------------------------------
// Level display of a device recording

void CMainDlg::StartLevelDisplay() {
    if (!m_pSpectrum) return;
    // 1 is the source value of recordings, as in StartRecord; OnPlay sets 0. It is set before
    // Start so that the display doesn't begin with the source of an earlier playback.
    m_pSpectrum->m_nSource = 1;
    m_pSpectrum->Start(16, 16, 80, 50);
}

void CMainDlg::StopLevelDisplay() {
    if (m_pSpectrum) m_pSpectrum->Stop();
}
