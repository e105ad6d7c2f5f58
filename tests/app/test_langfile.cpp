#include "app/LangFile.h"
#include "app/MainApp.h"
#include "tests/app/programfolder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

class LangFileTest : public ProgramFolder {};

TEST_F(LangFileTest, LookUpsAndFallbacks) {
    WriteLanguageFile("QVT\r\n"
                      "#:ONE \"One\" \"Eins\"\r\n"
                      "#:TWO \"Two\" \"Zwei\"\r\n"
                      "#:THREE \"Three\" \"\"\r\n"
                      "#:FOUR \"Four\" \"Vier\"\r\n"
                      "#:NOEN \"\" \"Nur\"\r\n"
                      "#:common_phone_num \"Phone\" \"Telefon\"\r\n"
                      "#:common_phone_num2 \"Phone 2\" \"Telefon 2\"\r\n"
                      "#:VOLUMEUP \"Up\" \"Lauter\"\r\n"
                      "#:VOLUME \"Volume\" \"Lautstaerke\"\r\n"
                      "#:ESC \"a#\"b##c#x\" \"d\"\r\n"
                      "#:CUT \"left#:right\" \"x\"\r\n"
                      "#:LAST");
    struct Step {
        const char* key;
        const char* want;
    };
    struct Case {
        int language;
        std::vector<Step> steps;
    } cases[] = {
        // The local text of THREE is empty: it and every later key of that object come in English.
        {2, {{"#:ONE", "Eins"}, {"#:TWO", "Zwei"}, {"#:THREE", "Three"}, {"#:FOUR", "Four"}}},
        // An empty English text switches the object off.
        {1, {{"#:ONE", "One"}, {"#:NOEN", ""}, {"#:TWO", ""}}},
        // A missing key changes nothing.
        {2, {{"#:MISSING", ""}, {"#:ONE", "Eins"}}},
        // A key must be followed by a blank: the shorter key placed after the longer one is lost.
        {1, {{"#:common_phone_num", "Phone"}, {"#:common_phone_num2", "Phone 2"}}},
        {1, {{"#:VOLUME", ""}, {"#:VOLUMEUP", "Up"}, {"#:ONE", "One"}}},
        {1, {{"#:ESC", "a\"b#cx"}}},
        // "#:" inside a text ends the entry: the text does not exist, the object falls to 0.
        {1, {{"#:CUT", ""}, {"#:ONE", ""}}},
        // A key at the very end of the file falls back as an empty text.
        {2, {{"#:LAST", ""}, {"#:ONE", ""}}},
        {1, {{"ONE", ""}, {"#:", ""}, {"#:ONE", "One"}}},
    };
    for (const Case& c : cases) {
        CLangFile lang(c.language);
        for (const Step& s : c.steps) EXPECT_EQ(lang.GetText(s.key), QString::fromUtf8(s.want)) << s.key;
    }
}

// A wrong header switches the file off: the program's own English texts stand in, in either
// language, and a key the program does not know stays empty.
TEST_F(LangFileTest, BadHeadersSwitchTheFileOff) {
    const QByteArray bodies[] = {"qvt #:ONE \"One\" \"Eins\" #:CAUTION \"Look\" \"Schau\"",
                                 "\xEF\xBB\xBFQVT #:ONE \"One\" \"Eins\" #:CAUTION \"Look\" \"Schau\"", "QV",
                                 ""};
    for (const QByteArray& b : bodies) {
        SCOPED_TRACE(b.constData());
        WriteLanguageFile(b);
        for (int language : {1, 2}) {
            CLangFile lang(language);
            EXPECT_EQ(lang.m_nLanguage, 0);
            EXPECT_EQ(lang.GetText("#:ONE"), "");
            EXPECT_EQ(lang.GetText("#:CAUTION"), "Caution");
            EXPECT_EQ(lang.GetText("#:main_window_recbutton"), "Record");
        }
    }
}

