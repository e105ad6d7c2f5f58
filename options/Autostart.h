#pragma once
// The start with the desktop session: an XDG autostart entry for the program.
#include <QString>
#include <QStringList>

// $XDG_CONFIG_HOME/autostart/ZQKSW.desktop ($HOME/.config when the variable is unset or relative).
QString AutostartFilePath();
// One argument of an Exec= line: quoted where the desktop entry format asks, "%" doubled, and the
// string escapes of the format applied.
QString QuoteExecArgument(const QString& arg);
// The command that starts this program again as it runs now: the running executable, with
// KSW_PROGRAM_DIR passed on through env(1) when it is set.
QStringList AutostartCommand();
// Writes the entry that runs the command (temporary file + rename); false with the reason on failure.
bool WriteAutostartEntry(const QStringList& command, QString* error = nullptr);
// Removes the entry; a missing entry is no failure.
bool RemoveAutostartEntry(QString* error = nullptr);
