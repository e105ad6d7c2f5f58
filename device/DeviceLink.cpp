/*
 * Keeps the link to the recorder module: turns command texts into framed packets, writes them, and
 * polls for the module's packets on a thread of its own. PollControlChannel handles one packet per
 * round by its code byte and reopens the device after a loss. Handlers tell the host window
 * through Send and answer the module through WriteControlPacket. Writing and polling share
 * m_bDeviceLost, m_bHadLinkFailure and m_nLinkFailures, which decide when to reopen and when to
 * warn. LoadStartSettings has to run before OpenRecorderDevice for the stored gains to be sent.
 */
#include "device/DeviceLink.h"

#include "app/MainApp.h"
#include "app/MainMessages.h"
#include "app/Settings.h"
#include "device/ModuleProtocol.h"
#include "platform/msgbox.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDateTime>
#include <QObject>
#include <QThread>
#include <chrono>
#include <exception>

using namespace ksw::proto;

namespace {
const char* const kRule = "====================================";
constexpr int kMaxParams = 60; // parameter bytes that fit in the packet

QString Stamp() {
    return QDateTime::currentDateTime().toString("yyyy/MM/dd HH:mm:ss");
}

QString AckText(const unsigned char* p) {
    return p[3] ? " ACK" : " NAK";
}

// atoi: leading blanks, a sign, digits; anything else ends the number.
int ToInt(const QString& s) {
    QString t = s.trimmed();
    int i = 0, sign = 1, v = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) sign = t[i++] == '-' ? -1 : 1;
    while (i < t.size() && t[i].isDigit())
        v = v * 10 + t[i++].digitValue();
    return sign * v;
}
} // namespace

CDeviceLink::CDeviceLink(CRecorderHost* host, CFoundation& foundation, CUserNotice& notice)
    : m_pHost(host), m_Foundation(foundation), m_Notice(notice) {}

CDeviceLink::~CDeviceLink() {
    StopControlPollThread();
}

// Returns only when the window has handled the message, which lets callers pass pointers to their
// local texts and use the answer.
LRESULT CDeviceLink::Send(UINT msg, WPARAM wParam, LPARAM lParam) {
    return SendMessage(m_pHost->HostWindow(), msg, wParam, lParam);
}

void CDeviceLink::QueueBox(std::function<void()> box) {
    CRecorderHost* host = m_pHost;
    // The caller does not wait for the box. IsEnding is asked when the box's turn comes, so one
    // queued before the shutdown began is dropped.
    QueueOnThreadOf(host->HostWindow(), [host, box = std::move(box)] {
        if (!host->IsEnding()) box();
    });
}

void CDeviceLink::ShowSystemWarning(const QString& caption, const QString& text) {
    QueueBox([caption, text] { AfxMessageBox(text, caption, MB_ICONEXCLAMATION); });
}

QString CDeviceLink::FormatGainByte(int gain) {
    // The top bit stands for the sign and the rest for the size: 5 gives 0x05, -5 gives 0x85. Zero
    // takes the second branch and gives 0x80.
    int b = gain >= 1 ? gain : 0x80 + (gain < 0 ? -gain : gain);
    return QString::asprintf("0x%02X", b & 0xFF);
}

void CDeviceLink::SendGains() {
    WriteControlPacket(CommandText(CMD_RX_GAIN) + " " + FormatGainByte(m_nRxGain));
    WriteControlPacket(CommandText(CMD_TX_GAIN) + " " + FormatGainByte(m_nTxGain));
}

