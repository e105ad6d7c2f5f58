/*
 * Runs two loop tests of the recorder module and the modal service window that shows their
 * counters and sends command packets by hand. CDeviceDebugDlg builds its controls from two tables
 * and hands packet texts to the host's write function: a preset only fills the packet field, a key
 * sends at once. CLoopTest sends echo packets on a timer and reads stream blocks on its own
 * thread. Its results reach the window through ShowField. DoModal attaches the window to the test
 * and detaches it again, so a test can go on with no window open.
 */
#include "device/DeviceDebugDlg.h"
#include "device/HexConverter.h"
#include "device/ModuleProtocol.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <cstring>

std::atomic<unsigned char> g_byLoopExpected{0};

using namespace ksw::proto;

namespace {

SYSTEMTIME LocalNow() {
    const QDateTime now = QDateTime::currentDateTime();
    SYSTEMTIME t{};
    t.wYear = static_cast<std::int16_t>(now.date().year());
    t.wMonth = static_cast<std::int16_t>(now.date().month());
    // Qt numbers the days from Monday 1 to Sunday 7; SYSTEMTIME wants Sunday as 0, which 7 % 7
    // gives while the other days keep their number.
    t.wDayOfWeek = static_cast<std::int16_t>(now.date().dayOfWeek() % 7);
    t.wDay = static_cast<std::int16_t>(now.date().day());
    t.wHour = static_cast<std::int16_t>(now.time().hour());
    t.wMinute = static_cast<std::int16_t>(now.time().minute());
    t.wSecond = static_cast<std::int16_t>(now.time().second());
    t.wMilliseconds = static_cast<std::int16_t>(now.time().msec());
    return t;
}

using D = CDeviceDebugDlg;

struct Preset {
    int id;
    const char* caption;
    QString packet;
};
// Key codes of the telephone's keys: pressed, then released.
QString KeyData(std::uint8_t press, std::uint8_t release) {
    return CommandText(CMD_CTI_PHONE_DATA, {press, release});
}
const Preset kPresets[] = {
    {D::IDC_CONNECT, "Connect", CommandText(CMD_CONNECT)},
    {D::IDC_REC_START, "Rec Start", CommandText(CMD_RECORD_START)},
    {D::IDC_REC_STOP, "Rec Stop", CommandText(CMD_RECORD_STOP)},
    {D::IDC_REC_DKT_STOP, "Rec DKT Stop", CommandText(EVT_PHONE_RECORD_STOP)},
    {D::IDC_DEBUG_MOD_START, "Debug MOD Start", CommandText(CMD_DEBUG_MODE)},
    {D::IDC_CTI_MODE_ON, "CTI Mode On", CommandText(CMD_CTI_MODE, {1})},
    {D::IDC_CTI_MODE_OFF, "CTI Mode Off", CommandText(CMD_CTI_MODE, {0})},
    {D::IDC_DKT_DATA, "DKT Data", CommandText(CMD_CTI_PHONE_DATA)},
    {D::IDC_REC_DIR_BOTH, "RecDir(TX/RX)", CommandText(CMD_RECORD_DIRECTION, {DIRECTION_BOTH})},
    {D::IDC_REC_DIR_TX, "RecDir(TX)", CommandText(CMD_RECORD_DIRECTION, {DIRECTION_TX})},
    {D::IDC_REC_DIR_RX, "RecDir(RX)", CommandText(CMD_RECORD_DIRECTION, {DIRECTION_RX})},
    {D::IDC_TEST_TEL, "TestTel", CommandText(CMD_TEST_TEL)},
};

using Key = Preset;
// Where a key has two bytes, the release code is the press code plus 0x80, as 0x10 and 0x90 for
// key 1. The order here is the order on the screen.
const Key kKeys[] = {
    {D::IDC_KEY_1, "1", KeyData(0x10, 0x90)},
    {D::IDC_KEY_2, "2", KeyData(0x11, 0x91)},
    {D::IDC_KEY_3, "3", KeyData(0x12, 0x92)},
    {D::IDC_KEY_4, "4", KeyData(0x13, 0x93)},
    {D::IDC_KEY_5, "5", KeyData(0x14, 0x94)},
    {D::IDC_KEY_6, "6", KeyData(0x15, 0x95)},
    {D::IDC_KEY_7, "7", KeyData(0x16, 0x96)},
    {D::IDC_KEY_8, "8", KeyData(0x17, 0x97)},
    {D::IDC_KEY_9, "9", KeyData(0x18, 0x98)},
    {D::IDC_KEY_STAR, "*", KeyData(0x1A, 0x9A)},
    {D::IDC_KEY_0, "0", KeyData(0x19, 0x99)},
    {D::IDC_KEY_HASH, "#", KeyData(0x1B, 0x9B)},
    {D::IDC_KEY_REDIAL, "Redial", KeyData(0x62, 0xE2)},
    {D::IDC_KEY_TRAN, "TRAN", KeyData(0x63, 0xE3)},
    {D::IDC_KEY_SPD, "SPD", KeyData(0x64, 0xE4)},
    {D::IDC_KEY_CONF, "CONF", KeyData(0x65, 0xE5)},
    {D::IDC_KEY_CBK, "C BK", KeyData(0x66, 0xE6)},
    {D::IDC_KEY_MUTE, "MUTE", KeyData(0x67, 0xE7)},
    {D::IDC_KEY_DND, "DND", KeyData(0x68, 0xE8)},
    {D::IDC_KEY_FLS, "FLS", KeyData(0x69, 0xE9)},
    {D::IDC_KEY_ICM, "ICM", KeyData(0x6A, 0xEA)},
    {D::IDC_KEY_MON, "MON", KeyData(0x6B, 0xEB)},
    {D::IDC_KEY_HOLD, "HOLD", KeyData(0x6C, 0xEC)},
    {D::IDC_KEY_VOL, "VOL", KeyData(0x60, 0xE0)},
    {D::IDC_KEY_VOH, "VOH", KeyData(0x61, 0xE1)},
    {D::IDC_KEY_OFF_HOOK, "OFF HK", CommandText(CMD_CTI_PHONE_DATA, {0x01})},
    {D::IDC_KEY_ON_HOOK, "ON HK", CommandText(CMD_CTI_PHONE_DATA, {0x02})},
};

} // namespace

