// simcall: plays an A-law file as one call from the simulated recorder through the program's own
// link and capture code into a program folder, and leaves Tmp.wav there.
//
//   simcall --folder DIR --alaw FILE [--fast] [--hold FROM:TO]
//
// FROM and TO are sample numbers (8000 a second) of the part streamed while Hold is on.
#include "platform/paths.h"
#include "tests/sim/SimCall.h"
#include "tests/sim/SimRig.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser p;
    p.setApplicationDescription("Plays an A-law file as one call from the simulated recorder.");
    p.addHelpOption();
    p.addOption({"folder", "Program folder (Tmp.wav goes to its Wave folder).", "dir"});
    p.addOption({"alaw", "A-law samples, 8000 a second, mono.", "file"});
    p.addOption({"fast", "Stream as fast as the capture takes it instead of at the line's rate."});
    p.addOption({"hold", "Samples FROM:TO are streamed while Hold is on.", "from:to"});
    p.process(app);
    if (!p.isSet("folder") || !p.isSet("alaw")) {
        std::fprintf(stderr, "simcall: --folder and --alaw are required\n");
        return 2;
    }
    QFile in(p.value("alaw"));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "simcall: cannot read %s\n", qPrintable(p.value("alaw")));
        return 2;
    }
    const QByteArray bytes = in.readAll();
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
    const QString folder = QDir(p.value("folder")).absolutePath();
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
    const std::vector<std::uint8_t> alaw(bytes.begin(), bytes.end());
    const bool ok = call.PlayCall(alaw, p.isSet("fast"), from, to);
    call.Shutdown();
    if (!ok) {
        std::fprintf(stderr, "simcall: the call was not finished\n");
        return 1;
    }
    std::printf("%s\n", qPrintable(folder + "/Wave/Tmp.wav"));
    return 0;
}