// A text the file lacks takes the program's own English text, for that key alone: the texts
// after it still come in the object's language.
TEST_F(LangFileTest, MissingTextTakesTheProgramsEnglishForThatKeyOnly) {
    WriteLanguageFile("QVT\n"
                      "#:QUESTION \"Ask\" \"Frage\"\n"
                      "#:NOTIFY \"Note\" \"Hinweis\"\n"
                      "#:common_memo \"\" \"\"\n");
    CLangFile de(2);
    EXPECT_EQ(de.GetText("#:QUESTION"), "Frage");
    EXPECT_EQ(de.GetText("#:CAUTION"), "Caution") << "absent from the file";
    EXPECT_EQ(de.GetText("#:NOTIFY"), "Hinweis");
    EXPECT_EQ(de.m_nLanguage, 2);
    // Both texts empty: the lowering of the file's rule, then the program's English for this key;
    // the object gives nothing of the file any more, and the program's English for what it knows.
    EXPECT_EQ(de.GetText("#:common_memo"), "Memo");
    EXPECT_EQ(de.m_nLanguage, 0);
    EXPECT_EQ(de.GetText("#:QUESTION"), "Question");
    EXPECT_EQ(de.GetText("#:ONE"), "");
    EXPECT_EQ(CLangFile::ProgramText("#:QUESTION"), "Question");
    EXPECT_EQ(CLangFile::ProgramText("#:ONE"), "");
}

