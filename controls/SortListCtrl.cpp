/*
 * Shows rows of texts, images and check marks in a tree view used as a flat list, with typed
 * sorting and in-place cell editing. CSortListModel keeps the rows and reports changes of their
 * number and order to the view, while CSortListCtrl checks arguments, closes an open editor and
 * forgets the sort column where a change makes it stale. A sort reads the cells into keys, works
 * out an order of positions, and then moves rows and selection together. Columns of kind Auto are
 * compared by what both texts can be read as, the other kinds by typed keys with a tie breaker.
 * CListRowFeeder collects rows and queues them to the list in batches.
 */
#include "controls/SortListCtrl.h"

#include "platform/heap.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QCollator>
#include <QDate>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMetaObject>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QThread>
#include <QVarLengthArray>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace {
constexpr QRgb kShade = qRgb(244, 244, 244);
} // namespace

// ---------------------------------------------------------------------------------------------
// The rows behind the view.

// Rows of a long list are made by the hundred thousand: the images (most rows have one, in an
// early column) and the record live in the row, so making or freeing a row costs no allocation
// beyond its texts.
struct CListRow {
    QStringList texts;
    // Or the texts packed into one, as they came (texts then stays empty), until a cell changes.
    CPackedRow packed;
    // Indexed by column, with -1 for no image, and possibly shorter than the number of columns.
    // Two entries fit inside the row, so an image in column 0 or 1 costs no allocation.
    QVarLengthArray<int, 2> images;
    CListRowRecord record;
    int nStateImage = 0; // 0 none, 1 unchecked, 2 checked
};

// A flat table over a deque of rows. SetText and SetImage change a row silently, so that several
// changes can share one CellChanged; a caller has to send that itself for the view to repaint.
// Rows and columns are not range-checked in most methods here: the control does that before it
// calls.
class CSortListModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(m_headers.size());
    }

    QString Text(int row, int col) const {
        const CListRow& r = m_rows[size_t(row)];
        return RowCellText(r.texts, r.packed, col);
    }
    int Image(int row, int col) const {
        const auto& im = m_rows[size_t(row)].images;
        return col >= 0 && col < im.size() ? im[col] : -1;
    }
    // The row is unpacked first, since a cell can be changed only in the separate texts. Short
    // rows are padded: writing column 3 of a row with one text appends three empty texts and then
    // sets the last.
    void SetText(int row, int col, const QString& text) {
        Unpack(m_rows[size_t(row)]);
        QStringList& t = m_rows[size_t(row)].texts;
        while (t.size() <= col)
            t.append(QString());
        t[col] = text;
    }
    void SetImage(int row, int col, int image) {
        auto& im = m_rows[size_t(row)].images;
        if (im.size() <= col) im.resize(col + 1, -1);
        im[col] = image;
    }
    void CellChanged(int row, int col) {
        const QModelIndex i = index(row, col);
        emit dataChanged(i, i);
    }

    QVariant data(const QModelIndex& idx, int role) const override {
        if (!idx.isValid()) return {};
        const int row = idx.row(), col = idx.column();
        switch (role) {
        case Qt::DisplayRole:
            return Text(row, col);
        case Qt::DecorationRole: {
            const int image = Image(row, col);
            if (image >= 0 && image < m_images.size()) return m_images[image];
            return {};
        }
        case Qt::BackgroundRole:
            // Every even row is shaded; the shade belongs to the position, not the contents.
            if (row % 2 == 0) return QColor(kShade);
            return {};
        case Qt::TextAlignmentRole: {
            // A column without a stored format is aligned left.
            const int fmt = size_t(col) < m_formats.size() ? m_formats[size_t(col)] : LVCFMT_LEFT;
            const Qt::Alignment h = fmt == LVCFMT_RIGHT    ? Qt::AlignRight
                                    : fmt == LVCFMT_CENTER ? Qt::AlignHCenter
                                                           : Qt::AlignLeft;
            return QVariant::fromValue(h | Qt::AlignVCenter);
        }
        case Qt::CheckStateRole:
            if (col == 0 && m_bCheckBoxes)
                return m_rows[size_t(row)].nStateImage >= 2 ? Qt::Checked : Qt::Unchecked;
            return {};
        default:
            return {};
        }
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        if (o != Qt::Horizontal || section < 0 || section >= int(m_headers.size())) return {};
        if (role == Qt::DisplayRole) return m_headers[section];
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex& idx) const override {
        if (!idx.isValid()) return Qt::NoItemFlags;
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    }

    // Row storage is touched only through these, so views hear of every change.
    void InsertRowsAt(int at, std::vector<CListRow>&& rows) {
        // An empty range would end before it starts, which the model protocol does not allow.
        // Three rows at 5 are announced as 5 to 7.
        if (rows.empty()) return;
        beginInsertRows({}, at, at + int(rows.size()) - 1);
        m_rows.insert(m_rows.begin() + at, std::make_move_iterator(rows.begin()),
                      std::make_move_iterator(rows.end()));
        endInsertRows();
    }
    void RemoveRowAt(int row) {
        beginRemoveRows({}, row, row);
        m_rows.erase(m_rows.begin() + row);
        endRemoveRows();
    }
    // Destroying a std::thread that is still joinable ends the program, so the model waits here
    // for a running clean-up.
    ~CSortListModel() override {
        if (m_reaper.joinable()) m_reaper.join();
    }
    void RemoveAll() {
        beginResetModel();
        // The rows are swapped out inside the reset: the view finds an empty list straight away,
        // and the slow freeing happens after it has been told.
        std::deque<CListRow> old;
        old.swap(m_rows);
        endResetModel();
        // Freeing a hundred thousand rows takes longer than the window may wait: a large list
        // is freed on a thread of its own, in slices, so that the window's thread never sorts
        // back a million freed texts when it next asks the heap for a large block.
        if (old.size() < 1000) return;
        // There is one thread handle, and assigning to it while it is joinable would end the
        // program. A second large clear therefore waits for the first one to finish.
        if (m_reaper.joinable()) m_reaper.join();
        m_reaper = std::thread([rows = std::move(old)]() mutable { FreeInSlices(rows); });
    }
    // Hands the rows to the caller instead of freeing them. The pointer is typed as void but
    // remembers how to destroy the deque, so the rows are freed where and when its last holder
    // lets go.
    std::shared_ptr<void> TakeAll() {
        beginResetModel();
        auto old = std::make_shared<std::deque<CListRow>>();
        old->swap(m_rows);
        endResetModel();
        return old;
    }
    void InsertColumnAt(int at, const QString& heading, int format) {
        beginInsertColumns({}, at, at);
        m_headers.insert(at, heading);
        m_formats.insert(m_formats.begin() + at, format);
        for (auto& r : m_rows) {
            Unpack(r);
            // Just rows that reach past the new column need a gap. In shorter rows the cells from
            // here on are missing anyway, and a missing cell stays missing under its new number.
            if (r.texts.size() > at) r.texts.insert(at, QString());
            if (r.images.size() > at) r.images.insert(r.images.begin() + at, -1);
        }
        endInsertColumns();
    }
    void SetHeader(int col, const QString& text) {
        m_headers[col] = text;
        emit headerDataChanged(Qt::Horizontal, col, col);
    }
    void SetCheckBoxes(bool on) {
        // Switching resets the model, which drops the view's selection, so a call that changes
        // nothing leaves early.
        if (on == m_bCheckBoxes) return;
        beginResetModel();
        m_bCheckBoxes = on;
        endResetModel();
    }
    // Puts rows first..first+n-1 into the given order (order[k] = old offset of new row k).
    void Permute(int first, const std::vector<int>& order) {
        // Announced as a layout change, not a reset, so that persistent indexes such as the
        // current one survive and can be pointed at the new places of their rows.
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        // The rows go out to a side list in their new order and then back. Moving them directly
        // would overwrite rows that have not been moved yet.
        std::vector<CListRow> moved;
        moved.reserve(order.size());
        for (int off : order)
            moved.push_back(std::move(m_rows[size_t(first + off)]));
        for (size_t k = 0; k < moved.size(); ++k)
            m_rows[size_t(first) + k] = std::move(moved[k]);
        // The inverse of order, from old offset to new: order 2, 0, 1 means that old row 0 is now
        // at 1, old row 1 at 2 and old row 2 at 0. Indexes outside the sorted range keep their
        // row.
        std::vector<int> newPos(order.size());
        for (size_t k = 0; k < order.size(); ++k)
            newPos[size_t(order[k])] = int(k);
        const QModelIndexList from = persistentIndexList();
        QModelIndexList to;
        for (const QModelIndex& i : from) {
            const int r = i.row();
            if (r >= first && r < first + int(order.size()))
                to.append(index(first + newPos[size_t(r - first)], i.column()));
            else
                to.append(i);
        }
        changePersistentIndexList(from, to);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }
    void MoveRow(int from, int to) {
        // Qt wants the row before which the moved one lands, counted while it is still in its old
        // place: from 1 to 3 is announced as 4. The insertion below comes after the erase and so
        // uses plain to.
        const int dest = to > from ? to + 1 : to;
        beginMoveRows({}, from, from, {}, dest);
        CListRow r = std::move(m_rows[size_t(from)]);
        m_rows.erase(m_rows.begin() + from);
        m_rows.insert(m_rows.begin() + to, std::move(r));
        endMoveRows();
    }

    // One way: once unpacked, a row stays in separate texts. Calling it on an unpacked row does
    // nothing.
    static void Unpack(CListRow& r) {
        if (r.packed.IsNull()) return;
        r.texts = r.packed.Unpacked();
        r.packed = {};
    }

    // A deque: rows appended to a long list never move the rows already there.
    std::deque<CListRow> m_rows;
    // Frees the rows of a large cleared list; see RemoveAll.
    std::thread m_reaper;
    QStringList m_headers;
    std::vector<int> m_formats;
    QList<QIcon> m_images;
    bool m_bCheckBoxes = false;
};

