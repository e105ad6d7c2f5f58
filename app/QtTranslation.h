#pragma once
// Qt's own texts (file and printer dialogs, the standard buttons of boxes) in the language the
// program shows. The language file names each language's code under "#:qt_language".

// Replaces the Qt translation in use with the one of `language` (1 English, 2 local); false when
// that language has a code whose translation is not installed (Qt then shows its English texts).
bool ApplyQtTranslation(int language);
