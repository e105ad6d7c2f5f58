#pragma once
// Jet's SQL dialect where SQLite's differs: the LIKE pattern language.
// Patterns: '*' any run of characters, '?' one character, '#' one digit, '[abc]', '[a-z]',
// '[!abc]' one character of (or not of) a list; '%' and '_' are plain characters.
// Text compares without regard to case, beyond ASCII too.
#include <QString>

struct sqlite3;

// One character without regard to case: ASCII letters as the old engine folded them, any other
// letter by its Unicode case folding, except where that would give an ASCII character (a long s
// or a Kelvin sign stays itself), so ASCII text only ever equals ASCII text.
char32_t FoldChar(char32_t c);

// True when the whole text matches the pattern; *ok is false for a malformed pattern ('[' unclosed).
bool JetLike(const QString& text, const QString& pattern, bool* ok = nullptr);

// Replaces like(pattern, text) on the connection, so "x LIKE 'pattern'" follows Jet's rules;
// a NULL operand gives NULL, a malformed pattern fails the statement. Adds personfold(text), the
// person names' comparison key (PersonFold). Returns the engine's code.
int RegisterJetDialect(sqlite3* db);