// ---------------------------------------------------------------------------------------------
// Typed comparison of cell texts. Each cell is read once into a key; a sort then compares keys.

namespace {
// The blank and the control characters from tab to carriage return; other Unicode spaces do not
// count.
bool IsSpace(ushort c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

int HexDigit(ushort c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Optional white space, sign and 0x, then hexadecimal digits to the end; read as an unsigned
// 32-bit value (a minus sign negates it, an overflow gives 0xFFFFFFFF).
bool ParseHex(const QString& s, quint32* value) {
    const int n = int(s.size());
    int i = 0;
    while (i < n && IsSpace(s[i].unicode()))
        ++i;
    bool negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    // The prefix is skipped only when a hexadecimal digit follows it. In a bare 0x the 0 is read
    // as a digit and the x then makes the text fail.
    if (i + 1 < n && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') && i + 2 < n &&
        HexDigit(s[i + 2].unicode()) >= 0)
        i += 2;
    if (i >= n) return false;
    quint64 v = 0;
    bool overflow = false;
    for (; i < n; ++i) {
        const int d = HexDigit(s[i].unicode());
        if (d < 0) return false;
        v = v * 16 + quint64(d);
        // The value is held at the 32-bit limit as soon as it passes it, so the 64-bit sum cannot
        // overflow however many digits follow.
        if (v > 0xFFFFFFFFull) {
            overflow = true;
            v = 0xFFFFFFFFull;
        }
    }
    if (overflow)
        *value = 0xFFFFFFFFu;
    else
        *value = negative ? quint32(0u - quint32(v)) : quint32(v);
    return true;
}

// Optional white space, then a decimal floating-point number followed by nothing or one "%".
bool ParseNumber(const QString& s, double* value) {
    const int n = int(s.size());
    int i = 0;
    while (i < n && IsSpace(s[i].unicode()))
        ++i;
    // The number is rebuilt as plain ASCII, because from_chars accepts neither leading blanks nor
    // a plus sign.
    std::string buf;
    if (i < n && (s[i] == '+' || s[i] == '-')) {
        if (s[i] == '-') buf += '-';
        ++i;
    }
    int digits = 0;
    while (i < n && s[i] >= '0' && s[i] <= '9')
        buf += char(s[i++].unicode()), ++digits;
    if (i < n && s[i] == '.') {
        buf += '.';
        ++i;
        while (i < n && s[i] >= '0' && s[i] <= '9')
            buf += char(s[i++].unicode()), ++digits;
    }
    if (digits == 0) return false;
    // An exponent is taken only if it has digits. In 3e the index stays on the letter, and the
    // check for trailing text then rejects the whole cell.
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        int j = i + 1;
        std::string exp = "e";
        if (j < n && (s[j] == '+' || s[j] == '-')) exp += char(s[j++].unicode());
        int expDigits = 0;
        while (j < n && s[j] >= '0' && s[j] <= '9')
            exp += char(s[j++].unicode()), ++expDigits;
        if (expDigits > 0) {
            buf += exp;
            i = j;
        }
    }
    if (!(i == n || (i == n - 1 && s[i] == '%'))) return false;
    double v = 0;
    const auto res = std::from_chars(buf.data(), buf.data() + buf.size(), v);
    if (res.ec != std::errc() && res.ec != std::errc::result_out_of_range) return false;
    *value = v;
    return true;
}

// Order of day, month and year in the user's short date format.
struct DateOrder {
    int day = 0, month = 1, year = 2; // positions
};
DateOrder LocaleDateOrder() {
    // If the format lacks one of the three letters, the preset order of day, month, year is used.
    const QString fmt = QLocale().dateFormat(QLocale::ShortFormat);
    const int d = int(fmt.indexOf('d')), m = int(fmt.indexOf('M')), y = int(fmt.indexOf('y'));
    DateOrder o;
    if (d < 0 || m < 0 || y < 0) return o;
    // The rank of a letter is the number of letters before it. For M/d/yy the positions are 0, 2
    // and 4, so month is 0, day 1 and year 2.
    auto rank = [&](int p) { return int(p > d) + int(p > m) + int(p > y); };
    o.day = rank(d);
    o.month = rank(m);
    o.year = rank(y);
    return o;
}

// Day number zero of the date values: 1 January 1900 is 2, and earlier dates are negative. A text
// with just a time of day has day number 0.
const QDate kDateZero(1899, 12, 30);

// A reading position in a text that it refers to and does not copy, so the text has to outlive it.
// At the end Peek gives a null character, which lets callers compare without asking first.
struct Cursor {
    const QString& s;
    int i = 0;
    bool AtEnd() const { return i >= int(s.size()); }
    QChar Peek() const { return AtEnd() ? QChar() : s[i]; }
    void SkipSpace() {
        while (!AtEnd() && IsSpace(s[i].unicode()))
            ++i;
    }
    // Up to 4 digits; count of digits read in *len.
    bool Number(int* v, int* len) {
        // Reading stops after five digits, so x stays below 100000 and cannot overflow. Callers
        // use the count of digits to reject fields that are too long.
        int n = 0, x = 0;
        while (!AtEnd() && s[i] >= '0' && s[i] <= '9' && n < 5)
            x = x * 10 + (s[i++].unicode() - '0'), ++n;
        *v = x;
        *len = n;
        return n > 0;
    }
};

// Reads H:MM or H:MM:SS with an optional AM or PM into a fraction of a day: 2:30 PM becomes 14:30,
// or 52200 / 86400, about 0.604. On failure the cursor may already have moved.
bool ParseTime(Cursor& c, double* frac) {
    int h, m, sec = 0, len;
    if (!c.Number(&h, &len) || len > 2 || c.Peek() != ':') return false;
    ++c.i;
    if (!c.Number(&m, &len) || len > 2) return false;
    if (c.Peek() == ':') {
        ++c.i;
        if (!c.Number(&sec, &len) || len > 2) return false;
    }
    // Blanks before AM or PM belong to the time. If neither follows, the position is put back to
    // where the digits ended.
    const int save = c.i;
    c.SkipSpace();
    const QString rest = c.s.mid(c.i, 2).toUpper();
    if (rest == QLatin1String("AM") || rest == QLatin1String("PM")) {
        // With AM or PM the hour has to be 1 to 12. 12 AM is hour 0 and 12 PM stays 12.
        if (h < 1 || h > 12) return false;
        if (rest == QLatin1String("AM") && h == 12) h = 0;
        if (rest == QLatin1String("PM") && h != 12) h += 12;
        c.i += 2;
    } else {
        c.i = save;
    }
    if (h > 23 || m > 59 || sec > 59) return false;
    *frac = (h * 3600 + m * 60 + sec) / 86400.0;
    return true;
}

bool ParseDatePart(Cursor& c, double* days) {
    int v[3], len[3];
    QChar sep;
    for (int k = 0; k < 3; ++k) {
        if (!c.Number(&v[k], &len[k])) return false;
        if (k < 2) {
            const QChar ch = c.Peek();
            // Both separators have to be the same character: 1/2/2024 is read, 1/2-2024 is not.
            if (ch != '-' && ch != '/' && ch != '.') return false;
            if (k == 0)
                sep = ch;
            else if (ch != sep)
                return false;
            ++c.i;
        }
    }
    int y, m, d;
    // A first field of four digits is the year, followed by month and day whatever the locale.
    // Otherwise the user's short date format decides which field is which.
    if (len[0] == 4) {
        y = v[0], m = v[1], d = v[2];
    } else {
        // Read once per run of the program; a later change of the default locale does not alter
        // it.
        static const DateOrder o = LocaleDateOrder();
        y = v[o.year], m = v[o.month], d = v[o.day];
        const int ylen = len[o.year];
        // Years of one or two digits fall between 1930 and 2029: 29 becomes 2029 and 30 becomes
        // 1930.
        if (ylen <= 2) y += y < 30 ? 2000 : 1900;
    }
    if (m > 12 || len[1] > 2) return false;
    const QDate date(y, m, d);
    if (!date.isValid() || y > 9999) return false;
    *days = double(kDateZero.daysTo(date));
    return true;
}
} // namespace

// Accepts a date, a time of day, or a date followed by a time, with blanks around them and nothing
// else. The value is the day number plus the fraction of the day. For a negative day number the
// fraction is subtracted, so noon on day -2 is -2.5.
bool ParseListDate(const QString& text, double* value) {
    Cursor c{text};
    c.SkipSpace();
    if (c.AtEnd()) return false;
    const int start = c.i;
    double days = 0, frac = 0;
    bool haveDate = ParseDatePart(c, &days);
    // A time alone also starts with digits: in 14:30 the date part reads 14 and gives up at the
    // colon. The time has to be read from the start again.
    if (!haveDate) c.i = start;
    c.SkipSpace();
    bool haveTime = false;
    if (!c.AtEnd()) {
        haveTime = ParseTime(c, &frac);
        if (!haveTime) return false;
    }
    c.SkipSpace();
    if (!c.AtEnd() || (!haveDate && !haveTime)) return false;
    *value = days >= 0 ? days + frac : days - frac;
    return true;
}

namespace {
// The readings of one cell, side by side. A cell can have several at once, and CompareKeys picks
// the one to use for the pair at hand.
struct CellKey {
    bool bHex = false, bNumber = false, bDate = false;
    quint32 hex = 0;
    double number = 0, date = 0;
    QByteArray text;
};

// The text 10 is both hexadecimal 16 and number 10, 12.5 is a number only, and an empty cell has
// none of the readings and is compared as text.
CellKey MakeKey(const QString& s) {
    CellKey k;
    if (!s.isEmpty()) {
        k.bHex = ParseHex(s, &k.hex);
        k.bNumber = ParseNumber(s, &k.number);
        k.bDate = ParseListDate(s, &k.date);
    }
    k.text = s.toUtf8();
    return k;
}

template <typename T> int Cmp(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// The first reading that both cells share decides, in the order hexadecimal, number, date, and
// text if there is none. Thus 9 and 10 compare as 9 and 16, while 9 and 12.5 compare as numbers.
// Since the reading is chosen per pair, a column of mixed texts need not have one consistent
// order.
int CompareKeys(const CellKey& a, const CellKey& b) {
    if (a.bHex && b.bHex) return Cmp(a.hex, b.hex);
    if (a.bNumber && b.bNumber) return Cmp(a.number, b.number);
    if (a.bDate && b.bDate) return Cmp(a.date, b.date);
    // Character codes as unsigned bytes, as a C string compare does.
    const int r = std::strcmp(a.text.constData(), b.text.constData());
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// Quicksort of positions lo..hi of idx by their keys, middle pivot, not stable.
void QuickSort(std::vector<int>& idx, const std::vector<CellKey>& keys, int lo, int hi, bool ascending) {
    // The scans stay within lo and hi even if the comparison is inconsistent over the column,
    // because cells are compared just with the pivot and the cells already swapped stop them.
    // std::sort promises nothing of the kind for such an order.
    while (lo < hi) {
        // The reference is to the key, not to the slot in idx, so the swaps below do not change
        // the pivot.
        const CellKey& pivot = keys[size_t(idx[size_t((lo + hi) / 2)])];
        int i = lo, j = hi;
        do {
            if (ascending) {
                while (CompareKeys(keys[size_t(idx[size_t(i)])], pivot) < 0)
                    ++i;
                while (CompareKeys(keys[size_t(idx[size_t(j)])], pivot) > 0)
                    --j;
            } else {
                while (CompareKeys(keys[size_t(idx[size_t(i)])], pivot) > 0)
                    ++i;
                while (CompareKeys(keys[size_t(idx[size_t(j)])], pivot) < 0)
                    --j;
            }
            // Both ends move on even when they have met on one slot; otherwise the loop would not
            // end.
            if (i <= j) {
                if (i != j) std::swap(idx[size_t(i)], idx[size_t(j)]);
                ++i;
                --j;
            }
        } while (i <= j);
        // Recurse into the smaller side and loop on the larger, so the depth stays small.
        if (j - lo < hi - i) {
            if (lo < j) QuickSort(idx, keys, lo, j, ascending);
            lo = i;
        } else {
            if (i < hi) QuickSort(idx, keys, i, hi, ascending);
            hi = j;
        }
    }
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Typed sort keys.

namespace {

// The class is compared first, so in ascending order empty cells come first, then proper values,
// then text that could not be read as the column's kind.
struct TypedKey {
    int cls = 0;       // 0 empty, 1 a value of the kind, 2 text that is no such value
    double value = 0;  // dates (days), times (seconds), images
    QByteArray digits; // numbers: the digits without leading zeros
    std::optional<QCollatorSortKey> text;
};

// A number as people write them ("030 1234-56", "+49 (30) 12"): its digits; false for other text.
bool NumberDigits(QStringView s, QByteArray* digits) {
    QByteArray d;
    int i = 0;
    // A plus is accepted only as the very first character. The separators below include the hyphen
    // and the dot, which carry no meaning of their own: 1.5 gives the digits 15, and +49 (30) 12
    // gives 493012.
    if (!s.isEmpty() && s[0] == QLatin1Char('+')) ++i;
    for (; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            if (!d.isEmpty() || c != QLatin1Char('0')) d.append(char(c.unicode()));
            continue;
        }
        if (c == QLatin1Char(' ') || c == QLatin1Char('-') || c == QLatin1Char('/') || c == QLatin1Char('(') ||
            c == QLatin1Char(')') || c == QLatin1Char('.'))
            continue;
        return false;
    }
    // A text made of separators alone is not a number. One made of zeros is: its digit string is
    // empty, which makes it the smallest.
    if (!std::any_of(s.begin(), s.end(), [](QChar c) { return c.isDigit(); })) return false;
    *digits = d;
    return true;
}

// A length "H:MM:SS" or "MM:SS" (hours of any count) in seconds.
bool DurationSeconds(QStringView s, double* seconds) {
    // The first part can be of any size, while the later ones have to be two digits up to 59.
    // 1:02:03 gives 3723 seconds and 125:00 gives 7500.
    const auto parts = s.split(QLatin1Char(':'));
    if (parts.size() < 2 || parts.size() > 3) return false;
    double total = 0;
    for (qsizetype k = 0; k < parts.size(); ++k) {
        bool ok = false;
        const qlonglong v = parts[k].toLongLong(&ok);
        if (!ok || v < 0 || (k > 0 && (parts[k].size() != 2 || v > 59))) return false;
        total = total * 60 + double(v);
    }
    *seconds = total;
    return true;
}

TypedKey MakeTypedKey(ListSortKind kind, const QString& raw, int image, QCollator& collator) {
    TypedKey k;
    if (kind == ListSortKind::Image) {
        k.cls = 1;
        k.value = image;
        return k;
    }
    const QString s = raw.trimmed();
    // A blank cell keeps class 0 and has no other content.
    if (s.isEmpty()) return k;
    k.cls = 1;
    switch (kind) {
    case ListSortKind::Number:
        if (NumberDigits(s, &k.digits)) return k;
        break;
    case ListSortKind::Date: {
        // The list's own date reading is tried first, then the locale's short date and time
        // format. Both results are on the same scale of days plus a fraction, so cells read in
        // different ways compare with each other.
        if (ParseListDate(s, &k.value)) return k;
        const QDateTime dt = QLocale().toDateTime(s, QLocale::ShortFormat);
        if (dt.isValid()) {
            k.value = double(kDateZero.daysTo(dt.date())) + dt.time().msecsSinceStartOfDay() / 86400000.0;
            return k;
        }
        break;
    }
    case ListSortKind::Time: {
        // A duration has precedence over a time of day: 2:30 is 150 seconds. 2:30 PM is no
        // duration and becomes 52200 seconds, counted from midnight.
        if (DurationSeconds(s, &k.value)) return k;
        double day = 0;
        if (ParseListDate(s, &day)) {
            k.value = day * 86400.0;
            return k;
        }
        break;
    }
    default:
        k.text = collator.sortKey(s.toCaseFolded());
        return k;
    }
    // Text that is no value of the column's kind is kept and sorted by language among its like,
    // behind the proper values.
    k.cls = 2;
    k.text = collator.sortKey(s.toCaseFolded());
    return k;
}

// Within one class the keys hold either collated text, digits or a value. The fields a kind does
// not use are equal on both sides and fall through to the next test.
int CompareTyped(const TypedKey& a, const TypedKey& b) {
    if (a.cls != b.cls) return a.cls < b.cls ? -1 : 1;
    if (a.cls == 0) return 0;
    if (a.text && b.text) {
        const int r = a.text->compare(*b.text);
        return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    // Numbers: the longer digit string is the larger number; other kinds have no digits.
    if (a.digits.size() != b.digits.size()) return a.digits.size() < b.digits.size() ? -1 : 1;
    // With equal lengths and no leading zeros, byte order is number order, so numbers of any
    // length compare without overflow.
    const int r = std::memcmp(a.digits.constData(), b.digits.constData(), size_t(a.digits.size()));
    if (r != 0) return r < 0 ? -1 : 1;
    return Cmp(a.value, b.value);
}

// The user's language's order; case is folded before the key is made, since not every collator
// backend leaves case out of its sort keys.
QCollator TextCollator() {
    QCollator c{QLocale()};
    c.setCaseSensitivity(Qt::CaseInsensitive);
    return c;
}

// The rows' order by a typed column: row k of the result is the old position order[k].
template <typename Text, typename Image, typename Data>
std::vector<int> TypedOrder(int n, int column, bool ascending, const CListSortOrder& sorts, const Text& text,
                            const Image& image, const Data& data) {
    // Sorts positions, not rows: first by the column itself, then within runs of equal cells by
    // the tie breaker. The callbacks take offsets from 0 to n - 1, so the same code serves a list
    // on screen and rows that are not in one yet.
    QCollator collator = TextCollator();
    auto keyOf = [&](int col, int r) {
        // A column can be sorted by the text of another one, its key column; images are read from
        // the column itself. Auto has no typed key and is treated as text, which matters when such
        // a column is the tie breaker.
        const CListColumnSort s = sorts.Of(col);
        const ListSortKind kind = s.kind == ListSortKind::Auto ? ListSortKind::Text : s.kind;
        if (kind == ListSortKind::Image) return MakeTypedKey(kind, QString(), image(r, col), collator);
        return MakeTypedKey(kind, text(r, s.keyColumn >= 0 ? s.keyColumn : col), 0, collator);
    };
    std::vector<TypedKey> primary(static_cast<size_t>(n));
    const CListColumnSort primarySort = sorts.Of(column);
    if (primarySort.kind == ListSortKind::Text || primarySort.kind == ListSortKind::Auto) {
        // Names and subjects repeat: each text is made into a collation key once.
        const int from = primarySort.keyColumn >= 0 ? primarySort.keyColumn : column;
        // Maps a cell text to the first row that had it; later rows with the same text copy that
        // row's key.
        QHash<QString, int> seen;
        for (int r = 0; r < n; ++r) {
            const QString cell = text(r, from);
            const auto it = seen.constFind(cell);
            if (it != seen.cend()) {
                primary[size_t(r)] = primary[size_t(*it)];
            } else {
                primary[size_t(r)] = MakeTypedKey(ListSortKind::Text, cell, 0, collator);
                seen.insert(cell, r);
            }
        }
    } else {
        for (int r = 0; r < n; ++r)
            primary[size_t(r)] = keyOf(column, r);
    }
    std::vector<int> order(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k)
        order[size_t(k)] = k;
    const int dir = ascending ? 1 : -1;
    // Equal cells keep their order (the position decides), so the sort is stable.
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        // The position enters outside the direction factor, so equal cells keep their order in a
        // descending sort too.
        const int r = dir * CompareTyped(primary[size_t(a)], primary[size_t(b)]);
        return r != 0 ? r < 0 : a < b;
    });
    // Runs of equal cells go by the tie breaker; its keys are read for those rows only.
    const bool tieColumn = sorts.tieColumn >= 0 && sorts.tieColumn != column;
    // The sorted column cannot break its own ties. LIST_TIE_DATA picks the rows' data value in
    // place of a column.
    if (!tieColumn && sorts.tieColumn != LIST_TIE_DATA) return order;
    std::vector<TypedKey> tie;
    for (int k = 0; k < n;) {
        // Equal cells are neighbours after the sort, so a run is found by comparing the following
        // rows with its first one. A run of one row needs no tie keys.
        int e = k + 1;
        while (e < n && CompareTyped(primary[size_t(order[size_t(k)])], primary[size_t(order[size_t(e)])]) == 0)
            ++e;
        if (e - k > 1) {
            const auto run = order.begin() + k, runEnd = order.begin() + e;
            if (tieColumn) {
                tie.assign(static_cast<size_t>(e - k), TypedKey{});
                for (int i = k; i < e; ++i)
                    tie[size_t(i - k)] = keyOf(sorts.tieColumn, order[size_t(i)]);
                // The tie keys are numbered from the start of the run, so their order is worked
                // out on offsets of their own and then translated back to rows.
                std::vector<int> idx(static_cast<size_t>(e - k));
                for (int i = 0; i < e - k; ++i)
                    idx[size_t(i)] = i;
                std::stable_sort(idx.begin(), idx.end(),
                                 [&](int a, int b) { return dir * CompareTyped(tie[size_t(a)], tie[size_t(b)]) < 0; });
                // A copy of the run, since order is overwritten while it is being read.
                const std::vector<int> rows(run, runEnd);
                for (int i = 0; i < e - k; ++i)
                    order[size_t(k + i)] = rows[size_t(idx[size_t(i)])];
            } else {
                // The direction applies to the tie breaker as well: a descending sort puts the
                // larger data value first.
                std::stable_sort(run, runEnd, [&](int a, int b) { return dir * Cmp(data(a), data(b)) < 0; });
            }
        }
        k = e;
    }
    return order;
}

} // namespace

int CompareListCellsAs(ListSortKind kind, const QString& a, const QString& b) {
    if (kind == ListSortKind::Auto) return CompareListCells(a, b);
    // A collator is built for this one comparison. That is costly over many cells; the sorts make
    // one and keep the keys.
    QCollator collator = TextCollator();
    return CompareTyped(MakeTypedKey(kind, a, 0, collator), MakeTypedKey(kind, b, 0, collator));
}

int CompareListCells(const QString& a, const QString& b) {
    return CompareKeys(MakeKey(a), MakeKey(b));
}

// Puts rows in order before they go into a list, by the same two ways as CSortListCtrl::SortRange,
// so that both give the order a click on the heading would.
void SortListRows(std::vector<CListRowData>& rows, int column, BOOL ascending, const CListSortOrder& sorts) {
    const int n = int(rows.size());
    if (n < 2) return;
    if (sorts.Of(column).kind != ListSortKind::Auto) {
        const std::vector<int> order = TypedOrder(
            n, column, ascending != FALSE, sorts, [&](int r, int c) { return rows[size_t(r)].Text(c); },
            [&](int r, int c) { return rows[size_t(r)].nImageColumn == c ? rows[size_t(r)].nImage : -1; },
            [&](int r) { return rows[size_t(r)].dwData; });
        // The order names each position once, so a row is moved out exactly once and none is
        // copied.
        std::vector<CListRowData> sorted;
        sorted.reserve(rows.size());
        for (int k : order)
            sorted.push_back(std::move(rows[size_t(k)]));
        rows = std::move(sorted);
        return;
    }
    std::vector<CellKey> keys(rows.size());
    for (size_t k = 0; k < rows.size(); ++k)
        keys[k] = MakeKey(rows[k].Text(column));
    std::vector<int> order(rows.size());
    for (int k = 0; k < n; ++k)
        order[size_t(k)] = k;
    QuickSort(order, keys, 0, n - 1, ascending != FALSE);
    std::vector<CListRowData> sorted;
    sorted.reserve(rows.size());
    for (int k : order)
        sorted.push_back(std::move(rows[size_t(k)]));
    rows = std::move(sorted);
}

// ---------------------------------------------------------------------------------------------

CSortListCtrl::CSortListCtrl(QWidget* parent) : QTreeView(parent) {
    // The model is a child of the view and goes with it.
    m_pModel = new CSortListModel(this);
    setModel(m_pModel);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    // Lets the view take one row's height for all of them instead of measuring a long list row by
    // row.
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setIconSize(QSize(16, 16));
    // Qt's own sorting stays off. A click on a heading goes to OnColumnClick, which sorts the rows
    // themselves.
    setSortingEnabled(false);
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(false);
    header()->setStretchLastSection(false);
    header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    connect(header(), &QHeaderView::sectionClicked, this, &CSortListCtrl::OnColumnClick);
    // A click is reported twice, as a Qt signal and as a list-view notification to the parent, so
    // that both kinds of receiver work. The double click below does the same.
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& i) {
        emit ItemClicked(i.row(), i.column());
        NMITEMACTIVATE nm;
        nm.iItem = i.row();
        nm.iSubItem = i.column();
        SendNotifyToParent(this, &nm.hdr, NM_CLICK);
    });
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& i) {
        emit ItemDoubleClicked(i.row(), i.column());
        NMITEMACTIVATE nm;
        nm.iItem = i.row();
        nm.iSubItem = i.column();
        SendNotifyToParent(this, &nm.hdr, NM_DBLCLK);
    });
    ForceStyles();
}