// ---- Loop tests ----

CLoopTest::CLoopTest(Io io) : m_io(std::move(io)) {}

CLoopTest::~CLoopTest() {
    m_bExit = true;
    m_bLoopReadRun = 0;
    std::thread t;
    {
        // The thread object is moved out under the lock but joined after its release: the reader
        // takes the same lock in ShowField, so joining while holding it could wait for ever.
        std::lock_guard lock(m_lock);
        t = std::move(m_readThread);
    }
    // A pending stream read ends when the owner closes the device.
    if (t.joinable()) t.join();
}

void CLoopTest::SetDialog(CDeviceDebugDlg* dlg) {
    std::lock_guard lock(m_lock);
    m_pDlg = dlg;
}

// Called from the reader thread too, so the text travels in a call that runs on the dialog's own
// thread, where Qt allows widgets to be touched. The lock keeps SetDialog from clearing the
// pointer midway.
void CLoopTest::ShowField(int id, const QString& text) {
    std::lock_guard lock(m_lock);
    if (!m_pDlg) return; // the window is closed: nothing to show
    CDeviceDebugDlg* dlg = m_pDlg;
    QueueOnThreadOf(dlg, [dlg, id, text] { dlg->SetItemText(id, text, TRUE); });
}

QString CLoopTest::GetTimeStamp() {
    return QDateTime::currentDateTime().toString("yyyy/MM/dd HH:mm:ss");
}

QString CLoopTest::GetLoopTestElapsed() const {
    SYSTEMTIME r{};
    GetElapsed(m_tmLoopStart, LocalNow(), &r);
    return QString::asprintf("%02d:%02d:%02d", r.wHour, r.wMinute, r.wSecond);
}