// The daily log's note on the language file: the texts it lacks by key, a file that is none, or
// nothing for the shipped file.
TEST_F(LangFileTest, MissingTextsNoteNamesWhatTheFileLacks) {
    const QByteArray real = ReadFile(QString(KSW_SOURCE_DIR) + "/res/kswlang.txt");
    QByteArray lacking = real;
    for (const char* key : {"#:CAUTION", "#:menu_volumedown"}) {
        const qsizetype at = lacking.indexOf(QByteArray(key) + ' ');
        ASSERT_GE(at, 0) << key;
        lacking.remove(at, lacking.indexOf('\n', at) + 1 - at);
    }
    QByteArray noGerman = real;
    noGerman.replace("#:QUESTION \"Question\" \"Frage\"", "#:QUESTION \"Question\"");
    ASSERT_NE(noGerman, real);
    const struct {
        const char* what;
        QByteArray file;
        int language;
        QString note;
    } cases[] = {
        {"shipped", real, 2, ""},
        {"two keys gone", lacking, 1,
         "KSW : The language file lacks #:CAUTION #:menu_volumedown: the program's own English texts are "
         "shown for them"},
        {"two keys gone, German", lacking, 2,
         "KSW : The language file lacks #:CAUTION #:menu_volumedown: the program's own English texts are "
         "shown for them"},
        // The file's own English stands in for its missing German text.
        {"no German text", noGerman, 2, ""},
        {"wrong header", "QVX" + real.mid(3), 1,
         "KSW : The language file cannot be read or has no QVT header: the program's own English texts "
         "are shown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteLanguageFile(c.file);
        EXPECT_EQ(CLangFile::MissingTextsNote(c.language), c.note);
    }
}

TEST_F(LangFileTest, ZeroByteHidesLaterKeysFromTheSearch) {
    WriteLanguageFile(QByteArray("QVT #:ONE \"O", 12) + QByteArray(1, '\0') + "ne\" \"x\" #:TWO \"Two\" \"y\"");
    CLangFile lang(1);
    EXPECT_EQ(lang.GetText("#:ONE").toUtf8(), QByteArray("O\0ne", 4)); // the scan runs past the zero
    CLangFile other(1);
    EXPECT_EQ(other.GetText("#:TWO"), "");
}

TEST_F(LangFileTest, SecondPlaceIsTheSystemFolder) {
    QFile::remove(dir() + "/kswlang.txt");
    CLangFile none(1);
    EXPECT_EQ(none.m_nLanguage, 0);
    QDir().mkpath(m_settings.path() + "/sys");
    QFile f(m_settings.path() + "/sys/kswlang.txt");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("QVT #:ONE \"One\" \"Eins\"");
    f.close();
    CLangFile::SetSystemFolder(m_settings.path() + "/sys");
    CLangFile lang(2);
    EXPECT_EQ(lang.GetText("#:ONE"), "Eins");
}

// A key the file lacks fills its entry with the program's own English text, not a blank.
TEST_F(LangFileTest, SetLanguageFillsTheTableAndMissingKeysTakeTheProgramsEnglish) {
    WriteLanguageFile("QVT #:CAUTION \"Caution\" \"Achtung\" #:SEARCHMESSAGE \"S\" \"S2\" "
                      "#:WAITSEARCHMESSAGE \"Searching...\" \"Suche...\"");
    CMainApp app;
    EXPECT_EQ(app.Msg("#:popup_play_text"), "") << "no initial text";
    app.SetRootCaption(1, "All");
    app.SetLanguage(2);
    EXPECT_EQ(app.Msg("#:CAUTION"), "Achtung");
    EXPECT_EQ(app.Msg("#:WAITSEARCHMESSAGE"), "Suche...");
    EXPECT_EQ(app.Msg("#:SEARCHMESSAGE"), "Suche...") << "both keys fill one entry";
    EXPECT_EQ(app.Msg("#:popup_play_text"), "Play");
    EXPECT_EQ(app.Msg("#:EXITMESSAGE"), "Are you sure you want to exit the call recording?");
    EXPECT_EQ(app.RootCaption(1), "All");
}

// A "#:" key literal in the program's sources and whether the text table is asked for it there.
struct KeyUse {
    QString key;
    QString where;
    bool fromTable;
};

// The string literals of one source text, comments left out.
std::vector<KeyUse> KeyLiterals(const QString& path) {
    const QString src = QString::fromUtf8(ReadFile(path));
    static const QRegularExpression keyRe("^#:[A-Za-z0-9_]+$");
    static const QRegularExpression tableCallRe("\\b(Msg|AppText|MessageText)\\s*\\(\\s*$");
    std::vector<KeyUse> uses;
    QString code; // the text before the current position with comments and literals blanked
    int line = 1;
    for (int i = 0; i < src.size(); ++i) {
        const QChar c = src[i];
        if (c == '\n') ++line;
        if (c == '/' && i + 1 < src.size() && src[i + 1] == '/') {
            while (i < src.size() && src[i] != '\n') ++i;
            --i;
            continue;
        }
        if (c == '/' && i + 1 < src.size() && src[i + 1] == '*') {
            const int close = src.indexOf("*/", i + 2);
            const int end = close < 0 ? int(src.size()) : close + 2;
            line += int(src.mid(i, end - i).count('\n'));
            i = end - 1;
            continue;
        }
        if (c == '\'' || c == '"') {
            QString text;
            int j = i + 1;
            for (; j < src.size() && src[j] != c && src[j] != '\n'; ++j) {
                if (src[j] == '\\') ++j;
                if (j < src.size()) text += src[j];
            }
            if (c == '"' && keyRe.match(text).hasMatch())
                uses.push_back({text, path.mid(int(qstrlen(KSW_SOURCE_DIR)) + 1) + ":" + QString::number(line),
                                tableCallRe.match(code.right(200)).hasMatch()});
            code += ' ';
            i = j;
            continue;
        }
        code += c;
    }
    return uses;
}

// Every key literal of the program: the source folders of its libraries and main.cpp.
std::vector<KeyUse> ProgramKeys() {
    const QDir root(KSW_SOURCE_DIR);
    QStringList files{root.filePath("main.cpp")};
    for (const QString& folder : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (folder == "tests" || folder == "bench" || !root.exists(folder + "/CMakeLists.txt")) continue;
        QDirIterator it(root.filePath(folder), {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) files << it.next();
    }
    std::vector<KeyUse> all;
    for (const QString& f : files) {
        const std::vector<KeyUse> uses = KeyLiterals(f);
        all.insert(all.end(), uses.begin(), uses.end());
    }
    return all;
}

TEST(KeyScanTest, FindsKeyLiteralsAndTableCallsButNotComments) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/sample.cpp";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("// \"#:INCOMMENT\"\n"
            "/* \"#:INBLOCK\" */ auto a = theApp.Msg(\"#:ASKED\");\n"
            "auto b = lang.GetText( \"#:READ\" ); auto c = \"x#:NOTAKEY\"; auto d = '\"';\n"
            "auto e = host->AppText(\n    \"#:HOSTED\");\n");
    f.close();
    QStringList seen;
    for (const KeyUse& u : KeyLiterals(path)) seen << u.key + (u.fromTable ? " table" : " file");
    EXPECT_EQ(seen, (QStringList{"#:ASKED table", "#:READ file", "#:HOSTED table"}));
}