// The text is a row of tokens like 0x01, four characters each with a blank between: first the
// code, then the parameters. False means that the text does not fit a packet and nothing may be
// sent.
bool CDeviceLink::BuildControlPacket(const QString& text, unsigned char* pkt, QString* logName,
                                     QString* logText) {
    std::fill(pkt, pkt + PACKET_SIZE, 0);
    logName->clear();
    logText->clear();
    if (text.size() < 4) return false;
    m_HexConverter.HexTextToByte(text.mid(2, 4), &pkt[1]);
    const unsigned char code = pkt[1];
    const QString param = text.mid(5);

    // The bytes come from the caller, not from the text's parameters. The end mark stays at index
    // 4 even for a count of 0, while variable puts it right behind the last parameter.
    auto fixed = [&](const char* name, unsigned char count, unsigned char value) {
        pkt[0] = FRAME_START;
        pkt[2] = count;
        pkt[3] = value;
        pkt[4] = FRAME_END;
        *logName = name;
        *logText = QString::asprintf("0x02 0x%02X 0x%02X 0x%02X 0x03", code, count, value);
    };
    auto variable = [&](const char* name) {
        // A text of n parameters has 4 + 5 * n characters, so the division yields n: 14 characters
        // give 2, the bare code gives 0.
        const int n = static_cast<int>(text.size() / 5);
        if (n > kMaxParams) return false;
        pkt[0] = FRAME_START;
        pkt[2] = static_cast<unsigned char>(n);
        QString log = QString::asprintf("0x02 0x%02X 0x%02d", code, n);
        for (int i = 1; i <= n; ++i) {
            const QString token = text.mid(5 * i, 4);
            // A token without a complete pair leaves its byte 0.
            m_HexConverter.HexTextToByte(token.mid(2), &pkt[2 + i]);
            log += " " + token;
        }
        pkt[3 + n] = FRAME_END;
        *logName = name;
        *logText = log + " 0x03";
        return true;
    };
    auto choice = [&](const char* name, std::initializer_list<std::uint8_t> allowed) {
        *logName = name;
        // Only an exact match fills the frame; with any other parameter the packet holds just its
        // code byte and the function still returns true.
        for (std::uint8_t a : allowed) {
            if (param == CommandText(a)) {
                fixed(name, 1, a);
                return;
            }
        }
    };

    switch (code) {
    case CMD_CONNECT:
        fixed("Connction", 0, 0);
        break;
    case CMD_RECORD_START:
        fixed("Record Start", 1,
              m_Foundation.GetRegInt(Setting::BeepTone.name, Setting::BeepTone.def) == 1 ? 1 : 0);
        break;
    case CMD_RECORD_STOP:
        fixed("Record Stop", 0, 0);
        break;
    case CMD_PHONE_RECORD_START_REPLY:
        return variable("DKT Record Start ");
    case CMD_PHONE_RECORD_STOP_REPLY:
        fixed("Record DKT Stop", 1, 1);
        break;
    case CMD_DEBUG_MODE:
        fixed("DEBUG Defult Rec", 0, 0);
        break;
    case CMD_CTI_MODE:
        choice("DEBUG CTI", {1, 0});
        break;
    case CMD_CTI_PHONE_DATA:
        return variable("DEBUG CTI DKT");
    case CMD_RECORD_DIRECTION:
        choice("DEBUG Change Record Direction", {DIRECTION_BOTH, DIRECTION_TX, DIRECTION_RX});
        break;
    case CMD_TEST_TEL:
        fixed("DEBUG Defult Rec", 0, 0);
        break;
    case CMD_LOOP_TEST:
        return variable("Loop Test");
    case CMD_RX_GAIN:
        return variable("RX Volume Set");
    case CMD_TX_GAIN:
        return variable("TX Volume Set");
    case CMD_BULK_LOOP_TEST:
        fixed("Bluk Loop Test", 0, 0);
        break;
    case CMD_FIRMWARE_VERSION:
        fixed("DKT F/W Version", 0, 0);
        break;
    default:
        break; // only the code byte is set
    }
    return true;
}

void CDeviceLink::LogLine(const QString& line) {
    if (m_pHost->IsDebugWindowShown()) m_pHost->AppendDebugTrace("[" + Stamp() + "]" + line + "\n");
    m_Foundation.LogIfEnabled(line);
}

