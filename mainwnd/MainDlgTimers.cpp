// The main window's timers, one dispatch, and the start of the playback engine.
#include "mainwnd/MainDlg.h"

#include "app/LangFile.h"
#include "app/MainApp.h"
#include "controls/CustomTabCtrl.h"
#include "device/CallCapture.h"
#include "device/DeviceDebugDlg.h"
#include "device/DeviceLink.h"
#include "mainwnd/SpectrumBars.h"
#include "platform/sound.h"

#include <QLineEdit>
#include <QSlider>

// Hours don't wrap at 24 and r is what remains under an hour: 3725 gives h = 1 and r = 125, so
// "01:02:05".
QString CMainDlg::FormatSeconds(int seconds) {
    const int h = seconds / 3600;
    const int r = seconds - 3600 * h;
    return QString::asprintf("%02d:%02d:%02d", h, r / 60, r % 60);
}

void CMainDlg::ConnectTransportControls() {
    // sliderReleased comes only from the user letting go of the handle, so the setValue calls of
    // the timers move the slider without causing a seek.
    connect(m_sldVolume, &QSlider::sliderReleased, this, [this] { OnVolumeReleased(); });
    connect(m_sldPosition, &QSlider::sliderReleased, this, [this] { OnPositionReleased(); });
}

// Meant to run once per window, since a second call would connect the sliders again and run their
// handlers twice. It returns 1 with or without a sound output.
int CMainDlg::InitSound() {
    ConnectTransportControls();
    // FMOD takes the output, driver and mixer only before FSOUND_Init, so an open engine is closed
    // first. The chain below stops at the first step that fails.
    FSOUND_Close();
    // Without a sound output nothing can play (Play then says so), but the clock, the free-space
    // text, the backup schedule and the buttons work all the same.
    const bool soundOk = FSOUND_SetOutput(FSOUND_OUTPUT_DSOUND) && FSOUND_SetDriver(0) &&
                         FSOUND_SetMixer(FSOUND_MIXER_QUALITY_AUTODETECT) && FSOUND_Init(22050, 32, 0);
    // The FFT unit is off by default, and FMOD delivers no spectrum data until it is active.
    if (soundOk)
        FSOUND_DSP_SetActive(FSOUND_DSP_GetFFTUnit(), 1);
    else
        LogIfEnabled("KSW : Sound output not available");
    m_btnContinue->hide();
    m_btnHold->show();
    m_btnStop->setEnabled(false);
    m_btnHold->setEnabled(false);
    if (m_pSpectrum) m_pSpectrum->m_pOwner = this;
    SetTimer(TIMER_DISK_SPACE, 5000);
    SetTimer(TIMER_PLAYBACK_MONITOR, 500);
    SetTimer(TIMER_AUTO_BACKUP, 5000);
    // setRange can change the value and emit signals, which nobody should act on during setup. The
    // slider runs inverted: volume is 250 minus its value.
    m_sldVolume->blockSignals(true);
    m_sldVolume->setRange(0, 250);
    m_sldVolume->blockSignals(false);
    if (m_tabUpper) m_tabUpper->setFont(m_TabFont);
    if (m_tabLower) m_tabLower->setFont(m_TabFont);
    return 1;
}