CSortListCtrl::~CSortListCtrl() {
    // The rows go before the view.
    m_pModel->m_rows.clear();
}

void CSortListCtrl::ForceStyles() {
    m_dwExStyle |= LVS_EX_FULLROWSELECT | LVS_EX_SUBITEMIMAGES;
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

BOOL CSortListCtrl::Create(QWidget* parent, int id, const QRect* rect, DWORD style) {
    setParent(parent);
    SetDlgCtrlID(this, id);
    // Without a rectangle the list fills its parent, or is 100 by 100 when there is none.
    setGeometry(rect ? *rect : (parent ? parent->rect() : QRect(0, 0, 100, 100)));
    ModifyStyle(0, style);
    ForceStyles();
    show();
    return TRUE;
}

void CSortListCtrl::ModifyStyle(DWORD remove, DWORD add) {
    m_dwStyle = (m_dwStyle & ~remove) | add;
    header()->setHidden((m_dwStyle & LVS_NOCOLUMNHEADER) != 0);
    header()->setSectionsClickable((m_dwStyle & LVS_NOSORTHEADER) == 0);
}

bool CSortListCtrl::HeadersClickable() const {
    return (m_dwStyle & (LVS_NOCOLUMNHEADER | LVS_NOSORTHEADER)) == 0;
}

DWORD CSortListCtrl::SetExtendedStyle(DWORD style) {
    const DWORD old = m_dwExStyle;
    // The full-row and sub-item image bits stay set whatever the caller passes.
    m_dwExStyle = style | LVS_EX_FULLROWSELECT | LVS_EX_SUBITEMIMAGES;
    m_pModel->SetCheckBoxes((m_dwExStyle & LVS_EX_CHECKBOXES) != 0);
    // Once check boxes are shown, rows without a check state become unchecked, while rows that
    // already had one keep it. Switching the boxes off leaves the states in the rows.
    if (m_pModel->m_bCheckBoxes)
        for (auto& r : m_pModel->m_rows)
            if (r.nStateImage == 0) r.nStateImage = 1;
    viewport()->update();
    return old;
}

DWORD CSortListCtrl::ShowGridLines(BOOL show) {
    return SetExtendedStyle(show ? (m_dwExStyle | LVS_EX_GRIDLINES)
                                 : (m_dwExStyle & ~DWORD(LVS_EX_GRIDLINES)));
}

QList<QIcon> CSortListCtrl::SetImageList(const QList<QIcon>& images) {
    QList<QIcon> old = m_pModel->m_images;
    m_pModel->m_images = images;
    viewport()->update();
    return old;
}

int CSortListCtrl::InsertColumn(int index, const QString& heading, int format, int width, int /*subItem*/) {
    // The editor is closed before the columns shift, since it remembers its cell by number.
    EndCellEdit(TRUE);
    if (index < 0) return -1;
    // A place beyond the end means the end. A negative width further down leaves the header's
    // default width.
    index = qMin(index, GetColumnCount());
    m_pModel->InsertColumnAt(index, heading, format);
    if (width >= 0) header()->resizeSection(index, width);
    return index;
}

BOOL CSortListCtrl::SetColumnTitle(int column, const QString& text) {
    if ((m_dwStyle & LVS_NOCOLUMNHEADER) || column < 0 || column >= GetColumnCount()) return FALSE;
    m_pModel->SetHeader(column, text);
    return TRUE;
}

int CSortListCtrl::GetColumnCount() const {
    return m_pModel->columnCount();
}

int CSortListCtrl::WidthForHeadings(int width, const QStringList& headings) const {
    const int margin = header()->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header());
    // Starts from the width passed in, so the result is never narrower than that.
    for (const QString& heading : headings)
        width = std::max(width, header()->fontMetrics().horizontalAdvance(heading) + 2 * margin);
    return width;
}