// The shipped file: every key of the table and of the program exists, in English and German,
// and a shorter key stands before every longer key that begins with it.
TEST_F(LangFileTest, ShippedFileHasEveryTableKeyInBothLanguages) {
    const QByteArray text = ReadFile(QString(KSW_SOURCE_DIR) + "/res/kswlang.txt");
    ASSERT_TRUE(text.startsWith("QVT"));
    QStringList keys;
    for (int i = 0; i < CMainApp::LookupCount(); ++i) keys << CMainApp::LookupKeys()[i];
    const std::vector<KeyUse> uses = ProgramKeys();
    ASSERT_GT(uses.size(), size_t(100)) << "the scan found too few keys in " << KSW_SOURCE_DIR;
    for (const KeyUse& u : uses) {
        if (u.fromTable) {
            EXPECT_GE(CMainApp::KeyIndex(u.key), 0)
                << u.where.toStdString() << " asks the text table for " << u.key.toStdString() << ", which it lacks";
        }
        keys << u.key;
    }
    keys.removeDuplicates();
    for (const QString& key : keys) {
        CLangFile en(1), de(2);
        EXPECT_FALSE(en.GetText(key).isEmpty()) << key.toStdString() << " has no English text";
        EXPECT_FALSE(de.GetText(key).isEmpty()) << key.toStdString() << " has no German text";
        EXPECT_EQ(de.m_nLanguage, 2) << key.toStdString() << " has no German text";
    }
    const QRegularExpression keyRe("#:([A-Za-z0-9_]+)");
    QStringList fileKeys;
    for (auto it = keyRe.globalMatch(QString::fromUtf8(text)); it.hasNext();) fileKeys << it.next().captured(0);
    for (int i = 0; i < fileKeys.size(); ++i)
        for (int j = 0; j < i; ++j)
            EXPECT_FALSE(fileKeys[j].startsWith(fileKeys[i]) && fileKeys[j] != fileKeys[i])
                << fileKeys[i].toStdString() << " stands after " << fileKeys[j].toStdString();
}

