#pragma once
// A stand-in for the main dialog: records the link's messages, log lines and boxes.
#include "app/MainMessages.h"
#include "device/DeviceLink.h"

#include <QObject>
#include <map>
#include <mutex>
#include <vector>

class CFakeRecorderHost : public QObject, public CMsgTarget, public CRecorderHost {
public:
    struct Msg {
        UINT msg;
        LPARAM lParam;
        QString text;
    };

    CDeviceLink* m_pLink = nullptr;
    std::atomic<bool> m_bPlaying{false};
    // What the window answers a record request of the telephone.
    std::atomic<LRESULT> m_nRecordRequestResult{0};
    std::map<QString, int> m_regInts;
    std::map<QString, QString> m_regStrings;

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
    void LogIfEnabled(const QString& text) override {
        std::lock_guard g(m_lock);
        m_log.push_back(text);
    }
    int GetRegInt(const QString& name, int def) override {
        std::lock_guard g(m_lock);
        auto it = m_regInts.find(name);
        return it == m_regInts.end() ? def : it->second;
    }
    QString GetRegString(const QString& name, const QString& def) override {
        std::lock_guard g(m_lock);
        auto it = m_regStrings.find(name);
        return it == m_regStrings.end() ? def : it->second;
    }
    void SetRegString(const QString& name, const QString& value) override {
        std::lock_guard g(m_lock);
        m_regStrings[name] = value;
    }
    QString AppText(const QString& key) override { return "text of " + key; }
    int ShowMessage(int type, const QString& caption, const QString& text) override {
        std::lock_guard g(m_lock);
        m_boxes.push_back(QString("%1|%2|%3").arg(type).arg(caption, text));
        return 1;
    }
    void ShowSystemWarning(const QString& caption, const QString& text) override {
        std::lock_guard g(m_lock);
        m_boxes.push_back(QString("system|%1|%2").arg(caption, text));
    }
    bool IsPlaying() override { return m_bPlaying; }
    void SetVolumeSlider(int v) override { m_nVolume = v; }
    void FinishCapture() override { ++m_nFinishCaptures; }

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
    std::vector<QString> Log() {
        std::lock_guard g(m_lock);
        return m_log;
    }
    std::vector<QString> Boxes() {
        std::lock_guard g(m_lock);
        return m_boxes;
    }
    void Clear() {
        std::lock_guard g(m_lock);
        m_msgs.clear();
        m_log.clear();
        m_boxes.clear();
    }

    std::atomic<int> m_nVolume{-1};
    std::atomic<int> m_nFinishCaptures{0};

private:
    std::mutex m_lock;
    std::vector<Msg> m_msgs;
    std::vector<QString> m_log;
    std::vector<QString> m_boxes;
};