int CSortListCtrl::WidthForCells(int width, const QStringList& texts) const {
    // Measured as the list measures its own cells, margins included.
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // Without this flag the style would measure the item as having no text.
    option.features |= QStyleOptionViewItem::HasDisplay;
    for (const QString& text : texts) {
        option.text = text;
        width = std::max(width, style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this).width());
    }
    return width;
}

int CSortListCtrl::GetColumnWidth(int column) const {
    return header()->sectionSize(column);
}

BOOL CSortListCtrl::SetColumnWidth(int column, int width) {
    if (column < 0 || column >= GetColumnCount()) return FALSE;
    header()->resizeSection(column, width);
    return TRUE;
}

bool CSortListCtrl::RowExists(int row) const {
    return row >= 0 && row < int(m_pModel->m_rows.size());
}

int CSortListCtrl::GetItemCount() const {
    return RunOnThreadOf(const_cast<CSortListCtrl*>(this), [this] { return int(m_pModel->m_rows.size()); });
}

// With -1 no column counts as sorted, so the next click on any heading sorts ascending. Called
// when a change may have broken the order.
void CSortListCtrl::ClearSortState() {
    m_nSortColumn = -1;
    m_bSortAscending = TRUE;
}

int CSortListCtrl::InsertItem(int index, const QString& text) {
    return InsertItem(index, text, -1);
}

