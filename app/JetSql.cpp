/*
 * Gives an SQLite connection its own LIKE, with the wildcards *, ?, # and [...], and a personfold
 * function. A pattern is compiled into steps, the text is decoded into characters beside a folded
 * copy, and the matcher walks both together. JetLike runs the same path on strings in memory, so
 * both give the same answer.
 */
#include "app/JetSql.h"

#include "app/RecordRules.h"

#include <QChar>
#include <sqlite3.h>

#include <utility>
#include <vector>

char32_t FoldChar(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    const char32_t f = QChar::toCaseFolded(c);
    // A character outside ASCII that folds into ASCII keeps its own identity: the Kelvin sign
    // U+212A folds to 'k' but is returned unchanged, so it does not match a plain k.
    return f < 0x80 ? c : f;
}

namespace {

char32_t Fold(char32_t c) {
    return FoldChar(c);
}

// One step of a pattern: '*' takes any run, every other step takes exactly one character.
struct Step {
    enum Kind { Star, Any, Digit, Char, Set } kind = Char;
    char32_t c = 0; // folded, for Char
    bool negate = false;
    std::vector<std::pair<char32_t, char32_t>> ranges; // as written, for Set
};

struct Pattern {
    std::vector<Step> steps;
    // False for a malformed pattern; the steps are then incomplete and must not be matched.
    bool ok = true;
};

Pattern Compile(const std::u32string& p) {
    Pattern out;
    for (size_t i = 0; i < p.size(); ++i) {
        const char32_t c = p[i];
        Step s;
        if (c == '*') {
            // Neighbouring stars mean the same as one, so "a**b" gives three steps.
            if (!out.steps.empty() && out.steps.back().kind == Step::Star) continue;
            s.kind = Step::Star;
        } else if (c == '?') {
            s.kind = Step::Any;
        } else if (c == '#') {
            s.kind = Step::Digit;
        } else if (c == '[') {
            size_t j = i + 1;
            s.kind = Step::Set;
            // In "[!]" the '!' is an ordinary member, because negation needs something after it
            // before the bracket closes.
            if (j < p.size() && p[j] == '!' && j + 1 < p.size() && p[j + 1] != ']') {
                s.negate = true;
                ++j;
            }
            const size_t first = j;
            while (j < p.size() && p[j] != ']')
                ++j;
            // A '[' that is never closed spoils the whole pattern.
            if (j >= p.size()) {
                out.ok = false;
                return out;
            }
            for (size_t k = first; k < j; ++k) {
                // A '-' between two characters makes a range; at either end it is itself.
                if (k + 2 < j && p[k + 1] == '-') {
                    // A descending range such as "[z-a]" is an error, judged on the characters as
                    // written.
                    if (p[k] > p[k + 2]) {
                        out.ok = false;
                        return out;
                    }
                    s.ranges.emplace_back(p[k], p[k + 2]);
                    k += 2;
                } else {
                    s.ranges.emplace_back(p[k], p[k]);
                }
            }
            // The loop's own increment then steps past the closing bracket.
            i = j;
            // "[]" matches no character at all.
            if (s.ranges.empty() && !s.negate) continue;
        } else {
            s.kind = Step::Char;
            s.c = Fold(c);
        }
        out.steps.push_back(std::move(s));
    }
    return out;
}

bool InSet(const Step& s, char32_t c, char32_t folded) {
    const char32_t upper = QChar::toUpper(c);
    for (const auto& [lo, hi] : s.ranges) {
        // The ranges keep their written case, so the character is tried as it is, in upper case
        // and folded. For "[A-Z]", 'b' passes as 'B'.
        if ((c >= lo && c <= hi) || (upper >= lo && upper <= hi)) return true;
        const char32_t flo = Fold(lo), fhi = Fold(hi);
        // Folding can turn a range around: "[Z-a]" becomes z to a, which is skipped here and
        // leaves the tests above to decide.
        if (flo <= fhi && folded >= flo && folded <= fhi) return true;
    }
    return false;
}

// `text` holds the original characters; `folded` the same folded.
bool StepMatches(const Step& s, char32_t c, char32_t f) {
    switch (s.kind) {
    case Step::Any:
        return true;
    case Step::Digit:
        return c >= '0' && c <= '9';
    case Step::Char:
        return s.c == f;
    case Step::Set:
        // Negation applies after the case-blind test, so "[!a]" refuses 'A' as well.
        return InSet(s, c, f) != s.negate;
    case Step::Star:
        break;
    }
    return false;
}

// Every step but '*' takes one character, so the last '*' is the only point to return to.
bool Match(const Pattern& p, const std::u32string& text, const std::u32string& folded) {
    size_t si = 0, ti = 0;
    // SIZE_MAX means no star has been passed yet, so a mismatch is final.
    size_t starStep = SIZE_MAX, starText = 0;
    const size_t n = p.steps.size();
    while (ti < text.size()) {
        if (si < n && p.steps[si].kind == Step::Star) {
            starStep = si++;
            starText = ti;
        } else if (si < n && StepMatches(p.steps[si], text[ti], folded[ti])) {
            ++si;
            ++ti;
        } else if (starStep != SIZE_MAX) {
            // The last star takes one more character and the steps after it start again. For "*ab"
            // on "aab", the first try fails at the second 'a'; the star then takes one 'a' and the
            // rest matches.
            si = starStep + 1;
            ti = ++starText;
        } else {
            return false;
        }
    }
    // With the text used up, stars left over match nothing, so "ab*" accepts "ab".
    while (si < n && p.steps[si].kind == Step::Star)
        ++si;
    return si == n;
}

// Both outputs get one entry per character, so one index serves them both. The bytes C3 A9 become
// the single character U+00E9.
void Decode(const unsigned char* s, int len, std::u32string& text, std::u32string& folded) {
    text.clear();
    folded.clear();
    for (int i = 0; i < len;) {
        const unsigned char b = s[i];
        char32_t c;
        int extra;
        if (b < 0x80) {
            c = b;
            extra = 0;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            extra = 1;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            extra = 2;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            extra = 3;
        } else {
            c = 0xFFFD;
            extra = 0;
        }
        ++i;
        for (int k = 0; k < extra; ++k, ++i) {
            // A broken sequence yields one U+FFFD, and the byte that broke it is read again as a
            // new start: C3 41 gives U+FFFD and then 'A'.
            if (i >= len || (s[i] & 0xC0) != 0x80) {
                c = 0xFFFD;
                break;
            }
            c = (c << 6) | (s[i] & 0x3F);
        }
        text.push_back(c);
        folded.push_back(Fold(c));
    }
}

std::u32string FromUtf8(const unsigned char* s, int len) {
    std::u32string text, folded;
    Decode(s, len, text, folded);
    return text;
}

// Text first, then its length, as the engine asks.
std::u32string ValueText(sqlite3_value* v) {
    const unsigned char* s = sqlite3_value_text(v);
    return FromUtf8(s, sqlite3_value_bytes(v));
}

void DeletePattern(void* p) {
    delete static_cast<Pattern*>(p);
}

void LikeFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    // SQLite passes the pattern first and the text second; a null in either makes the result null,
    // not false.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    // A constant pattern is compiled once per statement and kept with it.
    const auto* pattern = static_cast<const Pattern*>(sqlite3_get_auxdata(ctx, 0));
    Pattern local;
    if (!pattern) {
        local = Compile(ValueText(argv[0]));
        // SQLite may discard the stored copy at once, so this call goes on with the local one.
        sqlite3_set_auxdata(ctx, 0, new Pattern(local), DeletePattern);
        pattern = &local;
    }
    if (!pattern->ok) {
        sqlite3_result_error(ctx, "Invalid pattern string.", -1);
        return;
    }
    // Kept for each thread so that the buffers can be reused from row to row.
    thread_local std::u32string text, folded;
    const unsigned char* t = sqlite3_value_text(argv[1]);
    Decode(t, sqlite3_value_bytes(argv[1]), text, folded);
    sqlite3_result_int(ctx, Match(*pattern, text, folded) ? 1 : 0);
}

