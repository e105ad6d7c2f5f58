/*
 * Keeps the program's message texts in one table addressed by "#:" keys. The constructor fills it
 * with built-in English texts, and SetLanguage later replaces the keyed entries with what
 * CLangFile returns. Keyed access goes through EntryOf, which derives the entry from the key's
 * place in kLookups, so the order of that list fixes the layout. m_textLock guards the table once
 * the object exists: readers share it, writers hold it alone. The last functions serve start-up,
 * picking the caller text from the command line and stamping the time into Version.txt.
 */
#include "app/MainApp.h"

#include "app/Common.h"
#include "app/LangFile.h"
#include "app/QtTranslation.h"
#include "platform/paths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <cstring>
#include <mutex>

// Constructed before main() runs, so the constructor may rely only on constant data such as the
// tables below, not on a QCoreApplication.
CMainApp theApp;

// InitInstance sets the pointer only after the dialog is built and clears it after the modal run,
// so this is null while the dialog's constructor runs.
CMainDlgBase* AfxGetMainWnd() { return theApp.m_pMainWnd; }

namespace {

// The look-ups of SetLanguage, in order. "#:SEARCHMESSAGE" and "#:WAITSEARCHMESSAGE" share one
// entry, so the table has 110 filled entries.
const char* const kLookups[] = {
    "#:SAVEMESSAGE", "#:EDITMESSAGE", "#:DELETEMESSAGE", "#:DBMESSAGE", "#:EMPTYMESSAGE",
    "#:SELECTMESSAGE", "#:DELETEQMESSAGE", "#:EXISTMESSAGE", "#:APPENDMESSAGE", "#:ERRORMESSAGE",
    "#:WAVEMESSAGE", "#:FILEMESSAGE", "#:COMPLETEMESSAGE", "#:PACKETMESSAGE", "#:USBMESSAGE",
    "#:DISKMESSAGE", "#:RECORDNOTDESROY", "#:EMAILNOTCORRECTMESSAGE", "#:DEFAULTUSERMESSAGE",
    "#:DRIVERNOTMESSAGE", "#:SAMEDBDATAMESSAGE", "#:MSOUTLOOKMESSAGE", "#:MEMONOTMESSAGE",
    "#:SUBJECTNOTMESSAGE", "#:ISNOTCONMESSAGE", "#:RECFILENOTMESSAGE", "#:WAVEDIRNOTMESSAGE",
    "#:BACKUPDIRNOTMESSAGE", "#:NOSELECTMESSAGE", "#:MAXSTEPMESSAGE", "#:GRAPMESSAGE",
    "#:WAVESAVEMESSAGE", "#:SEARCHMESSAGE", "#:EXCELIMPORTMESSAGE", "#:SEARCHQEMESSAGE",
    "#:BACKUPFINISHMESSAGE", "#:EXITMESSAGE", "#:NOKEYINPUTMESSAGE", "#:DBNOTEXISTMESSAGE",
    "#:SOUNDCARDNOTMESSAGE", "#:SEARCHEMPTYMESSAGE", "#:DBOPENMESAGE", "#:IGNOREMESSAGE",
    "#:PANERECORDMESSAGE", "#:PANEPLAYMESSAGE", "#:PANEHOLDPLAYMESSAGE", "#:PANEHOLDRECORDMESSAGE",
    "#:PANESTOPMESSAGE", "#:DIRNOTFOUNDMESSAGE", "#:LANGFILENOTEXIST", "#:EXCELIMPORTENDMESSAGE",
    "#:DEBUGNOTEXITMESSAGE", "#:BLINKNAMENOTSAVEMESSAGE", "#:NEWUSERADDMESSAGE",
    "#:WAVEFILENOTEXISTMESSAGE", "#:WAITSEARCHMESSAGE", "#:DEVICEOPENERRORMESSAGE", "#:NOTIFY",
    "#:CAUTION", "#:QUESTION", "#:TOOLBARBACKUPMESSAGE", "#:TOOLBARMAILMESSAGE",
    "#:TOOLBARSEARCHMESSAGE", "#:TOOLBARLISTMESSAGE", "#:TOOLBAROPTIONMESSAGE", "#:common_first_name",
    "#:common_last_name", "#:common_phone_num2", "#:common_job_title", "#:common_email",
    "#:common_company", "#:common_memo", "#:common_phone_num", "#:common_length", "#:common_date",
    "#:common_subject", "#:common_mobile_num", "#:common_issue", "#:main_window_playbutton",
    "#:main_window_recbutton", "#:main_window_stopbutton", "#:main_window_holdbutton",
    "#:main_window_resumebutton", "#:AUTOBACKUPPERIOD", "#:RECORDINCALLINGMESSAGE",
    "#:REEXCUTEPROGREAM", "#:popup_play_text", "#:popup_mail_text", "#:popup_print_calllist",
    "#:popup_print_address", "#:popup_export_msexcel", "#:popup_edit_text", "#:popup_delete_text",
    "#:select_all_text", "#:main_tree_alllist", "#:main_window_rectooltip", "#:autobackup_now_doing",
    "#:CHANGETELNUM", "#:EXCELCALLLISTSAVE", "#:EXCELADDRESSSAVE", "#:DOINGMESSAGE",
    "#:menu_simplemode", "#:menu_normalmode", "#:DELETECALLINFOQMESSAGE",
    "#:maintab_rightdown_calllist", "#:maintab_rightdown_address", "#:UNFITTEDSELECTMESSAGE",
    "#:MIRRORMODEMESSAGE", "#:SPECIALCHARMESSAGE", "#:HOTKEYDUPLICATIEMESSAGE", "#:RECORDGONEMESSAGE",
};
constexpr int kLookupCount = sizeof(kLookups) / sizeof(kLookups[0]);
// 111 keys less the shared one fill entries 0..109; with the three captions that makes kTextCount,
// 113. A new key therefore also means raising this number, kRootCaptionBase and kTextCount.
static_assert(kLookupCount == 111);

// Entries 110..112: the three root captions of the user trees, written by the trees themselves.
constexpr int kRootCaptionBase = 110;

struct Initial {
    const char* key;
    const char* text;
};
// Rows are placed by key, so their order is free, but each key must occur in kLookups: the
// constructor uses the index without testing for -1. Keys without a row here, such as
// "#:GRAPMESSAGE", start with an empty text.
const Initial kInitial[] = {
    {"#:SAVEMESSAGE", "Success !"},
    {"#:EDITMESSAGE", "Success !"},
    {"#:DELETEMESSAGE", "Success !"},
    {"#:DBMESSAGE", "Database error!"},
    {"#:EMPTYMESSAGE", "Subject or Memo Field is Empty. check the field"},
    {"#:SELECTMESSAGE", "Select one of the list!"},
    {"#:DELETEQMESSAGE", "Are you sure you want to delete the selected item?"},
    {"#:EXISTMESSAGE", "Input Data is already exist."},
    {"#:APPENDMESSAGE", "Append is Completed!"},
    {"#:ERRORMESSAGE", "Error"},
    {"#:WAVEMESSAGE", "Wave file error"},
    {"#:FILEMESSAGE", "File error"},
    {"#:COMPLETEMESSAGE", "Success !"},
    {"#:PACKETMESSAGE", "Packet Error"},
    {"#:USBMESSAGE", "USB line is disconnected"},
    {"#:DISKMESSAGE", "Disk space is insufficient. check Disk space."},
    {"#:RECORDNOTDESROY", "Recording is doing, Click the stop button"},
    {"#:EMAILNOTCORRECTMESSAGE", "Email address is not correct"},
    {"#:DEFAULTUSERMESSAGE", "Default user can not Update"},
    {"#:DRIVERNOTMESSAGE", "VKA-3300 USB Driver is not found!"},
    {"#:SAMEDBDATAMESSAGE", "Same date exist. Do you want to replace it ?"},
    {"#:MSOUTLOOKMESSAGE", "Don't MS Outlook Email Send"},
    {"#:MEMONOTMESSAGE", "Memo field is empty !"},
    {"#:SUBJECTNOTMESSAGE", "Subject and Memo field must not be empty."},
    {"#:ISNOTCONMESSAGE", "VKA-3300 USB cable is disconnected."},
    {"#:RECFILENOTMESSAGE", "The recorded file is not exist."},
    {"#:WAVEDIRNOTMESSAGE", "Wave Directory is not exist!"},
    {"#:BACKUPDIRNOTMESSAGE", "Backup Directory is not exist!"},
    {"#:NOSELECTMESSAGE", "No Selected items"},
    {"#:MAXSTEPMESSAGE", "Max step is 32 step"},
    {"#:WAVESAVEMESSAGE", "Wave file is saving..."},
    {"#:WAITSEARCHMESSAGE", "Searching..."},
    {"#:EXCELIMPORTMESSAGE", "Excel's import is doing..."},
    {"#:SEARCHQEMESSAGE", "Please enter some information to look for"},
    {"#:BACKUPFINISHMESSAGE", "Backup is completed!"},
    {"#:EXITMESSAGE", "Are you sure you want to exit the call recording?"},
    {"#:NOKEYINPUTMESSAGE", "No key input!"},
    {"#:DBNOTEXISTMESSAGE", "Database file is not exist!"},
    {"#:SOUNDCARDNOTMESSAGE", "Wave File or Sound card is not found!"},
    {"#:SEARCHEMPTYMESSAGE", "The data is not found in result condition!"},
    {"#:DBOPENMESAGE", "Database is already opened. Close the Database!"},
    {"#:IGNOREMESSAGE", "When Playing and Recording, You Can't change Option."},
    {"#:PANERECORDMESSAGE", "Recording..."},
    {"#:PANEPLAYMESSAGE", "Playing..."},
    {"#:PANEHOLDPLAYMESSAGE", "Play...(Hold)"},
    {"#:PANESTOPMESSAGE", "Ready"},
    {"#:DIRNOTFOUNDMESSAGE", "Wave or Backup Directory is not found"},
    {"#:LANGFILENOTEXIST", "Lanauage File is not exist!"},
    {"#:EXCELIMPORTENDMESSAGE", "Excel import is finished!"},
    {"#:DEBUGNOTEXITMESSAGE", "Debug mode is active,close the debug window"},
    {"#:NEWUSERADDMESSAGE", "Do you want to add new name?"},
    {"#:WAVEFILENOTEXISTMESSAGE", "Wave File is not exist!"},
    {"#:PANEHOLDRECORDMESSAGE", "Recording...(Hold)"},
    {"#:TOOLBARBACKUPMESSAGE", "Backup"},
    {"#:TOOLBARMAILMESSAGE", "E-Mail"},
    {"#:TOOLBARSEARCHMESSAGE", "Search"},
    {"#:TOOLBARLISTMESSAGE", "List"},
    {"#:TOOLBAROPTIONMESSAGE", "Option"},
    {"#:BLINKNAMENOTSAVEMESSAGE", "Blink name is not saved!"},
    {"#:NOTIFY", "Notify"},
    {"#:CAUTION", "Caution"},
    {"#:QUESTION", "Question"},
};

// Finds the entry by a linear, case-sensitive search that counts the rows passed, leaving out the
// shared one. "#:EXCELIMPORTMESSAGE" stands in row 33 (from 0) and gets entry 32, because row 32
// is "#:SEARCHMESSAGE". That key itself is renamed first and gets entry 54, the one of
// "#:WAITSEARCHMESSAGE" in row 55.
int EntryOf(const QString& key) {
    const QString k = key == QLatin1String("#:SEARCHMESSAGE") ? QStringLiteral("#:WAITSEARCHMESSAGE") : key;
    int entry = 0;
    for (int i = 0; i < kLookupCount; ++i) {
        if (std::strcmp(kLookups[i], "#:SEARCHMESSAGE") == 0) continue; // shares the next one's entry
        if (k == QLatin1String(kLookups[i])) return entry;
        ++entry;
    }
    // Callers must test for this before indexing: cast to size_t, -1 becomes a huge index.
    return -1;
}

} // namespace

