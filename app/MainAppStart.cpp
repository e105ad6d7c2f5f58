// The program's start: the language file, the single-instance and folder locks, then the main
// dialog's modal run. It needs the window side (boxes before the window, the dialog itself).
#include "app/MainApp.h"

#include "app/Common.h"
#include "app/Foundation.h"
#include "app/LangFile.h"
#include "app/MainDlgBase.h"
#include "app/RecordRules.h"
#include "app/Registry.h"
#include "app/Settings.h"
#include "platform/instance.h"
#include "platform/integration.h"
#include "platform/msgbox.h"
#include "platform/paths.h"
#include "platform/registry.h"

#include <QDir>
#include <cstdio>

int CMainApp::InitInstance() {
    CRegistry registry;
    const QString langPath = ModuleDir() + "/kswlang.txt";
    if (!CCommon::FileExist(langPath)) {
        AfxMessageBox(QStringLiteral("Language file is not exist!"), QString(), MB_OK);
        return 1;
    }
    // A file that lacks texts, or is no language file at all, starts: the program's own English
    // texts stand in (the main window notes it in the log).
    OpenSettingsKey(registry);
    const QString language = ReadSetting(registry, Setting::Language);
    SetLanguage(CFoundation::LanguageNumber(language));

    const QString callerText = CallerTextOnCommandLine();
    if (!AcquireSingleInstance(QStringLiteral("ZQKSW"))) {
        // A caller's data goes to the running program, and this start ends at once: a program
        // that starts us with a caller must never wait on a box.
        if (!callerText.isEmpty()) {
            if (SendIntegrationText(QStringLiteral("ZQKSW"), callerText)) return 0;
            std::fprintf(stderr, "ZQKSW: the running program did not take the caller text\n");
            return 1;
        }
        AfxMessageBox(Msg("#:REEXCUTEPROGREAM"), Msg("#:CAUTION"), MB_ICONEXCLAMATION);
        return 1;
    }
    QString why;
    const FolderLock folderLock = AcquireFolderLock(ModuleDir(), QStringLiteral("ZQKSW"), &why);
    if (folderLock != FolderLock::Taken) {
        // Another account or session runs a program on this folder, or nothing could tell: two
        // would file into one database and one wave folder.
        CLangFile lang(CFoundation::LanguageNumber(language));
        const QString text =
            folderLock == FolderLock::Held
                ? lang.GetText("#:FOLDERINUSEMESSAGE") + "\n" + QDir::toNativeSeparators(ModuleDir())
                : lang.GetText("#:FOLDERLOCKMESSAGE") + "\n" +
                      QDir::toNativeSeparators(FolderLockPath(ModuleDir(), QStringLiteral("ZQKSW"))) + "\n" +
                      why;
        ReleaseSingleInstance();
        if (!callerText.isEmpty()) {
            std::fprintf(stderr, "ZQKSW: %s\n", text.toLocal8Bit().constData());
            return 1;
        }
        AfxMessageBox(text, Msg("#:CAUTION"), MB_ICONEXCLAMATION);
        return 1;
    }
    WriteVersionFile();
    // A pipe, a device or a huge file in the settings file's place was moved aside unread.
    const RegistryStore::Refused refused = RegistryStore::Instance().TakeRefused();
    if (refused.why != EFileRead::Ok) {
        const int number = CFoundation::LanguageNumber(language);
        CLangFile lang(number);
        const QString text =
            FileRefusedText(refused.why, RegistryStore::Instance().FilePath(), RegistryStore::kMaxFileBytes,
                            number) +
            "\n" +
            (refused.aside.isEmpty()
                 ? lang.GetText("#:SETTINGSDEFAULTS")
                 : lang.GetText("#:SETTINGSASIDE").arg(QDir::toNativeSeparators(refused.aside)));
        if (callerText.isEmpty())
            AfxMessageBox(text, Msg("#:CAUTION"), MB_ICONEXCLAMATION);
        else
            std::fprintf(stderr, "ZQKSW: %s\n", text.toLocal8Bit().constData());
    }

    if (!m_pfnCreateMainDlg) return 1;
    std::unique_ptr<CMainDlgBase> dlg = m_pfnCreateMainDlg();
    if (!dlg) return 1;
    if (!dlg->m_pDB) {
        // DIZAZ.mdb was missing: the dialog has shown its caution box already.
        return 3;
    }
    m_pMainWnd = dlg.get();
    dlg->exec();
    m_pMainWnd = nullptr;
    dlg.reset();
    return 0;
}