int CSortListCtrl::InsertItem(int index, const QString& text, int image) {
    return RunOnThreadOf(this, [&] {
        std::vector<CListRowData> one(1);
        one[0].texts = QStringList{text};
        one[0].nImage = image;
        return InsertRows(index, std::move(one));
    });
}

// Adds a block of rows at index, or at the end when index lies beyond it, and returns the first
// new row's number. A negative index gives -1 and adds nothing, though by then the open editor is
// closed and the sort state cleared.
int CSortListCtrl::InsertRows(int index, std::vector<CListRowData> rows) {
    EndCellEdit(TRUE);
    ClearSortState();
    if (index < 0) return -1;
    index = qMin(index, int(m_pModel->m_rows.size()));
    std::vector<CListRow> made;
    made.reserve(rows.size());
    for (auto& d : rows) {
        CListRow r;
        r.texts = std::move(d.texts);
        r.packed = std::move(d.packed);
        if (d.nImage >= 0) {
            // The image list is made just long enough for the one column that has an image, so a
            // row without one stores nothing here.
            r.images.resize(d.nImageColumn + 1, -1);
            r.images[d.nImageColumn] = d.nImage;
        }
        r.record.dwData = d.dwData;
        r.nStateImage = m_pModel->m_bCheckBoxes ? 1 : 0;
        made.push_back(std::move(r));
    }
    m_pModel->InsertRowsAt(index, std::move(made));
    return index;
}

