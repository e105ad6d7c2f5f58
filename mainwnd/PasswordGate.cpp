/*
 * Decides from the shared password flags whether a protected operation may go on. The overload
 * that takes an operation turns it into a condition for the other one. That one tests in order:
 * condition, damaged store, password set, dialog.
 */
#include "mainwnd/PasswordGate.h"

#include "mainwnd/OptionLinks.h"

QByteArray g_strPassword;
int g_bUsePassword = 0;
int g_bPwSettings = 0;
int g_bPwDelete = 0;
int g_bPwEdit = 0;
int g_bPwExit = 0;
bool g_bPasswordStoreDamaged = false;

COptionFactory& OptionFactory() {
    static COptionFactory factory;
    return factory;
}

CPasswordServices& PasswordServices() {
    static CPasswordServices services;
    return services;
}

bool PasswordGateApplies(EPasswordGate op) {
    if (!g_bUsePassword) return false;
    switch (op) {
    case EPasswordGate::Edit:
        return g_bPwEdit != 0;
    case EPasswordGate::Delete:
        return g_bPwDelete != 0;
    case EPasswordGate::Exit:
        return g_bPwExit != 0;
    case EPasswordGate::Settings:
        return true;
    }
    return true;
}

BOOL PasswordStoreReadable(QWidget* parent) {
    if (!g_bPasswordStoreDamaged) return TRUE;
    const auto& recheck = PasswordServices().recheckDamaged;
    // The flag is tested again because a TRUE from the recheck does not open the gate alone;
    // without a recheck the answer is FALSE.
    return recheck && recheck(parent) && !g_bPasswordStoreDamaged ? TRUE : FALSE;
}

BOOL CheckPasswordGate(bool condition, QWidget* parent) {
    if (!condition) return TRUE;
    if (!PasswordStoreReadable(parent)) return FALSE;
    // Must follow the store check: an empty record means no password only if the store was
    // readable.
    if (!IsPasswordSet()) return TRUE;
    const auto& ask = PasswordServices().askPassword;
    return ask ? ask(parent) : FALSE;
}

BOOL CheckPasswordGate(EPasswordGate op, QWidget* parent) {
    // A damaged store sets every flag but the exit's: the condition holds until it reads again.
    return CheckPasswordGate(PasswordGateApplies(op), parent);
}