void CDeviceLink::WriteControlPacket(QString text) {
    m_pHost->HideNoticeBox();
    unsigned char packet[64];
    QString name, logText;
    if (!BuildControlPacket(text, packet, &name, &logText)) {
        // Too short, or more parameters than the packet holds: nothing is sent. A thread of the
        // link goes on polling while the box is up.
        const QString caption = theApp.Msg("#:CAUTION"), message = theApp.Msg("#:PACKETMESSAGE");
        if (QThread::currentThread() == m_pHost->HostWindow()->thread())
            m_Notice.ShowMessage(1, caption, message);
        else
            QueueBox([&notice = m_Notice, caption, message] { notice.ShowMessage(1, caption, message); });
        return;
    }
    // While the link is down requests are not logged, or each retry would add lines; code that
    // brings the link back clears the flag before it writes.
    if (m_bDeviceLost == 0) LogLine(QString("<-%1_REQ \n %2\n%3").arg(name, logText, kRule));

    if (m_Device.WriteCommand(packet) != -1) return;

    // The very first failure passes without a box here, since m_bHadLinkFailure is not yet set. An
    // ACK in HandleConnectReply puts the count back to 0 but leaves that flag, so the next loss
    // warns once; further failures find the count above 0 and stay quiet.
    if (m_nLinkFailures == 0 && m_bHadLinkFailure) {
        Send(WM_DEVICE_STATE, 0, 1);
        ShowSystemWarning(theApp.Msg("#:CAUTION"), theApp.Msg("#:ISNOTCONMESSAGE"));
    }
    m_bHadLinkFailure = 1;
    ++m_nLinkFailures;
    // With the flag set and the device closed, the next failing read in PollControlChannel goes
    // straight to reopening.
    m_bDeviceLost = 1;
    m_Device.Close();
}

int CDeviceLink::OpenRecorderDevice() {
    if (m_Device.Open() == -1) {
        m_strOnline = "Off line";
        return -1;
    }
    WriteControlPacket(CommandText(CMD_CONNECT));
    WriteControlPacket(CommandText(CMD_CTI_MODE, {0}));
    WriteControlPacket(CommandText(CMD_RECORD_DIRECTION, {DIRECTION_BOTH}));
    SendGains();
    m_strOnline = "On line";
    return 0;
}

void CDeviceLink::LoadStartSettings() {
    using namespace Setting;
    m_strRecordMode = m_Foundation.GetRegString(ModeWaveUsb.name, ModeWaveUsb.def);
    // Writing the value back stores the default when the setting was not there yet.
    m_Foundation.SetRegString(ModeWaveUsb.name, m_strRecordMode);
    m_nSelectWave = m_Foundation.GetRegInt(SelectWave.name, SelectWave.def);
    // The slider runs against the stored volume: 50 puts it at 200, and a text without a number,
    // read as 0, puts it at 250.
    m_pHost->SetVolumeSlider(250 - ToInt(m_Foundation.GetRegString(VolumeInit.name, VolumeInit.def)));
    m_nTxGain = ParseGain(m_Foundation.GetRegString(Tx.name, Tx.def));
    m_nRxGain = ParseGain(m_Foundation.GetRegString(Rx.name, Rx.def));
}

// ---- poll thread ----

void CDeviceLink::StartControlPollThread() {
    // A second call while the thread object still holds a thread does nothing. m_bPollRun must be
    // set before the start, or the new thread could leave its loop at once.
    if (m_pollThread.joinable()) return;
    m_bPollRun = 1;
    m_pollThread = std::thread([this] { ControlPollThread(); });
}

void CDeviceLink::StopControlPollThread() {
    m_bPollRun = 0;
    // The thread may be waiting for this thread to take one of its messages.
    JoinServingCalls(m_pollThread);
}

