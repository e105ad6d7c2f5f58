#pragma once
// The row a list works on is its current row, however it moves: mouse, keys, sorts, rows removed
// or added, the program. CCurrentRow keeps a pane's row numbers in step with the current row and
// with the row whose contents the pane shows, and has the pane show a row that became current.
#include <QObject>
#include <QPersistentModelIndex>
#include <functional>

class QAbstractItemView;

class CCurrentRow : public QObject {
public:
    // curRow and shownRow (either may be null) are the pane's numbers, -1 for none. show is called
    // for a row that became current and is not the one shown, except while a Quiet lives.
    CCurrentRow(QAbstractItemView* list, int* curRow, int* shownRow, std::function<void(int)> show);

    // The pane shows the row's contents now.
    void SetShown(int row);
    int ShownRow() const;
    // Shows the current row unless it is the one shown.
    void ShowCurrent();
    // The numbers from the rows they stand for, after rows moved, went or came.
    void Track();
    bool IsQuiet() const { return m_nQuiet > 0; }

    // While one lives the pane moves the current row itself and shows what it wants afterwards.
    class Quiet {
    public:
        explicit Quiet(CCurrentRow& rows) : m_rows(rows) { ++m_rows.m_nQuiet; }
        ~Quiet() {
            --m_rows.m_nQuiet;
            m_rows.Track();
        }
        Quiet(const Quiet&) = delete;
        Quiet& operator=(const Quiet&) = delete;

    private:
        CCurrentRow& m_rows;
    };

private:
    void OnCurrentChanged(const QModelIndex& current);

    QAbstractItemView* m_pList;
    int* m_pCurRow;
    int* m_pShownRow;
    std::function<void(int)> m_show;
    QPersistentModelIndex m_shown;
    int m_nQuiet = 0;
};
