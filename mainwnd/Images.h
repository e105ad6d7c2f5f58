#pragma once
// The main window's icons and bitmaps, drawn for this program (res/).
#include <QIcon>
#include <QPixmap>

// Icon 128: window, tray and about box.
QIcon ProgramIcon();
// Transport icons 181 (hold), 182 (play), 183 (rec), 184 (stop), 199 (continue).
QIcon TransportIcon(int id);
// Bitmap 149: the toolbar strip of eight 28 x 28 images on magenta.
QPixmap ToolbarBitmap();
// Caution pictures 216 (warning), 217 (error), 219 (question), 36 x 36.
QPixmap CautionBitmap(int id);