CMainApp::CMainApp() {
    // No lock is needed, as no other thread can know the object yet.
    for (const Initial& i : kInitial) m_texts[size_t(EntryOf(i.key))] = QString::fromUtf8(i.text);
}

// A position in this array is not a table entry: past row 32 the entry is one lower. KeyIndex
// gives the entry.
const char* const* CMainApp::LookupKeys() { return kLookups; }
int CMainApp::LookupCount() { return kLookupCount; }
int CMainApp::KeyIndex(const QString& key) { return EntryOf(key); }

QString CMainApp::Msg(const QString& key) const {
    const int i = EntryOf(key);
    if (i < 0) return QString();
    std::shared_lock lock(m_textLock);
    // The copy is made while the lock is held, so the caller's text stays the same when another
    // thread replaces the entry.
    return m_texts[size_t(i)];
}

// An unknown key is ignored. A text set here lasts until the next SetLanguage, which rewrites
// entries 0..109.
void CMainApp::SetMsg(const QString& key, const QString& text) {
    const int i = EntryOf(key);
    if (i < 0) return;
    std::unique_lock lock(m_textLock);
    m_texts[size_t(i)] = text;
}

QString CMainApp::RootCaption(int root) const {
    // Roots 0..2 map to entries 110..112; the range test keeps the index inside the table.
    if (root < 0 || root > 2) return QString();
    std::shared_lock lock(m_textLock);
    return m_texts[size_t(kRootCaptionBase + root)];
}

