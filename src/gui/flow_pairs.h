// A grid of caption and field pairs that keeps the arrangement it is given while it fits, and
// moves pairs onto further rows (fewer pairs a row) when the frame is narrower, so that the page
// never needs to be wider than the window.
#pragma once

#include <QWidget>
#include <utility>
#include <vector>

class QGridLayout;

namespace brelvik::gui {

class FlowPairs : public QWidget {
  public:
    // A caption (may be null: the field then takes the caption's column too) and its field.
    using Pair = std::pair<QWidget*, QWidget*>;
    using Line = std::vector<Pair>;

    FlowPairs(std::vector<Line> lines, int columns, QWidget* parent);

    QSize minimumSizeHint() const override;

  protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    // How many pairs a row holds at this width (at most the longest line).
    int pairs_per_row(int width) const;
    // The width each grid column needs with that many pairs a row, and their sum.
    std::vector<int> column_widths(int per_row) const;
    int required_width(int per_row) const;
    void arrange(int per_row);
    // Keeps each column of the current arrangement at least as wide as it needs.
    void hold_column_widths();

    std::vector<Line> m_lines;
    int m_columns;      // grid columns of the full arrangement
    int m_longest = 1;  // pairs in the longest line
    QGridLayout* m_grid = nullptr;
    int m_per_row = -1;
};

}  // namespace brelvik::gui