BOOL CSortListCtrl::SetItemText(int row, int column, const QString& text) {
    return RunOnThreadOf(this, [&]() -> BOOL {
        // An open edit is stored first. If it is the same cell, the new text then replaces the
        // edited one and not the other way round.
        EndCellEdit(TRUE);
        ClearSortState();
        if (!RowExists(row) || column < 0 || column >= GetColumnCount()) return FALSE;
        m_pModel->SetText(row, column, text);
        m_pModel->CellChanged(row, column);
        return TRUE;
    });
}

QString CSortListCtrl::GetItemText(int row, int column) const {
    if (!RowExists(row) || column < 0) return QString();
    return m_pModel->Text(row, column);
}

BOOL CSortListCtrl::SetItemImage(int row, int column, int image) {
    return RunOnThreadOf(this, [&]() -> BOOL {
        if (!RowExists(row) || column < 0 || column >= GetColumnCount()) return FALSE;
        m_pModel->SetImage(row, column, image);
        m_pModel->CellChanged(row, column);
        return TRUE;
    });
}

int CSortListCtrl::GetItemImage(int row, int column) const {
    if (!RowExists(row) || column < 0 || column >= GetColumnCount()) return -1;
    return m_pModel->Image(row, column);
}

BOOL CSortListCtrl::SetItem(int row, int column, UINT mask, const QString& text, int image, UINT state,
                            UINT stateMask, DWORD data) {
    if (!RowExists(row) || column < 0 || column >= GetColumnCount()) return FALSE;
    if (mask & LVIF_TEXT) m_pModel->SetText(row, column, text);
    if (mask & LVIF_IMAGE) m_pModel->SetImage(row, column, image);
    if (mask & LVIF_PARAM) m_pModel->m_rows[size_t(row)].record.dwData = data;
    if (mask & LVIF_STATE) {
        // stateMask says which states to change and state gives their values; a state outside the
        // mask gets neither flag and stays as it is.
        DWORD flags = 0;
        if (stateMask & LVIS_SELECTED) flags |= (state & LVIS_SELECTED) ? ITEM_SELECTED : ITEM_UNSELECTED;
        if (stateMask & LVIS_FOCUSED) flags |= (state & LVIS_FOCUSED) ? ITEM_FOCUSED : ITEM_UNFOCUSED;
        // The state image number sits in bits 12 to 15: 0x2000 gives 2, checked.
        if (stateMask & LVIS_STATEIMAGEMASK)
            m_pModel->m_rows[size_t(row)].nStateImage = int((state >> 12) & 0xF);
        if (flags) SetItemFlags(row, flags);
    }
    m_pModel->CellChanged(row, column);
    return TRUE;
}

BOOL CSortListCtrl::SetItemData(int row, DWORD data) {
    return RunOnThreadOf(this, [&]() -> BOOL {
        if (!RowExists(row)) return FALSE;
        m_pModel->m_rows[size_t(row)].record.dwData = data;
        return TRUE;
    });
}

DWORD CSortListCtrl::GetItemData(int row) const {
    if (!RowExists(row)) return 0;
    return m_pModel->m_rows[size_t(row)].record.dwData;
}

// Does not check the row: callers have to make sure that it exists.
bool CSortListCtrl::IsChecked(int row) const {
    return m_pModel->m_rows[size_t(row)].nStateImage >= 2;
}

// Sets exactly one flag of each pair, selected or unselected, checked or unchecked, focused or
// unfocused. That is what lets a filter ask for the negative states too.
DWORD CSortListCtrl::GetItemFlags(int row) const {
    if (!RowExists(row)) return 0;
    DWORD f = 0;
    f |= selectionModel()->isRowSelected(row, {}) ? ITEM_SELECTED : ITEM_UNSELECTED;
    f |= IsChecked(row) ? ITEM_CHECKED : ITEM_UNCHECKED;
    f |= currentIndex().isValid() && currentIndex().row() == row ? ITEM_FOCUSED : ITEM_UNFOCUSED;
    return f;
}