void CMainApp::SetRootCaption(int root, const QString& text) {
    if (root < 0 || root > 2) return;
    std::unique_lock lock(m_textLock);
    m_texts[size_t(kRootCaptionBase + root)] = text;
}

void CMainApp::SetLanguage(int language) {
    CLangFile lang(language);
    std::array<QString, kTextCount> fresh;
    {
        std::shared_lock lock(m_textLock);
        fresh = m_texts;
    }
    // The look-ups work on a local array with no lock held, so readers of Msg do not wait for
    // them. Both search keys write entry 54, and the later row, "#:WAITSEARCHMESSAGE", wins.
    for (int i = 0; i < kLookupCount; ++i) fresh[size_t(EntryOf(kLookups[i]))] = lang.GetText(kLookups[i]);
    {
        std::unique_lock lock(m_textLock);
        // Stops short of the root captions: copying the whole array back would undo a caption that
        // another thread set since the copy was taken. One lock around the loop keeps readers from
        // seeing a half-changed table.
        for (int i = 0; i < kRootCaptionBase; ++i) m_texts[size_t(i)] = fresh[size_t(i)];
    }
    // Called after the lock is released, because a shared_mutex is not recursive: code reached
    // from here could not call Msg while this thread held it.
    ApplyQtTranslation(language);
}

