// simcall: plays an A-law file as one call from the simulated recorder.
//
//   simcall --folder DIR --alaw FILE [--fast] [--hold FROM:TO]
//       through the program's own link and capture code into DIR; leaves Tmp.wav there.
//   simcall --program --folder DIR [--alaw FILE] [--number DIGITS] [--compress] [--sound SECONDS]
//       runs the whole main window headless on the program folder DIR (DIZAZ.mdb and kswlang.txt
//       in it): the module sends the caller number, asks to record, streams the audio (three
//       seconds of a tone without --alaw) at the line's rate and hangs up; exits when the call is
//       filed and prints the stored recording's path. With --sound the call is recorded from a
//       stand-in sound-card input instead (a tone at the real rate): Record, SECONDS of sound,
//       Stop.
//
// FROM and TO are sample numbers (8000 a second) of the part streamed while Hold is on.
#include "tests/sim/SimCall.h"
#include "app/MainApp.h"
#include "calls/CallPanes.h"
#include "device/CallCapture.h"
#include "mainwnd/MainDlg.h"
#include "platform/audio.h"
#include "platform/paths.h"
#include "platform/sound.h"
#include "tests/mainwnd/fakesound.h"
#include "tests/sim/SimRig.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The main window without boxes: every message goes to stderr and is answered yes.
class CHeadlessDlg : public CMainDlg {
public:
    BOOL ShowMessage(int type, const QString& caption, const QString& text) override {
        std::fprintf(stderr, "simcall: box %d: %s: %s\n", type, qPrintable(caption), qPrintable(text));
        return TRUE;
    }
};

// The recording input is only asked whether it takes the format; the module brings the audio.
class CFormatOnlyWaveIn : public IWaveInDriver {
public:
    UINT NumDevs() override { return 1; }
    bool IsFormatSupported(UINT, const WAVEFORMATEX&) override { return true; }
    std::unique_ptr<IWaveCapture> Open(UINT, const WAVEFORMATEX&, DeliverFn, LostFn) override {
        return nullptr;
    }
};

// Playback goes nowhere; the engine still measures the stored recordings.
class CSilentOutput : public ISoundOutput {
public:
    bool Start(int, RenderFn) override { return true; }
    void Stop() override {}
};

std::vector<std::uint8_t> Tone(long samples) {
    std::vector<std::uint8_t> out(static_cast<size_t>(samples));
    const auto& table = ALawToPcm8Table();
    for (long i = 0; i < samples; ++i) {
        const int target = 128 + int(90 * std::sin(2 * M_PI * 440 * double(i) / 8000.0));
        int best = 0;
        for (int c = 1; c < 256; ++c)
            if (std::abs(int(table[size_t(c)]) - target) < std::abs(int(table[size_t(best)]) - target))
                best = c;
        out[size_t(i)] = std::uint8_t(best);
    }
    return out;
}

bool Pump(const std::function<bool()>& done, int timeoutMs) { return PumpUntil(done, timeoutMs); }

// A box opened past ShowMessage would wait for a click that never comes: print it and answer it.
void AnswerBoxes(QObject* owner) {
    auto* timer = new QTimer(owner);
    QObject::connect(timer, &QTimer::timeout, [] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w) return;
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            std::fprintf(stderr, "simcall: box: %s: %s\n", qPrintable(box->windowTitle()), qPrintable(box->text()));
            if (QAbstractButton* b = box->defaultButton()) b->click();
            else box->accept();
        } else if (auto* dlg = qobject_cast<QDialog*>(w)) {
            std::fprintf(stderr, "simcall: dialog closed: %s\n", qPrintable(dlg->windowTitle()));
            dlg->reject();
        }
    });
    timer->start(100);
}