BOOL CSortListCtrl::SetItemFlags(int row, DWORD flags) {
    if (flags == 0 || !RowExists(row)) return FALSE;
    const QModelIndex idx = m_pModel->index(row, 0);
    QItemSelectionModel* sel = selectionModel();
    // When both flags of a pair are passed, the later line wins, so the row ends up unselected or
    // unchecked.
    if (flags & ITEM_SELECTED) sel->select(idx, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    if (flags & ITEM_UNSELECTED) sel->select(idx, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    if (flags & (ITEM_CHECKED | ITEM_UNCHECKED)) {
        if (flags & ITEM_CHECKED) m_pModel->m_rows[size_t(row)].nStateImage = 2;
        if (flags & ITEM_UNCHECKED) m_pModel->m_rows[size_t(row)].nStateImage = 1;
        m_pModel->CellChanged(row, 0);
    }
    // NoUpdate moves the focus without touching the selection, which is handled separately above.
    if (flags & ITEM_FOCUSED) sel->setCurrentIndex(FocusIndex(row), QItemSelectionModel::NoUpdate);
    if ((flags & ITEM_UNFOCUSED) && currentIndex().row() == row)
        sel->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    return TRUE;
}

QModelIndex CSortListCtrl::FocusIndex(int row) const {
    // A hidden column has no place on screen: the keys would move from nowhere (to the first row).
    const QModelIndex current = currentIndex();
    auto shown = [this](int column) { return !header()->isSectionHidden(column) && header()->sectionSize(column) > 0; };
    if (current.isValid() && shown(current.column())) return m_pModel->index(row, current.column());
    // The search goes by the order on screen, which differs from the column numbers once columns
    // have been moved.
    for (int v = 0; v < header()->count(); ++v) {
        const int column = header()->logicalIndex(v);
        if (shown(column)) return m_pModel->index(row, column);
    }
    return m_pModel->index(row, 0);
}

namespace {
// A row has to have all the filter's bits, so ITEM_SELECTED with ITEM_CHECKED finds rows that are
// both. A filter of 0 matches nothing, and ITEM_ALL matches whatever else is set.
bool Matches(DWORD rowFlags, DWORD filter) {
    return filter != 0 && ((filter & ITEM_ALL) || (rowFlags & filter) == filter);
}
} // namespace

int CSortListCtrl::CountItems(DWORD filter) const {
    return RunOnThreadOf(const_cast<CSortListCtrl*>(this), [&] {
        const int n = int(m_pModel->m_rows.size());
        if (filter == ITEM_ALL) return n;
        int count = 0;
        for (int r = 0; r < n; ++r)
            if (Matches(GetItemFlags(r), filter)) ++count;
        return count;
    });
}

BOOL CSortListCtrl::DeleteItem(int row, BOOL selectNext) {
    // Text typed into the row that is being deleted is dropped; an edit in another row is stored.
    EndCellEdit(row == m_nEditItem ? FALSE : TRUE);
    if (!RowExists(row)) return FALSE;
    // Done before the removal, while the next row still has the number row + 1. The selection then
    // moves up with it.
    if (selectNext && RowExists(row + 1)) SetItemFlags(row + 1, ITEM_SELECTED);
    m_pModel->RemoveRowAt(row);
    return TRUE;
}

void CSortListCtrl::DeleteAllRows() {
    selectionModel()->clear();
    m_pModel->RemoveAll();
}

std::shared_ptr<void> CSortListCtrl::TakeAllItems() {
    // The rows are leaving, so a pending edit is dropped and not written back.
    EndCellEdit(FALSE);
    selectionModel()->clear();
    return m_pModel->TakeAll();
}

int CSortListCtrl::DeleteItems(DWORD filter) {
    return RunOnThreadOf(this, [&] {
        EndCellEdit(FALSE);
        const int n = int(m_pModel->m_rows.size());
        if (filter & ITEM_ALL) {
            DeleteAllRows();
            return n;
        }
        int deleted = 0;
        // After a removal the next row has moved into place r, so the index advances only past
        // rows that stay.
        for (int r = 0; r < int(m_pModel->m_rows.size());) {
            if (Matches(GetItemFlags(r), filter)) {
                m_pModel->RemoveRowAt(r);
                ++deleted;
            } else {
                ++r;
            }
        }
        return deleted;
    });
}

void CSortListCtrl::OnColumnClick(int column) {
    // The same heading again reverses the direction, another one starts ascending. A list whose
    // sort state was cleared also starts ascending.
    const BOOL ascending = column != m_nSortColumn ? TRUE : !m_bSortAscending;
    SortItems(column, ascending);
}

void CSortListCtrl::SortItems(int column, BOOL ascending) {
    RunOnThreadOf(this, [&] {
        EndCellEdit(TRUE);
        // Sorting is tied to usable headings: with the header hidden or not clickable, a call from
        // code has no effect either. The lambda returns a number just to have one return type.
        if (column < 0 || column >= GetColumnCount() || !HeadersClickable()) return 0;
        m_nSortColumn = column;
        m_bSortAscending = ascending ? TRUE : FALSE;
        SortRange(0, int(m_pModel->m_rows.size()) - 1);
        // The parent message and the signal go out after the rows have moved, so receivers read
        // the new order.
        SendToParent(this, WM_LIST_SORTED, WPARAM(column), m_bSortAscending ? 1 : 0);
        emit Sorted(column, m_bSortAscending);
        return 0;
    });
}

// Records an order without moving any row, for rows that were put in already sorted. The next
// click on that heading then reverses it.
void CSortListCtrl::SetSorted(int column, BOOL ascending) {
    m_nSortColumn = column;
    m_bSortAscending = ascending ? TRUE : FALSE;
}

void CSortListCtrl::SetColumnSort(int column, ListSortKind kind, int keyColumn) {
    if (column < 0) return;
    // The table grows to reach the column, and the columns skipped on the way get default entries.
    if (m_sortOrder.columns.size() <= size_t(column)) m_sortOrder.columns.resize(size_t(column) + 1);
    m_sortOrder.columns[size_t(column)] = {kind, keyColumn};
}

void CSortListCtrl::SetSortTie(int column) {
    m_sortOrder.tieColumn = column;
}

// Sorts rows first to last by the remembered column and direction. The order is worked out on
// offsets from first, and the rows move once at the end. A range of fewer than two rows, or one
// that ends outside the list, is left alone.
void CSortListCtrl::SortRange(int first, int last) {
    if (first >= last || !RowExists(first) || !RowExists(last)) return;
    const int n = last - first + 1;
    if (m_sortOrder.Of(m_nSortColumn).kind != ListSortKind::Auto) {
        ApplyOrder(first, TypedOrder(
                              n, m_nSortColumn, m_bSortAscending != FALSE, m_sortOrder,
                              [&](int r, int c) { return m_pModel->Text(first + r, c); },
                              [&](int r, int c) { return m_pModel->Image(first + r, c); },
                              [&](int r) { return m_pModel->m_rows[size_t(first + r)].record.dwData; }));
        return;
    }
    std::vector<CellKey> keys(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k)
        keys[size_t(k)] = MakeKey(m_pModel->Text(first + k, m_nSortColumn));
    std::vector<int> order(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k)
        order[size_t(k)] = k;
    QuickSort(order, keys, 0, n - 1, m_bSortAscending);
    ApplyOrder(first, order);
}

void CSortListCtrl::ApplyOrder(int first, const std::vector<int>& order) {
    // Selection and focus travel with their rows (the check state lives in the row itself).
    QItemSelectionModel* sel = selectionModel();
    const int n = int(order.size());
    std::vector<char> selected(static_cast<size_t>(n), 0);
    // Noted by old offset before the rows move, because afterwards a row number stands for a
    // different row.
    for (const QModelIndex& i : sel->selectedRows()) {
        if (i.row() >= first && i.row() < first + n) selected[size_t(i.row() - first)] = 1;
    }
    QItemSelection keep;
    // Selected ranges wholly outside the sorted rows are put back unchanged.
    for (const QItemSelectionRange& r : sel->selection()) {
        if (r.bottom() < first || r.top() >= first + n) keep.append(r);
    }
    // The current row stays current through the sort (no change is reported for it).
    sel->clearSelection();
    m_pModel->Permute(first, order);
    QItemSelection now = keep;
    const int lastCol = qMax(0, GetColumnCount() - 1);
    // Neighbouring selected rows are joined into one range, so a large selection does not turn
    // into thousands of ranges. If new rows 2, 3, 4 and 9 are selected, this makes two.
    for (int k = 0; k < n;) {
        if (!selected[size_t(order[size_t(k)])]) {
            ++k;
            continue;
        }
        int e = k;
        while (e + 1 < n && selected[size_t(order[size_t(e + 1)])])
            ++e;
        now.select(m_pModel->index(first + k, 0), m_pModel->index(first + e, lastCol));
        k = e + 1;
    }
    if (!now.isEmpty()) sel->select(now, QItemSelectionModel::Select);
    // The current index is a persistent index: it has moved with its row.
}

// Returns the row's new number, or -1 if there is no such row. The target is limited to the list,
// and a move to the same place keeps the sort state because the order has not changed.
int CSortListCtrl::MoveItem(int from, int to) {
    if (!RowExists(from)) return -1;
    EndCellEdit(TRUE);
    const int n = int(m_pModel->m_rows.size());
    to = qBound(0, to, n - 1);
    if (to == from) return to;
    ClearSortState();
    m_pModel->MoveRow(from, to);
    return to;
}

void CSortListCtrl::AllowEdit(BOOL allow) {
    // The edit is closed before the flag falls: IsEditing looks at the flag, and EndCellEdit would
    // otherwise find nothing to do and leave the editor open.
    if (!allow) EndCellEdit(TRUE);
    m_bAllowEdit = allow;
}

BOOL CSortListCtrl::IsEditing() const {
    return m_bAllowEdit && RowExists(m_nEditItem) && m_nEditSubItem >= 0 && m_nEditSubItem < GetColumnCount();
}

BOOL CSortListCtrl::BeginCellEdit(int row, int column) {
    if (!m_bAllowEdit || !RowExists(row) || column < 0 || column >= GetColumnCount()) return FALSE;
    // A second request for the cell being edited keeps the text typed so far.
    if (IsEditing() && m_nEditItem == row && m_nEditSubItem == column) return TRUE;
    EndCellEdit(TRUE);
    m_nEditItem = row;
    m_nEditSubItem = column;
    selectionModel()->clearSelection();
    SetItemFlags(row, ITEM_SELECTED | ITEM_FOCUSED);

    const int fmt = m_pModel->m_formats[size_t(column)];
    const int align = fmt == LVCFMT_CENTER ? ES_CENTER : fmt == LVCFMT_RIGHT ? ES_RIGHT : ES_LEFT;
    // The editor is reused from cell to cell and built anew only when the column's alignment
    // differs.
    if (align != m_nEditAlign) {
        m_nEditAlign = align;
        delete m_pEditor;
        m_pEditor = nullptr;
    }
    if (!m_pEditor) {
        m_pEditor = new QLineEdit(viewport());
        m_pEditor->setAlignment((align == ES_CENTER  ? Qt::AlignHCenter
                                 : align == ES_RIGHT ? Qt::AlignRight
                                                     : Qt::AlignLeft) |
                                Qt::AlignVCenter);
        // The view's eventFilter sees the editor's keys first, which is how Tab, Enter, Escape and
        // the arrows reach it.
        m_pEditor->installEventFilter(this);
        m_pEditor->hide();
    }
    m_pEditor->setFont(font());
    // Scrolling comes before the rectangle is asked for, since visualRect depends on the scroll
    // position.
    scrollTo(m_pModel->index(row, column));
    QRect rc = visualRect(m_pModel->index(row, column));
    // Leaves the cell's image visible; 16 is the icon width set in the constructor.
    if (!m_pModel->m_images.isEmpty() && m_pModel->Image(row, column) >= 0) rc.setLeft(rc.left() + 16);
    m_pEditor->setGeometry(rc);
    m_pEditor->setText(m_pModel->Text(row, column));
    m_pEditor->show();
    m_pEditor->selectAll();
    m_pEditor->setFocus(Qt::OtherFocusReason);
    return TRUE;
}

// Closes the editor and, with commit, stores its text if it differs from the cell. TRUE means that
// the cell was changed, not merely that an edit was open.
BOOL CSortListCtrl::EndCellEdit(BOOL commit) {
    if (!IsEditing()) return FALSE;
    const int row = m_nEditItem, column = m_nEditSubItem;
    const QString text = m_pEditor ? m_pEditor->text() : QString();
    const bool changed = commit && m_pEditor && text != m_pModel->Text(row, column);
    // The edit is marked as over before focus moves or receivers are told. These can call back
    // into the list, and a nested EndCellEdit then finds no edit and returns.
    m_nEditItem = m_nEditSubItem = -1;
    if (m_pEditor) {
        // Asked before hiding, as a hidden editor no longer has the focus. The list takes the
        // focus only if the editor had it, so it is not pulled away from another control.
        const bool hadFocus = m_pEditor->hasFocus();
        m_pEditor->hide();
        if (hadFocus) setFocus(Qt::OtherFocusReason);
    }
    if (changed) {
        m_pModel->SetText(row, column, text);
        m_pModel->CellChanged(row, column);
        // A changed cell may no longer fit the sorted order.
        ClearSortState();
        SendToParent(this, WM_LIST_CELL_EDITED, WPARAM(row), LPARAM(column));
        emit CellEdited(row, column);
    }
    return changed ? TRUE : FALSE;
}

bool CSortListCtrl::eventFilter(QObject* obj, QEvent* e) {
    if (obj == m_pEditor && e->type() == QEvent::KeyPress && IsEditing()) {
        auto* k = static_cast<QKeyEvent*>(e);
        // Copied because EndCellEdit resets the members before the next cell is worked out.
        const int row = m_nEditItem, col = m_nEditSubItem;
        switch (k->key()) {
        case Qt::Key_Tab:
            EndCellEdit(TRUE);
            // Tab stays in the row and wraps: with three columns, column 2 is followed by 0.
            BeginCellEdit(row, (col + 1) % qMax(1, GetColumnCount()));
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            EndCellEdit(TRUE);
            return true;
        case Qt::Key_Escape:
            EndCellEdit(FALSE);
            return true;
        case Qt::Key_Up:
            // In the first row there is nowhere to go, so the key goes on to the editor. Down does
            // the same in the last row.
            if (row > 0) {
                EndCellEdit(TRUE);
                BeginCellEdit(row - 1, col);
                EnsureVisible(row - 1, FALSE);
                return true;
            }
            break;
        case Qt::Key_Down:
            if (row < GetItemCount() - 1) {
                EndCellEdit(TRUE);
                BeginCellEdit(row + 1, col);
                EnsureVisible(row + 1, FALSE);
                return true;
            }
            break;
        default:
            break;
        }
    }
    return QTreeView::eventFilter(obj, e);
}

void CSortListCtrl::keyPressEvent(QKeyEvent* e) {
    // Space would toggle the selection; the list keeps it to itself.
    if (e->key() == Qt::Key_Space && !IsEditing()) {
        e->accept();
        return;
    }
    QTreeView::keyPressEvent(e);
}

void CSortListCtrl::mousePressEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    // The row and its check state are taken before the editor closes and the base class handles
    // the press, so that the comparison below sees what this click changed.
    const QModelIndex hit = indexAt(pos);
    const int row = hit.isValid() ? hit.row() : -1;
    const bool wasChecked = row >= 0 && IsChecked(row);
    EndCellEdit(TRUE);
    QTreeView::mousePressEvent(e);
    // Receivers of the base class's signals may have removed rows in the meantime.
    if (row < 0 || !RowExists(row)) return;
    if (m_pModel->m_bCheckBoxes && e->button() == Qt::LeftButton) {
        const QRect cell = visualRect(m_pModel->index(row, 0));
        // The clickable strip is the width of the indicator plus its margins on both sides,
        // measured from the left edge of column 0. A click beyond it selects without toggling.
        const int box = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this) +
                        2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
        if (pos.x() >= cell.left() && pos.x() < cell.left() + box) {
            CListRow& r = m_pModel->m_rows[size_t(row)];
            r.nStateImage = r.nStateImage >= 2 ? 1 : 2;
            m_pModel->CellChanged(row, 0);
        }
    }
    // A toggled row becomes the only selected one and takes the focus before the change is
    // reported, so receivers find it selected.
    if (IsChecked(row) != wasChecked) {
        selectionModel()->clearSelection();
        SetItemFlags(row, ITEM_SELECTED | ITEM_FOCUSED);
        SendToParent(this, WM_LIST_CHECK_CHANGED, WPARAM(row), 0x201);
        emit CheckChanged(row);
    }
}

