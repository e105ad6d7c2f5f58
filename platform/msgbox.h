#pragma once
// The plain message box used before the main window exists. Tests install a handler that records
// the box instead of showing it.
#include <QString>
#include <functional>

constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_ICONEXCLAMATION = 0x30;

int AfxMessageBox(const QString& text, const QString& caption, unsigned style);

using MessageBoxHandler = std::function<int(const QString& text, const QString& caption, unsigned style)>;
// Returns the previous handler; an empty handler shows real boxes.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);