QString CMainApp::CallerTextOf(const QStringList& arguments) {
    // The marker may stand anywhere in an argument. {"-x", "#:A", "b c"} gives "#:A b c"; without
    // a marker, first reaches the size, mid() is empty and so is the result.
    qsizetype first = 0;
    while (first < arguments.size() && !arguments[first].contains(QStringLiteral("#:"))) ++first;
    return arguments.mid(first).join(' ');
}

QString CMainApp::CallerTextOnCommandLine() const {
    // mid(1) drops the program's name, which m_arguments must not contain. A list that is set but
    // empty still takes the place of the process's own arguments.
    return CallerTextOf(m_arguments ? *m_arguments : QCoreApplication::arguments().mid(1));
}

void CMainApp::WriteVersionFile() {
    QFile f(ModuleDir() + "/Version.txt");
    // ReadWrite creates a missing file; if opening fails, the stamp is skipped and the start goes
    // on.
    if (!f.open(QIODevice::ReadWrite)) return; // never truncates
    // The record has a fixed length, 29 characters of label and 19 of time, so each write covers
    // the previous one exactly and leaves bytes after the 48th alone.
    const QByteArray record =
        "Last programe process time : " + QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss").toLatin1();
    f.seek(0);
    f.write(record);
    f.close();
}