void CSortListCtrl::mouseDoubleClickEvent(QMouseEvent* e) {
    // The double click reaches the view and so the parent (NM_DBLCLK), which the panes act on.
    EndCellEdit(TRUE);
    QTreeView::mouseDoubleClickEvent(e);
}

void CSortListCtrl::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    // The row is painted first and the grid over it, so that the row's background does not cover
    // the lines.
    QTreeView::drawRow(painter, option, index);
    if (!(m_dwExStyle & LVS_EX_GRIDLINES)) return;
    painter->save();
    painter->setPen(QColor(192, 192, 192));
    const QRect r = option.rect;
    painter->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
    for (int c = 0; c < GetColumnCount(); ++c) {
        // The viewport position already includes horizontal scrolling; the line lies on the
        // column's last pixel.
        const int x = columnViewportPosition(c) + columnWidth(c) - 1;
        painter->drawLine(x, r.top(), x, r.bottom());
    }
    painter->restore();
}

int CSortListCtrl::GetSelectedCount() const {
    return int(selectionModel()->selectedRows().size());
}

namespace {
// The selection model gives rows in no promised order, so they are sorted for walking from top to
// bottom.
std::vector<int> SortedSelection(const QItemSelectionModel* sel) {
    std::vector<int> rows;
    for (const QModelIndex& i : sel->selectedRows())
        rows.push_back(i.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}
} // namespace

// A position is the row number plus one, so that 0 can mean none. With rows 3 and 7 selected this
// returns 4; GetNextSelectedItem then gives 3 and leaves 8, gives 7 and leaves 0.
int CSortListCtrl::GetFirstSelectedItemPosition() const {
    const auto rows = SortedSelection(selectionModel());
    return rows.empty() ? 0 : rows.front() + 1;
}

// The selection is read afresh on each call and searched for the first row behind the one
// returned, so the walk goes on even if that row has been deselected meanwhile. The price is a
// sort of the selection per step.
int CSortListCtrl::GetNextSelectedItem(int& pos) const {
    const int row = pos - 1;
    const auto rows = SortedSelection(selectionModel());
    const auto it = std::upper_bound(rows.begin(), rows.end(), row);
    pos = it == rows.end() ? 0 : *it + 1;
    return row;
}

BOOL CSortListCtrl::EnsureVisible(int row, BOOL /*partialOK*/) {
    if (!RowExists(row)) return FALSE;
    scrollTo(m_pModel->index(row, 0), QAbstractItemView::EnsureVisible);
    return TRUE;
}

// ---------------------------------------------------------------------------------------------

CListRowFeeder::CListRowFeeder(CSortListCtrl* list, size_t batchSize)
    : m_pList(list), m_nBatch(batchSize ? batchSize : 1) {}

// Sends the last, partly filled batch.
CListRowFeeder::~CListRowFeeder() {
    Flush();
}

void CListRowFeeder::Add(CListRowData row) {
    m_rows.push_back(std::move(row));
    if (m_rows.size() >= m_nBatch) Flush();
}

void CListRowFeeder::Flush() {
    // Without a list the rows are discarded, so Add does not pile them up.
    if (m_rows.empty() || !m_pList) {
        m_rows.clear();
        return;
    }
    // The queued call gets its own list pointer and takes over the rows, so it does not depend on
    // the feeder, which may be gone when it runs. The end of the list is looked up at that moment,
    // so batches append behind whatever has been added by then.
    CSortListCtrl* list = m_pList;
    QueueOnThreadOf(list, [list, rows = std::move(m_rows)] { list->InsertRows(list->GetItemCount(), rows); });
    // A moved-from vector has no guaranteed content; clearing it makes the next batch start empty.
    m_rows.clear();
}
