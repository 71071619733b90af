#include "flow_pairs.h"

#include <QGridLayout>
#include <QResizeEvent>
#include <algorithm>

namespace brelvik::gui {
namespace {

// The width a layout gives the widget when there is room: its size hint, never below its minimum.
int hint_width(const QWidget* w) {
    return std::max({w->sizeHint().width(), w->minimumSizeHint().width(), w->minimumWidth()});
}

}  // namespace

FlowPairs::FlowPairs(std::vector<Line> lines, int columns, QWidget* parent)
    : QWidget(parent), m_lines(std::move(lines)), m_columns(columns) {
    m_grid = new QGridLayout(this);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setVerticalSpacing(8);
    m_grid->setHorizontalSpacing(6);
    // The grid may not hold the widget wider than one pair: narrower widths rearrange it.
    m_grid->setSizeConstraint(QLayout::SetNoConstraint);
    for (const Line& line : m_lines) {
        m_longest = std::max(m_longest, static_cast<int>(line.size()));
        for (const auto& [caption, field] : line) {
            if (caption) caption->setParent(this);
            field->setParent(this);
        }
    }
    arrange(pairs_per_row(QWIDGETSIZE_MAX));
}

QSize FlowPairs::minimumSizeHint() const {
    return {required_width(1), m_grid->minimumSize().height()};
}

std::vector<int> FlowPairs::column_widths(int per_row) const {
    // Each grid column is as wide as its widest widget; a field without a caption sits in the
    // caption's column.
    std::vector<int> widths(static_cast<size_t>(2 * per_row), 0);
    for (const Line& line : m_lines) {
        for (size_t i = 0; i < line.size(); ++i) {
            const size_t col = 2 * (i % static_cast<size_t>(per_row));
            const auto& [caption, field] = line[i];
            if (caption) {
                widths[col] = std::max(widths[col], hint_width(caption));
                widths[col + 1] = std::max(widths[col + 1], hint_width(field));
            } else {
                widths[col] = std::max(widths[col], hint_width(field) - widths[col + 1]);
            }
        }
    }
    return widths;
}

int FlowPairs::required_width(int per_row) const {
    int total = 0;
    for (const int w : column_widths(per_row)) total += w + m_grid->horizontalSpacing();
    return total;
}

void FlowPairs::hold_column_widths() {
    // The columns share the room by their stretch, which alone would squeeze a long caption or
    // drop-down below its size while a short one's column has room to spare.
    const std::vector<int> widths = column_widths(m_per_row);
    for (int c = 0; c < m_grid->columnCount(); ++c) {
        const int w = c < static_cast<int>(widths.size()) ? widths[static_cast<size_t>(c)] : 0;
        if (m_grid->columnMinimumWidth(c) != w) m_grid->setColumnMinimumWidth(c, w);
    }
}

int FlowPairs::pairs_per_row(int width) const {
    for (int k = m_longest; k > 1; --k) {
        if (required_width(k) <= width) return k;
    }
    return 1;
}

void FlowPairs::arrange(int per_row) {
    if (per_row == m_per_row) return;
    m_per_row = per_row;
    while (QLayoutItem* item = m_grid->takeAt(0)) delete item;  // the widgets stay
    // The full arrangement keeps the frame's own column count; a flowed one has two a pair.
    const int columns = per_row == m_longest ? m_columns : 2 * per_row;
    for (int c = 0; c < std::max(m_grid->columnCount(), columns); ++c) {
        m_grid->setColumnStretch(c, c < columns ? 1 : 0);
    }
    int row = 0;
    for (const Line& line : m_lines) {
        for (size_t first = 0; first < line.size(); first += static_cast<size_t>(per_row), ++row) {
            int c = 0;
            for (size_t i = first; i < std::min(line.size(), first + per_row); ++i) {
                const auto& [caption, field] = line[i];
                if (caption) m_grid->addWidget(caption, row, c++);
                // A field without a caption takes its pair's two columns, and the rest of the
                // row when it ends the row.
                const bool ends_row = i + 1 == std::min(line.size(), first + per_row);
                const int span = caption ? 1 : ends_row ? std::max(2, columns - c) : 2;
                m_grid->addWidget(field, row, c, 1, span, Qt::AlignLeft);
                c += span;
            }
        }
    }
    updateGeometry();
}

bool FlowPairs::event(QEvent* event) {
    // Captions change with the language and the style: the arrangement follows their sizes.
    const bool result = QWidget::event(event);
    if ((event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show) && width() > 0) {
        arrange(pairs_per_row(width()));
        hold_column_widths();
    }
    return result;
}

void FlowPairs::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange(pairs_per_row(event->size().width()));
    hold_column_widths();
}

}  // namespace brelvik::gui
