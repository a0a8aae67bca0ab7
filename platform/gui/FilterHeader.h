// A grid's column titles with a filter box per column. The boxes sit in a
// row under the titles, or (Excel-style) in the titles themselves as
// drop-down boxes that also offer the column's values.
#pragma once

#include <QHeaderView>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <vector>

class QTableView;

namespace lv {

class FilterHeader : public QHeaderView {
    Q_OBJECT
public:
    enum class Placement { UnderTitles, InTitles };

    explicit FilterHeader(QTableView *view);

    Placement placement() const { return m_placement; }
    void setPlacement(Placement placement);
    // The values a drop-down box offers for a column (Excel-style only).
    void setValueSource(std::function<QStringList(int column)> source)
    {
        m_valueSource = std::move(source);
    }

    // One text per logical column; empty texts filter nothing.
    QStringList filterTexts() const;
    void setFilterText(int column, const QString &text);
    void clearFilters();
    // The box of a column (a QLineEdit, or a QComboBox in the titles).
    QWidget *filterEditor(int column) const;

    QSize sizeHint() const override;

    // Typing changes the filter once it pauses this long; Enter in a box,
    // or a value picked from a drop-down list, changes it at once.
    static constexpr int TypingPauseMs = 300;

signals:
    void filterChanged();

protected:
    void updateGeometries() override;
    void changeEvent(QEvent *event) override;

private:
    void rebuildEditors();
    void typed();
    void applyNow();
    void placeEditors();
    int titleHeight() const;
    int editorHeight() const;

    QTableView *m_view;
    Placement m_placement = Placement::UnderTitles;
    std::vector<QPointer<QWidget>> m_editors;
    std::function<QStringList(int)> m_valueSource;
    QTimer m_pause;
    mutable int m_editorHeight = -1; // until the style or font changes
};

} // namespace lv