// Clears the counters and asks the module for the stream test. The reader thread starts only when
// HandleBulkLoopTestReply sees the answer; the echo test runs from the timer. m_nLoopCounter and
// g_byLoopExpected keep their values from an earlier run.
void CLoopTest::StartBulkLoopTest() {
    m_tmLoopStart = LocalNow();
    m_nBulkErrors = 0;
    m_nBulkTotal = 0;
    m_nLoopErrors = 0;
    m_nLoopSent = 0;
    ShowField(CDeviceDebugDlg::IDC_START_TIME, GetTimeStamp());
    ShowField(CDeviceDebugDlg::IDC_ELAPSED, QString());
    ShowField(CDeviceDebugDlg::IDC_BULK_ERRORS, QString());
    m_bLoopReadRun = 1;
    m_io.writeControlPacket(CommandText(CMD_BULK_LOOP_TEST));
    m_nLoopTimer = TIMER_LOOP_TEST;
    if (m_io.setLoopTimer) m_io.setLoopTimer(true);
}

// Pauses the reader instead of ending it: a read already waiting still finishes and is counted,
// and after that LoopTestReadThread idles until the flag is set again.
void CLoopTest::StopBulkLoopTest() {
    m_bLoopReadRun = 0;
    m_nLoopTimer = 0;
    if (m_io.setLoopTimer) m_io.setLoopTimer(false);
}

// Settles the packet of the tick before, then sends the next. If the echo flag is 0 on a run's
// first tick, m_nLoopErrors becomes 1 with nothing sent yet; the display subtracts that one and
// shows Error[0]/Total[0].
void CLoopTest::OnLoopTimer() {
    if (!m_bLoopEchoOk) ++m_nLoopErrors;
    ShowField(CDeviceDebugDlg::IDC_INT_ERRORS,
              QString::asprintf("Error[%d]/Total[%d]", m_nLoopErrors.load() - 1, m_nLoopSent.load()));
    SendLoopTestPacket();
    m_bLoopEchoOk = 0;
}

void CLoopTest::SendLoopTestPacket() {
    if (m_bLoopRunning != 1) return;
    ++m_nLoopSent;
    // The fill value runs from 1 to 15 and then starts at 1 again, so neighbouring packets differ.
    m_nLoopCounter = m_nLoopCounter >= 15 ? 1 : m_nLoopCounter + 1;
    constexpr int kCount = 10;
    unsigned char packet[PACKET_SIZE] = {FRAME_START, CMD_LOOP_TEST, kCount};
    std::memset(packet + 3, m_nLoopCounter, kCount);
    packet[3 + kCount] = FRAME_END;
    ShowField(CDeviceDebugDlg::IDC_ELAPSED, GetLoopTestElapsed());
    if (m_io.writeCommand(packet) == -1) m_io.showWarning("#:CAUTION", "#:DEVICEOPENERRORMESSAGE");
}

// Compares with the counter as it stands now, so an echo of value 4 that arrives after 5 has been
// sent counts as wrong. The result waits in m_bLoopEchoOk for the next OnLoopTimer.
void CLoopTest::HandleLoopTestEcho(const unsigned char* packet) {
    const int c = m_nLoopCounter;
    bool ok = true;
    for (int i = 3; i <= 11; ++i)
        ok = ok && packet[i] == c;
    m_bLoopEchoOk = ok ? 1 : 0;
}

void CLoopTest::HandleBulkLoopTestReply(const unsigned char*) {
    m_bLoopReadRun = 1;
    StartLoopTestReadThread();
}

void CLoopTest::StartLoopTestReadThread() {
    std::lock_guard lock(m_lock);
    // One reader at a time: a stream read has no time-out, so a reader that is still waiting for
    // a block simply goes on with the new run.
    if (m_readThread.joinable()) return;
    m_readThread = std::thread(&CLoopTest::LoopTestReadThread, this);
}

