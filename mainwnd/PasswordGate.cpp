#include "mainwnd/PasswordGate.h"

#include "mainwnd/OptionLinks.h"

QByteArray g_strPassword;
int g_bUsePassword = 0;
int g_bPwSettings = 0;
int g_bPwDelete = 0;
int g_bPwEdit = 0;
int g_bPwExit = 0;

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

BOOL CheckPasswordGate(bool condition, QWidget* parent) {
    if (!condition || !IsPasswordSet()) return TRUE;
    const auto& ask = PasswordServices().askPassword;
    return ask ? ask(parent) : FALSE;
}

BOOL CheckPasswordGate(EPasswordGate op, QWidget* parent) {
    return CheckPasswordGate(PasswordGateApplies(op), parent);
}
