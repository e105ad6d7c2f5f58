#pragma once
// The program password's state and the one gate rule every protected operation applies. The
// password store and the password dialog come with the options, which register themselves
// through PasswordServices() (set by the program's main() and by tests); the main window hands
// in its services for them while it is open.
#include "platform/winmsg.h"

#include <QByteArray>
#include <QString>
#include <functional>

class CFoundation;
class CUserNotice;
class QWidget;

// The password as its salted hash record (the libsodium crypto_pwhash_str text); empty when no
// password is set. The password itself is never kept.
extern QByteArray g_strPassword;
// Protection on, and the per-operation flags (1/0). g_bPwSettings is always 1 after a load or save.
extern int g_bUsePassword;
extern int g_bPwSettings;
extern int g_bPwDelete;
extern int g_bPwEdit;
extern int g_bPwExit;
// The store could not be read (damaged, cut short, not a file): nothing is known of the password,
// so every gate but the exit's stays shut until the store reads again, and the store is never
// written over.
extern bool g_bPasswordStoreDamaged;

inline bool IsPasswordSet() {
    return !g_strPassword.isEmpty();
}

struct CPasswordServices {
    // The services of the open main window: the password dialog's language, and where the boxes
    // of the dialog and the store go. Without them no password can be asked.
    CFoundation* foundation = nullptr;
    CUserNotice* notice = nullptr;
    // Shows the password dialog over parent; TRUE only when the entry matched the password.
    std::function<BOOL(QWidget* parent)> askPassword;
    // Reads / writes the store file of the program folder into / from the state above.
    std::function<void(const QString& programDir)> load;
    std::function<bool(const QString& programDir)> save;
    // Reads a damaged store again; while it stays damaged, tells the user how to reset it and
    // gives FALSE.
    std::function<BOOL(QWidget* parent)> recheckDamaged;
};
CPasswordServices& PasswordServices();

// The protected operations.
enum class EPasswordGate {
    Edit,     // saving or editing call information: protection and the edit flag
    Delete,   // deleting recordings: protection and the delete flag
    Exit,     // leaving the program: protection and the exit flag
    Settings, // settings dialogs and option buttons: protection alone
};
bool PasswordGateApplies(EPasswordGate op);

// TRUE when the operation may go on: the condition does not hold, no password is set, or the
// user typed the password. A set password without a dialog to ask it refuses, and so does a
// damaged store.
BOOL CheckPasswordGate(bool condition, QWidget* parent);
BOOL CheckPasswordGate(EPasswordGate op, QWidget* parent);
// FALSE (the user told why) while the store is damaged and still cannot be read.
BOOL PasswordStoreReadable(QWidget* parent);