void CLoopTest::LoopTestReadThread() {
    while (!m_bExit) {
        if (!m_bLoopReadRun) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            continue;
        }
        const unsigned char b = ReadLoopTestBlock(g_byLoopExpected);
        // The next value follows from the block received, not from the one expected, so one gap in
        // the sequence costs one error. Expecting 7 and getting a block of 9s counts once and
        // expects 10 next; after 255 the cast gives 0.
        g_byLoopExpected = static_cast<unsigned char>(b + 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
}

unsigned char CLoopTest::ReadLoopTestBlock(unsigned char expected) {
    unsigned char block[64] = {};
    if (m_io.readStream2(block) == -1) m_io.onStreamLost();
    ++m_nBulkTotal;
    // At most one error for a block, however many bytes differ. Byte 0 is not compared; it goes
    // back to the caller as the base of the next value.
    for (int i = 1; i < 64; ++i)
        if (block[i] != expected) {
            ++m_nBulkErrors;
            break;
        }
    // The count is kept one too high and shown less one. A first block that matches turns 0 into 1
    // here, one that does not has already made it 1, so both show Error[0]; only mismatches of
    // later blocks become visible.
    if (m_nBulkErrors == 0) m_nBulkErrors = 1;
    ShowField(CDeviceDebugDlg::IDC_BULK_ERRORS,
              QString::asprintf("Error[%d]/Total[%d]", m_nBulkErrors.load() - 1, m_nBulkTotal.load()));
    return block[0];
}

// ---- The window ----

CDeviceDebugDlg::CDeviceDebugDlg(Host host, CLoopTest* loop, QWidget* parent)
    : QDialog(parent), m_host(std::move(host)), m_pLoop(loop) {
    setWindowTitle("KSW Debug Mode");
    setModal(true);
    resize(760, 560);

    auto* view = new QGroupBox("Packet View", this);
    view->setGeometry(12, 8, 330, 540);
    m_ctlTrace = new QPlainTextEdit(view);
    m_ctlTrace->setGeometry(8, 20, 314, 512);
    m_ctlTrace->setReadOnly(true);
    m_ctlTrace->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_items[IDC_TRACE] = m_ctlTrace;

    auto* recvBox = new QGroupBox("Int Recv Data", this);
    recvBox->setGeometry(352, 8, 396, 48);
    auto* recv = new QLineEdit(recvBox);
    recv->setReadOnly(true);
    recv->setGeometry(8, 18, 380, 22);
    m_items[IDC_RECV] = recv;

    auto* label = new QLabel("Packet", this);
    label->setGeometry(352, 66, 50, 22);
    auto* packet = new QLineEdit(this);
    packet->setReadOnly(true);
    packet->setGeometry(404, 66, 250, 22);
    m_items[IDC_PACKET] = packet;
    auto* send = new QPushButton("Send", this);
    send->setGeometry(662, 64, 86, 26);
    m_items[IDC_SEND] = send;
    connect(send, &QPushButton::clicked, this, &CDeviceDebugDlg::OnSend);

    auto* commands = new QGroupBox("Command", this);
    commands->setGeometry(352, 96, 396, 150);
    int i = 0;
    std::vector<QRadioButton*> grid;
    for (const Preset& p : kPresets) {
        QRadioButton* r;
        // Radio buttons exclude one another only within the same parent, so this one, in its own
        // box, can be checked beside one of the command buttons.
        if (p.id == IDC_TEST_TEL) {
            auto* option = new QGroupBox("Option", this);
            option->setGeometry(352, 250, 396, 44);
            r = new QRadioButton(p.caption, option);
            r->setGeometry(8, 16, 120, 22);
        } else {
            r = new QRadioButton(p.caption, commands);
            grid.push_back(r);
            ++i;
        }
        m_items[p.id] = r;
        m_presets[p.id] = p.packet;
        const int id = p.id;
        connect(r, &QRadioButton::clicked, this, [this, id] { OnPreset(id); });
    }
    // Three columns, each as wide as its widest caption needs (124 pixels at least).
    int columnWidth[3] = {124, 124, 124};
    // All captions are measured before any button is placed, because a wide caption in a lower row
    // moves the columns to its right in every row.
    for (size_t k = 0; k < grid.size(); ++k)
        columnWidth[k % 3] = std::max(columnWidth[k % 3], grid[k]->sizeHint().width());
    for (size_t k = 0; k < grid.size(); ++k) {
        int x = 8;
        for (size_t c = 0; c < k % 3; ++c)
            x += columnWidth[c] + 4;
        grid[k]->setGeometry(x, 18 + int(k / 3) * 30, columnWidth[k % 3], 24);
    }
    // Nothing enables these two.
    m_items[IDC_REC_DKT_STOP]->setEnabled(false);
    m_items[IDC_DEBUG_MOD_START]->setEnabled(false);

    auto* keys = new QGroupBox("Key", this);
    keys->setGeometry(352, 300, 396, 160);
    i = 0;
    for (const Key& k : kKeys) {
        auto* b = new QPushButton(k.caption, keys);
        // Seven keys to a row: index 9 lands in column 2 of row 1, at x 8 + 2 * 55 = 118 and y 20
        // + 34 = 54.
        b->setGeometry(8 + (i % 7) * 55, 20 + (i / 7) * 34, 52, 28);
        m_items[k.id] = b;
        m_keys[k.id] = k.packet;
        const QString text = k.packet;
        connect(b, &QPushButton::clicked, this, [this, text] { SendKeyPacket(text); });
        ++i;
    }

    auto* clear = new QPushButton("View Clear", this);
    clear->setGeometry(352, 470, 100, 28);
    m_items[IDC_VIEW_CLEAR] = clear;
    connect(clear, &QPushButton::clicked, this, &CDeviceDebugDlg::ClearTrace);
    auto* loopBtn = new QPushButton("Loop Start", this);
    loopBtn->setGeometry(352, 508, 100, 28);
    m_items[IDC_LOOP] = loopBtn;
    connect(loopBtn, &QPushButton::clicked, this, &CDeviceDebugDlg::OnLoopStartStop);

    const std::pair<int, const char*> fields[] = {{IDC_START_TIME, "StartTime :"},
                                                  {IDC_ELAPSED, "Elapsed Time :"},
                                                  {IDC_INT_ERRORS, "INT Error Count :"},
                                                  {IDC_BULK_ERRORS, "Bulk Error Count :"}};
    i = 0;
    for (auto [id, caption] : fields) {
        auto* l = new QLabel(caption, this);
        l->setGeometry(464, 468 + i * 20, 120, 18);
        auto* v = new QLabel(this);
        v->setGeometry(588, 468 + i * 20, 160, 18);
        m_items[id] = v;
        ++i;
    }
}

QWidget* CDeviceDebugDlg::Item(int id) const {
    auto it = m_items.find(id);
    return it == m_items.end() ? nullptr : it->second;
}

// A loop test may have gone on without a window, so the button caption is first matched to its
// state. Detaching after exec keeps the reader thread from queueing texts for a closed window.
int CDeviceDebugDlg::DoModal() {
    OnInitDialog();
    if (m_pLoop) m_pLoop->SetDialog(this);
    const int r = exec();
    if (m_pLoop) m_pLoop->SetDialog(nullptr);
    return r;
}

void CDeviceDebugDlg::OnInitDialog() {
    EnableKeys(FALSE);
    // Checking a button from code emits no clicked signal, so OnPreset does not run and the packet
    // field has to be filled separately.
    CheckItem(IDC_CONNECT);
    SetItemText(IDC_PACKET, CommandText(CMD_CONNECT), TRUE);
    if (m_pLoop) Item(IDC_LOOP)->setProperty("text", m_pLoop->m_bLoopRunning ? "Loop Stop" : "Loop Start");
}

// Adds no line break of its own, so the text must bring one. Moving the visible cursor scrolls to
// the newest line and drops a selection made by the user.
void CDeviceDebugDlg::AppendTrace(const QString& text) {
    QTextCursor c = m_ctlTrace->textCursor();
    c.movePosition(QTextCursor::End);
    c.insertText(text);
    m_ctlTrace->setTextCursor(c);
    m_ctlTrace->ensureCursorVisible();
}

void CDeviceDebugDlg::ClearTrace() {
    m_ctlTrace->setPlainText(QString());
}

// Unknown ids are ignored. The trace view takes only the enabled state, being none of the three
// kinds tested.
void CDeviceDebugDlg::SetItemText(int id, const QString& text, BOOL enable) {
    QWidget* w = Item(id);
    if (!w) return;
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(text);
    else if (auto* l = qobject_cast<QLabel*>(w))
        l->setText(text);
    else if (auto* b = qobject_cast<QAbstractButton*>(w))
        b->setText(text);
    w->setEnabled(enable);
}

QString CDeviceDebugDlg::GetItemText(int id) const {
    QWidget* w = Item(id);
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (w == m_ctlTrace) return m_ctlTrace->toPlainText();
    return QString();
}

void CDeviceDebugDlg::EnableItem(int id, BOOL enable) {
    if (QWidget* w = Item(id)) w->setEnabled(enable);
}

void CDeviceDebugDlg::CheckItem(int id) {
    if (auto* b = qobject_cast<QAbstractButton*>(Item(id))) b->setChecked(true);
}

void CDeviceDebugDlg::EnableKeys(BOOL enable) {
    for (const auto& [id, text] : m_keys)
        EnableItem(id, enable);
}

// Choosing a preset sends nothing; it puts the packet where OnSend finds it. The telephone keys
// are usable only under DKT Data.
void CDeviceDebugDlg::OnPreset(int id) {
    SetItemText(IDC_PACKET, m_presets[id], TRUE);
    EnableKeys(id == IDC_DKT_DATA);
    // Choosing Rec Start is enough to raise this from 0 to 1, before anything is sent; closeEvent
    // and done then keep the window open for as long as it stays 1.
    if (id == IDC_REC_START && m_host.setRecMod && *m_host.setRecMod == 0) *m_host.setRecMod = 1;
    if (id == IDC_REC_STOP && m_host.debugWindow) *m_host.debugWindow = 0;
}

void CDeviceDebugDlg::OnSend() {
    if (m_host.writeControlPacket) m_host.writeControlPacket(GetItemText(IDC_PACKET));
}

void CDeviceDebugDlg::SendKeyPacket(const QString& keyText) {
    SetItemText(IDC_PACKET, keyText, TRUE);
    if (m_host.writeControlPacket) m_host.writeControlPacket(keyText);
}

void CDeviceDebugDlg::OnLoopStartStop() {
    if (!m_pLoop) return;
    auto* button = qobject_cast<QPushButton*>(Item(IDC_LOOP));
    if (m_pLoop->m_bLoopRunning == 0) {
        button->setText("Loop Stop");
        m_pLoop->m_bLoopRunning = 1;
        m_pLoop->StartBulkLoopTest();
    } else {
        button->setText("Loop Start");
        m_pLoop->m_bLoopRunning = 0;
        m_pLoop->StopBulkLoopTest();
    }
}

void CDeviceDebugDlg::closeEvent(QCloseEvent* e) {
    // A device recording is requested or running: the window stays.
    if (m_host.setRecMod && *m_host.setRecMod == 1) {
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

// Accept and reject both end here, and so does closing the window, through reject. The early
// return leaves exec running.
void CDeviceDebugDlg::done(int r) {
    if (m_host.setRecMod && *m_host.setRecMod == 1) return;
    if (m_host.debugWindow) *m_host.debugWindow = 0;
    QDialog::done(r);
}

void CDeviceDebugDlg::keyPressEvent(QKeyEvent* e) {
    // Enter and Escape never close this window.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}