void CDeviceLink::ControlPollThread() {
    while (m_bPollRun) {
        PollControlChannel();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void CDeviceLink::LogReceived(const QString& name, const QString& dump) {
    LogLine(QString("->%1 \n %2\n%3").arg(name, dump, kRule));
}

// An exception that left the thread's function would end the program, so both halves catch
// everything: the first covers reading and reopening, the second the handling of the packet.
void CDeviceLink::PollControlChannel() {
    unsigned char buffer[65];
    int n;
    try {
        std::fill(buffer, buffer + sizeof buffer, 0);
        n = m_Device.ReadCommand(buffer);
        if (n == -1) {
            // The first failed read only marks and reports the loss; reopening waits for the next
            // round. WM_DEVICE_LOST goes out only while the failure count is 0, so once for an
            // outage.
            if (m_bDeviceLost != 1) {
                m_bDeviceLost = 1;
                Send(WM_DEVICE_STATE, 0, 1);
                if (m_nLinkFailures == 0) Send(WM_DEVICE_LOST, 0, 0);
                m_bHadLinkFailure = 1;
                ++m_nLinkFailures;
                return;
            }
            if (m_Device.Open() == -1) return;
            // Cleared before the writes so that they are logged. n is still -1 after this, so the
            // round runs on below, where a zero start byte ends it.
            m_bDeviceLost = 0;
            WriteControlPacket(CommandText(CMD_CONNECT));
            SendGains();
        }
    } catch (const std::exception& e) {
        ReportPollFault("KSW : exeption 1", e.what());
        return;
    } catch (...) {
        ReportPollFault("KSW : exeption 1", "unknown exception");
        return;
    }

    try {
        if (n == 0) return;
        // Until an ACK sets the count back to 0, each round that gets this far asks for the
        // connection again and repeats the gains.
        if (m_nLinkFailures != 0) {
            WriteControlPacket(CommandText(CMD_CONNECT));
            SendGains();
        }
        const int count = buffer[2];
        // The count comes from the module and can be as high as 255, while the dump and the
        // handlers read by it. 60 gives 64 bytes and passes, 61 is dropped.
        if (count + 4 > PACKET_SIZE) {
            m_Foundation.LogIfEnabled("KSW : nPacket is over 64");
            return;
        }
        if (buffer[0] == 0x00) return;

        QString dump;
        for (int i = 0; i < count + 4; ++i)
            dump += QString::asprintf("0x%02X ", buffer[i]);
        if (m_pHost->IsDebugWindowShown()) m_pHost->SetDebugReceivedPacket(dump);

        QString name, suffix;
        // Set by the cases that write their own lines or none, such as the loop echoes.
        bool logged = false;
        switch (buffer[1]) {
        case EVT_CONNECT_REPLY:
            name = "Connction";
            suffix = HandleConnectReply(buffer);
            break;
        case EVT_RECORD_START_REPLY:
            name = "Record Start";
            suffix = m_pHost->HandleRecordStartReply(buffer);
            break;
        case EVT_RECORD_STOP_REPLY:
            name = "Record Stop";
            m_pHost->HandleRecordStopReply(buffer);
            suffix = AckText(buffer);
            break;
        case EVT_PHONE_RECORD_START:
            m_Foundation.LogIfEnabled("KSW : Forced Starting From System");
            // Logged before the handling so that the trace shows the request ahead of the reply
            // that the handler writes.
            LogReceived("DKT Record Start", dump);
            HandlePhoneRecordStart(buffer);
            logged = true;
            break;
        case EVT_PHONE_RECORD_STOP:
            LogReceived("Record DKT Stop", dump);
            m_pHost->HandlePhoneRecordStop(buffer);
            logged = true;
            break;
        case EVT_CALLER_NUMBER:
            name = "TelNumber";
            HandleCallerNumber(buffer);
            break;
        case EVT_DEBUG_MODE_REPLY:
            name = "DEBUG Defult Rec";
            suffix = AckText(buffer);
            break;
        case EVT_CTI_MODE_REPLY:
            name = "DEBUG MIRROR MODE";
            suffix = buffer[3] ? " Mirror Mode" : " None Mode";
            break;
        case EVT_CTI_PHONE_DATA_REPLY:
            name = "DEBUG MP Data";
            break;
        case EVT_RECORD_DIRECTION_REPLY:
            name = "DEBUG Change Record Direction";
            suffix = buffer[3] == 0   ? " Both(TX/RX)"
                     : buffer[3] == 1 ? " TX"
                     : buffer[3] == 2 ? " RX"
                                      : "Not Data";
            break;
        case EVT_WAVE_LOSS:
            HandleWaveLoss(buffer);
            logged = true;
            break;
        case EVT_LOOP_TEST_ECHO:
            m_pHost->HandleLoopTestEcho(buffer);
            logged = true;
            break;
        case EVT_RX_GAIN_REPLY:
            name = "RX Volume";
            suffix = AckText(buffer);
            break;
        case EVT_TX_GAIN_REPLY:
            name = "TX Volume";
            suffix = AckText(buffer);
            break;
        case EVT_BULK_LOOP_TEST_REPLY:
            m_pHost->HandleBulkLoopTestReply(buffer);
            logged = true;
            break;
        case EVT_FIRMWARE_VERSION:
            name = "Firmware Version";
            HandleFirmwareVersion(buffer);
            break;
        // An unknown code does nothing but still leaves its dump in the log.
        default:
            break;
        }
        if (!logged) LogReceived(name + suffix, dump);
    } catch (const std::exception& e) {
        ReportPollFault("KSW : Excpetion 2", e.what());
    } catch (...) {
        ReportPollFault("KSW : Excpetion 2", "unknown exception");
    }
}

void CDeviceLink::ReportPollFault(const char* logLine, const char* what) {
    // The daily log only when logging is on; the error stream always, so a fault never passes unseen.
    m_Foundation.LogIfEnabled(logLine);
    qWarning("%s: %s", logLine, what);
}

// An ACK ends an outage: the count returns to 0 and the firmware version is asked for, which
// arrives as a packet of its own. A NAK asks again at once, and the answer comes back here, so
// this repeats until the module accepts or the link fails.
QString CDeviceLink::HandleConnectReply(const unsigned char* p) {
    if (p[3]) {
        m_bDeviceLost = 0;
        Send(WM_DEVICE_STATE, 0, 0);
        m_nLinkFailures = 0;
        WriteControlPacket(CommandText(CMD_FIRMWARE_VERSION));
        return " ACK";
    }
    m_bDeviceLost = 1;
    Send(WM_DEVICE_STATE, 0, 1);
    if (m_nLinkFailures == 0 && m_bHadLinkFailure)
        ShowSystemWarning(theApp.Msg("#:CAUTION"), theApp.Msg("#:ISNOTCONMESSAGE"));
    m_bHadLinkFailure = 1;
    ++m_nLinkFailures;
    WriteControlPacket(CommandText(CMD_CONNECT));
    SendGains();
    return " NAK";
}

QString CDeviceLink::HandlePhoneRecordStart(const unsigned char*) {
    const bool playing = m_pHost->IsPlaying();
    const LPARAM window = reinterpret_cast<LPARAM>(m_pHost->HostWindow());
    if (playing) {
        WriteControlPacket(CommandText(CMD_PHONE_RECORD_START_REPLY, {0}));
        return " ACK";
    }
    if (m_setRecMod == 1) {
        m_Foundation.LogIfEnabled("KSW : Exception m_setRecMod = 1, Try again");
        m_pHost->FinishCapture();
    }
    // The window decides by the program's state; what it cannot honour the module hears.
    const bool refused = Send(WM_PHONE_RECORD_REQUEST, 0, window) == RECORD_REQUEST_REFUSED;
    if (refused) m_Foundation.LogIfEnabled("KSW : Record request of the telephone refused");
    WriteControlPacket(CommandText(CMD_PHONE_RECORD_START_REPLY, {std::uint8_t(refused ? 0 : 1)}));
    return " ACK";
}

void CDeviceLink::HandleCallerNumber(const unsigned char* p) {
    const int count = p[2];
    QString text =
        count == 0 ? QString("Unknown") : QString::fromLatin1(reinterpret_cast<const char*>(p + 3), count);
    // The window gets the address of a local string, which works only because Send waits; a posted
    // message would find it gone. FindCallerByNumber answers the text for an empty number with no
    // match.
    Send(WM_CALLER_NUMBER, 0, static_cast<LPARAM>(TextParam(&text)));
}

void CDeviceLink::HandleWaveLoss(const unsigned char* p) {
    // High byte times 256 plus low byte, added to a running total: bytes 1 and 2 add 258.
    m_nWaveLoss += static_cast<signed char>(p[3]) * 256 + static_cast<signed char>(p[4]);
    const int sum = m_nWaveLoss;
    if (sum == m_nWaveLossLogged) return;
    const QString line = QString("PCM Data LOSE : %1 \n%2").arg(QString::number(sum), kRule);
    if (m_pHost->IsDebugWindowShown()) m_pHost->AppendDebugTrace(line + "\n");
    m_Foundation.LogIfEnabled(line);
    m_nWaveLossLogged = sum;
}

void CDeviceLink::HandleFirmwareVersion(const unsigned char* p) {
    QString text = QString::fromLatin1(reinterpret_cast<const char*>(p + 3), p[2]);
    Send(WM_FIRMWARE_VERSION, 0, static_cast<LPARAM>(TextParam(&text)));
}

LRESULT CDeviceLink::OnDeviceState(WPARAM, LPARAM lParam) {
    m_strOnline = lParam == 1 ? "Off Line" : "On Line";
    m_pHost->UpdateStatusBar();
    return 0;
}

LRESULT CDeviceLink::OnFirmwareVersion(WPARAM, LPARAM lParam) {
    // Kept in a member, because the sender's string is gone once its Send returns.
    m_strFirmwareVersion = ParamText(static_cast<std::uintptr_t>(lParam));
    return 0;
}
