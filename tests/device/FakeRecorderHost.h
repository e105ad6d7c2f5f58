#pragma once
// A stand-in for the main window: records the link's messages and boxes. It holds a real
// foundation over a scratch program folder of its own: the link's settings are the foundation's
// and its log lines go to the daily log there.
#include "app/Foundation.h"
#include "app/MainApp.h"
#include "app/MainMessages.h"
#include "device/DeviceLink.h"
#include "platform/msgbox.h"
#include "tests/app/programfolder.h"
#include "tests/support/recordingnotice.h"

#include <QObject>
#include <mutex>
#include <vector>

class CFakeRecorderHost : public QObject, public CMsgTarget, public CRecorderHost {
public:
    // The program's texts are English; boxes without owner are recorded as "system|caption|text".
    CFakeRecorderHost() {
        theApp.SetLanguage(1);
        StartDailyLog(foundation);
        m_previousBoxHandler =
            SetMessageBoxHandler([this](const QString& text, const QString& caption, unsigned) {
                std::lock_guard g(m_lock);
                m_systemBoxes.push_back(QString("system|%1|%2").arg(caption, text));
                return 1;
            });
    }
    ~CFakeRecorderHost() override { SetMessageBoxHandler(m_previousBoxHandler); }

    struct Msg {
        UINT msg;
        LPARAM lParam;
        QString text;
    };

    CDeviceLink* m_pLink = nullptr;
    std::atomic<bool> m_bPlaying{false};
    std::atomic<bool> m_bEnding{false};
    // What the window answers a record request of the telephone.
    std::atomic<LRESULT> m_nRecordRequestResult{0};
    CScratchProgram program;
    CRecordingNotice notice;
    CFoundation foundation;

    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        QString text;
        if (msg == WM_CALLER_NUMBER || msg == WM_FIRMWARE_VERSION)
            text = ParamText(static_cast<std::uintptr_t>(lParam));
        {
            std::lock_guard g(m_lock);
            m_msgs.push_back({msg, lParam, text});
        }
        if (m_pLink && msg == WM_DEVICE_STATE) return m_pLink->OnDeviceState(wParam, lParam);
        if (msg == WM_PHONE_RECORD_REQUEST) return m_nRecordRequestResult;
        if (m_pLink && msg == WM_FIRMWARE_VERSION) return m_pLink->OnFirmwareVersion(wParam, lParam);
        return 0;
    }

    QObject* HostWindow() override { return this; }
    bool IsEnding() override { return m_bEnding; }
    bool IsPlaying() override { return m_bPlaying; }
    void SetVolumeSlider(int v) override { m_nVolume = v; }
    void FinishCapture() override { ++m_nFinishCaptures; }
    void KillRecordStartTimeout() override { ++m_nTimeoutsKilled; }

    std::vector<Msg> Messages() {
        std::lock_guard g(m_lock);
        return m_msgs;
    }
    int Count(UINT msg) {
        std::lock_guard g(m_lock);
        int n = 0;
        for (const Msg& m : m_msgs)
            n += m.msg == msg;
        return n;
    }
    // The daily log's lines since the last Clear.
    std::vector<QString> Log() {
        const QStringList lines = DailyLogLines();
        return std::vector<QString>(lines.begin() + std::min<qsizetype>(m_nLogSeen, lines.size()),
                                    lines.end());
    }
    // The program's boxes as "type|caption|text", then the boxes without owner.
    std::vector<QString> Boxes() {
        std::vector<QString> boxes;
        for (const ShownBox& b : notice.boxes)
            boxes.push_back(QString("%1|%2|%3").arg(b.type).arg(b.caption, b.text));
        std::lock_guard g(m_lock);
        boxes.insert(boxes.end(), m_systemBoxes.begin(), m_systemBoxes.end());
        return boxes;
    }
    void Clear() {
        m_nLogSeen = DailyLogLines().size();
        notice.boxes.clear();
        std::lock_guard g(m_lock);
        m_msgs.clear();
        m_systemBoxes.clear();
    }

    std::atomic<int> m_nVolume{-1};
    std::atomic<int> m_nFinishCaptures{0};
    std::atomic<int> m_nTimeoutsKilled{0};

private:
    std::mutex m_lock;
    std::vector<Msg> m_msgs;
    std::vector<QString> m_systemBoxes;
    qsizetype m_nLogSeen = 0;
    MessageBoxHandler m_previousBoxHandler;
};