int RunProgram(const QString& folder, const std::vector<std::uint8_t>& alaw, const QString& number,
               bool compress, int soundSeconds) {
    if (soundSeconds <= 0 && alaw.size() < 8000) {
        // The program keeps no call under a second; waiting for it to be filed would be in vain.
        std::fprintf(stderr, "simcall: the call is shorter than one second, which the program does not file\n");
        return 1;
    }
    for (const char* f : {"DIZAZ.mdb", "kswlang.txt"}) {
        if (!QFile::exists(folder + "/" + f)) {
            std::fprintf(stderr, "simcall: %s is not a program folder (no %s)\n", qPrintable(folder), f);
            return 2;
        }
    }
    SetModuleDir(folder);
    // The run's settings stay in the program folder unless the caller chose a place.
    if (qEnvironmentVariableIsEmpty("KSW_REGISTRY_DIR"))
        qputenv("KSW_REGISTRY_DIR", QString(folder + "/settings").toUtf8());
    QDir().mkpath(QString::fromUtf8(qgetenv("KSW_REGISTRY_DIR")));
    {
        CRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        if (reg.SetKey("SOFTWARE\\KSW", TRUE)) {
            reg.WriteInt("SELECTWAVE", compress ? 1 : 0);
            reg.WriteString("mode_wave_usb", soundSeconds > 0 ? "wave" : "usb");
        }
    }
    if (soundSeconds > 0)
        WaveInSetDriver(std::make_shared<CFakeWaveIn>());
    else
        WaveInSetDriver(std::make_shared<CFormatOnlyWaveIn>());
    SoundSetOutputFactory([](int) { return std::make_unique<CSilentOutput>(); });
    theApp.SetLanguage(1);
    RegisterCallPanes();

    CSimRig rig;
    auto dlg = std::make_unique<CHeadlessDlg>();
    dlg->InitDialog();
    dlg->show();
    AnswerBoxes(dlg.get());
    int rc = 0;
    if (soundSeconds > 0) {
        dlg->OnRec();
        const DWORD frames = DWORD(soundSeconds) * 8000;
        if (dlg->m_bRecording != 1 || !Pump([&] { return dlg->m_WaveRecorder.GetSpooledFrames() >= frames; },
                                            soundSeconds * 2000 + 10000)) {
            std::fprintf(stderr, "simcall: the sound card did not record\n");
            rc = 1;
        } else {
            dlg->OnStop();
            if (dlg->m_strLastFiledPath.isEmpty()) {
                std::fprintf(stderr, "simcall: the call was not filed\n");
                rc = 1;
            } else {
                std::printf("%s\n", qPrintable(dlg->m_strLastFiledPath));
            }
        }
    } else if (!Pump([&] { return dlg->m_strOnline == QLatin1String("On Line"); }, 10000)) {
        std::fprintf(stderr, "simcall: the simulated module did not connect\n");
        rc = 1;
    } else {
        CSimModule& module = rig.Module();
        if (!number.isEmpty()) module.RaiseCallerNumber(number.toStdString());
        module.SetSilenceWhenIdle(false);
        module.SetFastStream(false);
        module.StreamAlaw(alaw);
        module.RaiseRecordRequest();
        const long blocks = BlocksFor(long(alaw.size()));
        const bool streamed =
            Pump([&] { return module.IsRecording(); }, 10000) &&
            Pump([&] { return dlg->m_pCapture->m_nBulkBytesRead.load() >= blocks * 64; }, 600000) &&
            Pump([&] { return dlg->m_pCapture->m_nRawRead.load() == dlg->m_pCapture->m_nRawWrite.load(); },
                 10000);
        if (streamed) module.RaisePhoneStop();
        if (!streamed ||
            !Pump([&] { return dlg->m_bRecording == 0 && !dlg->m_strLastFiledPath.isEmpty(); }, 60000)) {
            std::fprintf(stderr, "simcall: the call was not filed\n");
            rc = 1;
        } else {
            CCallListPaneBase* list = dlg->m_pCallListPage;
            std::printf("%s\n", qPrintable(dlg->m_strLastFiledPath));
            if (list && list->GetItemCount() > 0)
                std::printf("list_seq %s, length %s\n", qPrintable(list->GetCellByColumnName(0, "SEQ")),
                            qPrintable(list->GetCellByColumnName(0, "Length")));
        }
    }
    dlg.reset();
    return rc;
}

} // namespace

int main(int argc, char** argv) {
    bool program = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--program") == 0) program = true;
    if (program && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QCoreApplication> app;
    if (program)
        app = std::make_unique<QApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription("Plays an A-law file as one call from the simulated recorder.");
    p.addHelpOption();
    p.addOption({"folder", "Program folder (Tmp.wav goes to its Wave folder).", "dir"});
    p.addOption({"alaw", "A-law samples, 8000 a second, mono.", "file"});
    p.addOption({"fast", "Stream as fast as the capture takes it instead of at the line's rate."});
    p.addOption({"hold", "Samples FROM:TO are streamed while Hold is on.", "from:to"});
    p.addOption({"program", "Run the whole main window headless and file the call."});
    p.addOption({"number", "Caller number the module sends before the call (with --program).", "digits"});
    p.addOption({"compress", "Store the call as Microsoft ADPCM (with --program)."});
    p.addOption(
        {"sound", "Record SECONDS from a stand-in sound-card input instead (with --program).", "seconds"});
    p.process(*app);
    if (!p.isSet("folder") || (!program && !p.isSet("alaw"))) {
        std::fprintf(stderr, "simcall: --folder is required, and --alaw without --program\n");
        return 2;
    }
    std::vector<std::uint8_t> alaw;
    if (p.isSet("alaw")) {
        QFile in(p.value("alaw"));
        if (!in.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "simcall: cannot read %s\n", qPrintable(p.value("alaw")));
            return 2;
        }
        const QByteArray bytes = in.readAll();
        alaw.assign(bytes.begin(), bytes.end());
    } else {
        alaw = Tone(3 * 8000);
    }
    const QString folder = QDir(p.value("folder")).absolutePath();
    if (program) {
        const QString number = p.value("number");
        for (QChar c : number) {
            if (!c.isDigit()) {
                std::fprintf(stderr, "simcall: --number takes digits only\n");
                return 2;
            }
        }
        return RunProgram(folder, alaw, number, p.isSet("compress"), p.value("sound").toInt());
    }

    long from = -1, to = -1;
    if (p.isSet("hold")) {
        const QStringList parts = p.value("hold").split(':');
        bool ok1 = false, ok2 = false;
        if (parts.size() == 2) {
            from = parts[0].toLong(&ok1);
            to = parts[1].toLong(&ok2);
        }
        if (!ok1 || !ok2 || from < 0 || to < from) {
            std::fprintf(stderr, "simcall: --hold wants FROM:TO with 0 <= FROM <= TO\n");
            return 2;
        }
    }
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "simcall: cannot make %s\n", qPrintable(folder));
        return 2;
    }
    SetModuleDir(folder);

    CSimRig rig;
    CSimCall call(rig.Module());
    if (!call.Connect()) {
        std::fprintf(stderr, "simcall: the simulated module did not connect\n");
        return 1;
    }
    const bool ok = call.PlayCall(alaw, p.isSet("fast"), from, to);
    call.Shutdown();
    if (!ok) {
        std::fprintf(stderr, "simcall: the call was not finished\n");
        return 1;
    }
    std::printf("%s\n", qPrintable(folder + "/Wave/Tmp.wav"));
    return 0;
}
