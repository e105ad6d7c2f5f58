#pragma once
// The recorder's service window: every control packet sent and received, preset commands, the
// telephone's keys, and the module's loop tests (a control echo test and a stream test).
#include "device/CallCapture.h"
#include "platform/winmsg.h"

#include <QDialog>
#include <QString>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class CDeviceDebugDlg;

// The loop tests; their state lives with the main window, which owns one of these.
class CLoopTest {
public:
    struct Io {
        std::function<void(const QString&)> writeControlPacket; // logged command texts
        std::function<int(const unsigned char*)> writeCommand;  // raw 64-byte packet, -1 on failure
        std::function<int(unsigned char*)> readStream2;         // one stream block, -1 when closed
        std::function<void()> onStreamLost;                     // mark the link lost, close the device
        std::function<void(const QString&, const QString&)> showWarning; // caption key, text key
        std::function<void(bool)> setLoopTimer;                 // TIMER_LOOP_TEST on or off (main thread)
    };
    explicit CLoopTest(Io io);
    ~CLoopTest();

    // The window that shows the counters; null while it is closed (nothing is written then).
    void SetDialog(CDeviceDebugDlg* dlg);

    void StartBulkLoopTest();
    void StopBulkLoopTest();
    // The 100 ms tick of TIMER_LOOP_TEST.
    void OnLoopTimer();
    void SendLoopTestPacket();
    // Control-poll thread.
    void HandleLoopTestEcho(const unsigned char* packet);
    void HandleBulkLoopTestReply(const unsigned char* packet);
    void StartLoopTestReadThread();
    unsigned char ReadLoopTestBlock(unsigned char expected);
    QString GetLoopTestElapsed() const;
    static QString GetTimeStamp();
    bool IsTimerRunning() const { return m_nLoopTimer != 0; }

    static constexpr int TIMER_LOOP_TEST = 1;

    std::atomic<int> m_nLoopCounter{0};
    std::atomic<int> m_nLoopSent{0};
    std::atomic<int> m_nLoopErrors{0};
    std::atomic<int> m_bLoopEchoOk{0};
    std::atomic<int> m_nBulkTotal{0};
    std::atomic<int> m_nBulkErrors{0};
    std::atomic<int> m_bLoopReadRun{1};
    std::atomic<int> m_nLoopTimer{0};
    SYSTEMTIME m_tmLoopStart{};
    // 1 while the window's Loop button says "Loop Stop".
    std::atomic<int> m_bLoopRunning{0};

private:
    void LoopTestReadThread();
    void ShowField(int id, const QString& text);

    Io m_io;
    std::mutex m_lock; // the dialog pointer and the thread object
    CDeviceDebugDlg* m_pDlg = nullptr;
    std::thread m_readThread;
    std::atomic<bool> m_bExit{false};
};

// The byte the next stream block of the loop test must carry; carried over between runs.
extern std::atomic<unsigned char> g_byLoopExpected;

class CDeviceDebugDlg : public QDialog {
    Q_OBJECT
public:
    enum {
        IDD = 30725,
        IDC_TRACE = 1001,
        IDC_PACKET = 1002,
        IDC_SEND = 1003,
        IDC_CONNECT = 1004,
        IDC_REC_STOP = 1005,
        IDC_REC_START = 1006,
        IDC_REC_DKT_STOP = 1007,
        IDC_LOOP = 1010,
        IDC_RECV = 1017,
        IDC_VIEW_CLEAR = 1019,
        IDC_DEBUG_MOD_START = 1020,
        IDC_CTI_MODE_ON = 1021,
        IDC_DKT_DATA = 1022,
        IDC_REC_DIR_BOTH = 1023,
        IDC_CTI_MODE_OFF = 1043,
        IDC_REC_DIR_TX = 1044,
        IDC_REC_DIR_RX = 1045,
        IDC_TEST_TEL = 1046,
        // The telephone's keys.
        IDC_KEY_1 = 1025,
        IDC_KEY_2 = 1026,
        IDC_KEY_3 = 1027,
        IDC_KEY_4 = 1028,
        IDC_KEY_5 = 1029,
        IDC_KEY_6 = 1030,
        IDC_KEY_7 = 1031,
        IDC_KEY_8 = 1032,
        IDC_KEY_9 = 1033,
        IDC_KEY_STAR = 1034,
        IDC_KEY_0 = 1035,
        IDC_KEY_HASH = 1036,
        IDC_KEY_REDIAL = 1037,
        IDC_KEY_TRAN = 1038,
        IDC_KEY_SPD = 1039,
        IDC_KEY_CONF = 1040,
        IDC_KEY_CBK = 1041,
        IDC_KEY_MUTE = 1042,
        IDC_KEY_ICM = 1050,
        IDC_KEY_MON = 1051,
        IDC_KEY_HOLD = 1052,
        IDC_KEY_DND = 1053,
        IDC_KEY_FLS = 1054,
        IDC_KEY_VOL = 1055,
        IDC_KEY_VOH = 1056,
        IDC_KEY_OFF_HOOK = 1057,
        IDC_KEY_ON_HOOK = 1058,
        IDC_START_TIME = 1061,
        IDC_ELAPSED = 1062,
        IDC_BULK_ERRORS = 1063,
        IDC_INT_ERRORS = 1065,
    };

    // What the window needs of the main window.
    struct Host {
        std::function<void(const QString&)> writeControlPacket;
        std::atomic<int>* setRecMod = nullptr;   // 1 while a device recording is requested or running
        std::atomic<int>* debugWindow = nullptr; // 1 while the window takes traces
    };
    CDeviceDebugDlg(Host host, CLoopTest* loop, QWidget* parent);

    void AppendTrace(const QString& text);
    void ClearTrace();
    void SetItemText(int id, const QString& text, BOOL enable);
    QString GetItemText(int id) const;
    void EnableItem(int id, BOOL enable);
    void CheckItem(int id);
    void EnableKeys(BOOL enable);
    void OnSend();
    void SendKeyPacket(const QString& keyText);
    void OnLoopStartStop();
    QWidget* Item(int id) const;
    int DoModal();

protected:
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void done(int r) override;

private:
    void OnInitDialog();
    void OnPreset(int id);

    Host m_host;
    CLoopTest* m_pLoop;
    QPlainTextEdit* m_ctlTrace;
    std::map<int, QWidget*> m_items;
    std::map<int, QString> m_presets;
    std::map<int, QString> m_keys;
};