// The table's texts as a user reads them once the language is chosen: the messages the other
// tests show, each in English and German.
TEST_F(LangFileTest, TableTextsInBothLanguages) {
    struct Case {
        const char* key;
        const char* english;
        const char* german;
    } cases[] = {
        {"#:BACKUPDIRNOTMESSAGE", "Backup Directory is not exist!", "Der Sicherungsordner existiert nicht!"},
        {"#:BACKUPFINISHMESSAGE", "Backup is completed!", "Sicherung abgeschlossen!"},
        {"#:BLINKNAMENOTSAVEMESSAGE", "Blink name is not saved!", "Ein leerer Name wird nicht gespeichert!"},
        {"#:CAUTION", "Caution", "Achtung"},
        {"#:CHANGETELNUM", "Another contact has this telephone number. OK takes the number from the other contact and gives it to this one.", "Ein anderer Kontakt hat diese Telefonnummer. OK nimmt die Nummer dem anderen Kontakt und gibt sie diesem."},
        {"#:DBMESSAGE", "Database error!", "Datenbankfehler!"},
        {"#:DBNOTEXISTMESSAGE", "Database file is not exist!", "Die Datenbankdatei existiert nicht!"},
        {"#:DELETEQMESSAGE", "Are you sure you want to delete the selected item?", "Den gewählten Eintrag wirklich löschen?"},
        {"#:DRIVERNOTMESSAGE", "VKA-3300 USB Driver is not found!", "VKA-3300 USB-Treiber nicht gefunden!"},
        {"#:ERRORMESSAGE", "Error", "Fehler"},
        {"#:EXITMESSAGE", "Are you sure you want to exit the call recording?", "Gesprächsaufzeichnung wirklich beenden?"},
        {"#:FILEMESSAGE", "File error", "Dateifehler"},
        {"#:IGNOREMESSAGE", "When Playing and Recording, You Can't change Option.", "Während Wiedergabe und Aufnahme sind keine Optionen änderbar."},
        {"#:ISNOTCONMESSAGE", "VKA-3300 USB cable is disconnected.", "Das VKA-3300 USB-Kabel ist nicht verbunden."},
        {"#:NOSELECTMESSAGE", "No Selected items", "Keine Einträge gewählt"},
        {"#:NOTIFY", "Notify", "Hinweis"},
        {"#:PANEHOLDPLAYMESSAGE", "Play...(Hold)", "Wiedergabe...(Pause)"},
        {"#:PANEHOLDRECORDMESSAGE", "Recording...(Hold)", "Aufnahme...(Pause)"},
        {"#:PANERECORDMESSAGE", "Recording...", "Aufnahme..."},
        {"#:PANESTOPMESSAGE", "Ready", "Bereit"},
        {"#:QUESTION", "Question", "Frage"},
        {"#:RECFILENOTMESSAGE", "The recorded file is not exist.", "Die Aufnahmedatei existiert nicht."},
        {"#:RECORDGONEMESSAGE", "The record no longer exists. Nothing was saved.", "Der Eintrag existiert nicht mehr. Nichts wurde gespeichert."},
        {"#:REEXCUTEPROGREAM", "The program is already running!", "Das Programm läuft bereits!"},
        {"#:SAMEDBDATAMESSAGE", "Same date exist. Do you want to replace it ?", "Gleiche Daten vorhanden. Ersetzen?"},
        {"#:SEARCHEMPTYMESSAGE", "The data is not found in result condition!", "Keine Daten zu diesen Suchbedingungen gefunden!"},
        {"#:SELECTMESSAGE", "Select one of the list!", "Bitte einen Eintrag der Liste wählen!"},
        {"#:SOUNDCARDNOTMESSAGE", "Wave File or Sound card is not found!", "Wave-Datei oder Soundkarte nicht gefunden!"},
        {"#:SPECIALCHARMESSAGE", "This is not one plain e-mail address (no # % & ? \" : ; , ( ) < > [ ] \\ or spaces).", "Das ist keine einfache E-Mail-Adresse (kein # % & ? \" : ; , ( ) < > [ ] \\ oder Leerzeichen)."},
        {"#:UNFITTEDSELECTMESSAGE", "The selection does not fit.", "Die Auswahl passt nicht."},
        {"#:WAVEDIRNOTMESSAGE", "Wave Directory is not exist!", "Der Wave-Ordner existiert nicht!"},
        {"#:WAVEFILENOTEXISTMESSAGE", "Wave File is not exist!", "Die Wave-Datei existiert nicht!"},
        {"#:WAVESAVEMESSAGE", "Wave file is saving...", "Wave-Datei wird gespeichert..."},
        {"#:main_tree_alllist", "All List", "Alle Anrufe"},
        {"#:maintab_rightdown_address", "Address Book", "Adressbuch"},
        {"#:maintab_rightdown_calllist", "Call List", "Anrufliste"},
        {"#:menu_normalmode", "Normal Mode", "Normale Ansicht"},
        {"#:menu_simplemode", "Simple Mode", "Einfache Ansicht"},
        {"#:popup_play_text", "Play", "Wiedergabe"},
        {"#:popup_print_calllist", "Print Call List", "Anrufliste drucken"},
        {"#:select_all_text", "All", "Alle"},
    };
    CMainApp app;
    for (int language : {1, 2}) {
        app.SetLanguage(language);
        for (const Case& c : cases)
            EXPECT_EQ(app.Msg(c.key), QString::fromUtf8(language == 1 ? c.english : c.german))
                << c.key << " in language " << language;
    }
}

} // namespace
