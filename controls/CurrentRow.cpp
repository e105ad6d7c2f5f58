/*
 * Keeps two caller-owned row numbers in step with a list view and calls back when a different row
 * becomes current. A selection change goes through OnCurrentChanged, which may call show, while a
 * change in the model's rows goes through Track, which just rewrites the numbers. SetShown has to
 * follow a showing, since the shown row is learned from nowhere else.
 */
#include "controls/CurrentRow.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>

CCurrentRow::CCurrentRow(QAbstractItemView* list, int* curRow, int* shownRow, std::function<void(int)> show)
    : m_pList(list), m_pCurRow(curRow), m_pShownRow(shownRow), m_show(std::move(show)) {
    // Both models are read once here, so the view needs its model before this constructor runs.
    connect(list->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) { OnCurrentChanged(current); });
    QAbstractItemModel* model = list->model();
    connect(model, &QAbstractItemModel::rowsInserted, this, [this] { Track(); });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { Track(); });
    connect(model, &QAbstractItemModel::rowsMoved, this, [this] { Track(); });
    connect(model, &QAbstractItemModel::layoutChanged, this, [this] { Track(); });
    connect(model, &QAbstractItemModel::modelReset, this, [this] { Track(); });
    Track();
}

void CCurrentRow::SetShown(int row) {
    // The persistent index follows its row: with row 3 shown, an insertion at 0 makes ShownRow()
    // return 4, and removing the row makes it -1.
    m_shown = QPersistentModelIndex(m_pList->model()->index(row, 0));
    Track();
}

int CCurrentRow::ShownRow() const {
    return m_shown.isValid() ? m_shown.row() : -1;
}

void CCurrentRow::Track() {
    const QModelIndex current = m_pList->currentIndex();
    if (m_pCurRow) *m_pCurRow = current.isValid() ? current.row() : -1;
    if (m_pShownRow) *m_pShownRow = ShownRow();
}

void CCurrentRow::ShowCurrent() {
    const QModelIndex current = m_pList->currentIndex();
    if (!current.isValid() || current.row() == ShownRow()) return;
    m_show(current.row());
}

void CCurrentRow::OnCurrentChanged(const QModelIndex& current) {
    if (m_pCurRow) *m_pCurRow = current.isValid() ? current.row() : -1;
    if (m_nQuiet || !current.isValid() || current.row() == ShownRow()) return;
    m_show(current.row());
}
