#pragma once
// The start with the desktop session: an XDG autostart entry for the program.
#include <QString>

// $XDG_CONFIG_HOME/autostart/ZQKSW.desktop ($HOME/.config when the variable is unset or relative).
QString AutostartFilePath();
// One argument of an Exec= line: quoted where the desktop entry format asks, "%" doubled, and the
// string escapes of the format applied.
QString QuoteExecArgument(const QString& arg);
// Writes the entry for the program (temporary file + rename); false with the reason on failure.
bool WriteAutostartEntry(const QString& programPath, QString* error = nullptr);
// Removes the entry; a missing entry is no failure.
bool RemoveAutostartEntry(QString* error = nullptr);