void CMainDlg::OnTimer(UINT id) {
    if (id == TIMER_RECORD_START_TIMEOUT) {
        OnRecordStartTimeout();
        return;
    }
    if (id == TIMER_START_IN_TRAY) {
        // One shot: stopped before the window is minimized, so it can't fire again.
        KillTimer(TIMER_START_IN_TRAY);
        SendMessage(this, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    }
    if (id == TIMER_PLAYBACK_MONITOR) {
        OnPlaybackMonitor();
        return;
    }
    if (id == TIMER_RECORD_CLOCK) OnRecordClock();
    if (id == TIMER_DISK_SPACE) UpdateDiskSpaceText();
    if (id == TIMER_AUTO_BACKUP) {
        // Play is disabled while a playback runs, so the backup check waits; the next tick tries
        // again 5 seconds later.
        if (!m_btnPlay->isEnabled()) return;
        if (m_pBackup) m_pBackup->CheckSchedule();
    }
    if (id == TIMER_CONVERT_RAW && m_pCapture) m_pCapture->ConvertRawDataToRealData();
    if (id == TIMER_LOOP_TEST && m_pLoopTest) m_pLoopTest->OnLoopTimer();
}

// Runs once a second from StartRecord on. The timer ends itself as soon as one part of the waiting
// condition fails, for example when the record clock runs or the capture reports a device
// recording.
void CMainDlg::OnRecordStartTimeout() {
    ++m_nRecordStartTicks;
    if (m_nRecordStartTicks == 1) LogIfEnabled("KSW : Time Out");
    // A device request still unanswered: wait a few ticks more, then give the window back instead
    // of leaving it waiting for an answer that will not come.
    const bool waiting = m_strActiveRecordMode == QLatin1String("usb") && m_bRecording &&
                         m_pLink->m_setRecMod && !(m_pCapture && m_pCapture->m_bDeviceRecording) &&
                         !IsTimerRunning(TIMER_RECORD_CLOCK);
    if (!waiting) {
        KillTimer(TIMER_RECORD_START_TIMEOUT);
        return;
    }
    // From here the request is given up. AbandonRecordRequest stops this timer before the message
    // appears, so no further tick can raise a second one.
    if (m_nRecordStartTicks < kRecordStartGiveUpTicks) return;
    LogIfEnabled("KSW : Record Start not answered");
    AbandonRecordRequest();
    CLangFile lang(m_Foundation.LanguageNumber());
    ShowMessage(2, theApp.Msg("#:CAUTION"), lang.GetText("#:RECORD_NO_ANSWER"));
}

// Runs every 500 ms. The open state of the stream gives a first play state, which the channel then
// overrides with 4 while it plays or 5 while it is paused.
void CMainDlg::OnPlaybackMonitor() {
    if (!m_pStream) {
        m_nPlayState = 2;
        return;
    }
    switch (FSOUND_Stream_GetOpenState(m_pStream)) {
    case 0:
        m_nPlayState = 1;
        break;
    case -1:
        m_nPlayState = 2;
        break;
    case -2:
        m_nPlayState = 0;
        break;
    case -3:
        m_nPlayState = 2;
        break;
    case -4:
        m_nPlayState = 8;
        break;
    case -5:
        m_nPlayState = 9;
        break;
    default:
        break;
    }
    // Without a channel the end of a playback can't be seen, so the stop at the bottom must not be
    // reached.
    if (m_nChannel == -1) return;
    if (FSOUND_IsPlaying(m_nChannel)) {
        m_nPlayState = 4;
        const int e = FSOUND_Stream_GetTime(m_pStream) / 1000;
        const int t = FSOUND_Stream_GetLengthMs(m_pStream) / 1000;
        const QString shortText = FormatSeconds(e);
        const QString fullText = shortText + " / " + FormatSeconds(t);
        if (m_bHold == 1) {
            if (shortText != m_strLastPlayTime) {
                OnHold();
                OnContinue();
                OnHold();
            }
        } else {
            m_edtTime->setText(fullText);
            // The position is in bytes and the slider in thousands of bytes, matching the range
            // set by OnPlay.
            m_sldPosition->setValue(int(FSOUND_Stream_GetPosition(m_pStream) / 1000u));
        }
        m_strLastPlayTime = shortText;
    } else if (FSOUND_GetPaused(m_nChannel)) {
        m_nPlayState = 5;
    }
    // A channel that neither plays nor is paused has run out. OnStop closes the stream and clears
    // m_pStream, so the next tick leaves at the first test.
    if (m_nPlayState != 4 && m_nPlayState != 5) {
        SetIdleButtons();
        // Playing set around the call keeps Stop's recording branch out of it.
        m_bPlaying = 1;
        OnStop();
        m_bPlaying = 0;
    }
}

// Counts timer ticks, not clock time; ticks during Hold are not counted.
void CMainDlg::OnRecordClock() {
    if (!m_bHold) ++m_nRecordSeconds;
    const int h = m_nRecordSeconds / 3600;
    const int m = (m_nRecordSeconds - 3600 * h) / 60;
    // A recording is long from 120 seconds on: 119 gives m = 1, 120 gives m = 2. The test of h is
    // needed because m starts at 0 again with each hour.
    if (m >= 2 || h > 0) {
        m_bLongRecording = 1;
        if (m_pCapture) m_pCapture->m_bLongRecording = 1;
    }
    m_edtTime->setText(FormatSeconds(m_nRecordSeconds));
    // The slider covers 600 seconds at a time. At second 601 it returns to 0, the window number
    // becomes 1 and the increment below puts the slider at 1; the next return comes at second
    // 1201.
    if (m_nRecordSeconds - m_nSliderWindow * 600 > 600) {
        m_nSliderPos = 0;
        ++m_nSliderWindow;
    }
    if (!m_bHold) ++m_nSliderPos;
    m_sldPosition->setValue(m_nSliderPos);
}