void PersonFoldFunction(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const auto* s = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const QByteArray key = PersonFold(QString::fromUtf8(s, sqlite3_value_bytes(argv[0]))).toUtf8();
    // SQLITE_TRANSIENT makes the engine copy the bytes, since key is gone on return.
    sqlite3_result_text(ctx, key.constData(), int(key.size()), SQLITE_TRANSIENT);
}

} // namespace

// A malformed pattern returns false like a plain mismatch; only ok tells them apart.
bool JetLike(const QString& text, const QString& pattern, bool* ok) {
    const QByteArray t = text.toUtf8(), p = pattern.toUtf8();
    std::u32string tt, tf;
    Decode(reinterpret_cast<const unsigned char*>(t.constData()), int(t.size()), tt, tf);
    const Pattern compiled =
        Compile(FromUtf8(reinterpret_cast<const unsigned char*>(p.constData()), int(p.size())));
    if (ok) *ok = compiled.ok;
    return compiled.ok && Match(compiled, tt, tf);
}

int RegisterJetDialect(sqlite3* db) {
    // Functions belong to one connection, so each connection needs this call. Only the
    // two-argument LIKE is replaced; the form with ESCAPE takes three and stays the engine's own.
    const int rc = sqlite3_create_function_v2(db, "like", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                              LikeFunction, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return rc;
    // SQLite accepts a function in an index expression only when it is declared deterministic.
    return sqlite3_create_function_v2(db, "personfold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                      PersonFoldFunction, nullptr, nullptr, nullptr);
}
