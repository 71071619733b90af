/*
 * Reads the user's choice of shorts from the settings, lets them change it in a dialog, and turns
 * a choice back into JSON. Each stored value is checked separately, so a bad one costs only its
 * own default, or that of the width and height together. The dialog fills its controls from a
 * ShortsChoice, and choice() reads them back without saving anything. RegionPicker holds its
 * region as fractions of the picture, from 0 to 1 starting at the top left, so resizing the widget
 * never changes it.
 */
#include "shorts_dialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "i18n/catalogue.h"
#include "style.h"

namespace brelvik::gui {
namespace {

// The row number of the layout combo indexes both this table and kLayoutKeys, so the two must keep
// the same order, and the loop that fills the combo counts on three rows.
constexpr render::ShortLayout kLayouts[] = {render::ShortLayout::Crop, render::ShortLayout::Blur,
                                            render::ShortLayout::Stack};
constexpr const char* kLayoutKeys[] = {"shorts_layout_crop", "shorts_layout_blur",
                                       "shorts_layout_stack"};
// The sizes offered: the sites' full size, and a lighter one.
constexpr int kSizes[][2] = {{1080, 1920}, {720, 1280}};

// Both bounds are allowed values. A number outside them is replaced by the fallback, not clamped:
// a count of 25 in 1 to 20 gives the default count, not 20.
double number_in(const nlohmann::ordered_json& o, const char* key, double from, double to,
                 double fallback) {
    const auto it = o.find(key);
    if (it == o.end() || !it->is_number()) return fallback;
    const double v = it->get<double>();
    return std::isfinite(v) && v >= from && v <= to ? v : fallback;
}

}  // namespace

ShortsChoice stored_shorts_choice(const config::Settings& settings) {
    ShortsChoice c;
    const auto it = settings.find("shorts");
    if (it == settings.end() || !it->is_object()) return c;
    const nlohmann::ordered_json& o = *it;
    // The cast drops a fraction: 2.9 passes the range check and becomes 2.
    c.want.count = static_cast<int>(number_in(o, "count", 1, 20, c.want.count));
    c.want.shortest = std::round(number_in(o, "shortest", 5, 180, c.want.shortest));
    // The shortest must be read first because it is the lower bound here. With a shortest of 60, a
    // stored longest of 40 is refused, and the fallback is the larger of 60 and the default, so
    // the longest never falls below the shortest.
    c.want.longest = std::round(
        number_in(o, "longest", c.want.shortest, 180, std::max(c.want.shortest, c.want.longest)));
    if (const auto l = o.find("layout"); l != o.end() && l->is_string())
        render::layout_of(l->get<std::string>(), c.picture.layout);
    // Zero stands for a side that is missing or out of range. The size is taken only as a pair
    // with both sides even: 1080 by 1921 is refused whole and the default size stays.
    const int w = static_cast<int>(number_in(o, "width", 64, 4096, 0));
    const int h = static_cast<int>(number_in(o, "height", 64, 4096, 0));
    if (w > 0 && h > 0 && w % 2 == 0 && h % 2 == 0) {
        c.picture.width = w;
        c.picture.height = h;
    }
    // The four numbers are x, y, w and h, in the order shorts_choice_json writes them.
    if (const auto r = o.find("region"); r != o.end() && r->is_array() && r->size() == 4) {
        double v[4] = {};
        bool numbers = true;
        for (size_t k = 0; k < 4; ++k) {
            // Once false, this stays false, so no value is converted after the first one that is
            // not a number, and the default region is kept.
            numbers = numbers && (*r)[k].is_number();
            if (numbers) v[k] = (*r)[k].get<double>();
        }
        const render::Region region{v[0], v[1], v[2], v[3]};
        if (numbers && render::region_inside(region)) c.picture.region = region;
    }
    return c;
}

// The keys and the order within the region must match what stored_shorts_choice looks up; a key
// renamed here alone would come back as its default.
nlohmann::ordered_json shorts_choice_json(const ShortsChoice& c) {
    const render::Region& r = c.picture.region;
    // nlohmann makes an object of a list whose elements are all pairs that begin with a string,
    // and an array of the four plain numbers of the region.
    return {{"count", c.want.count},         {"shortest", c.want.shortest},
            {"longest", c.want.longest},     {"layout", render::layout_name(c.picture.layout)},
            {"width", c.picture.width},      {"height", c.picture.height},
            {"region", {r.x, r.y, r.w, r.h}}};
}

RegionPicker::RegionPicker(QWidget* parent) : QWidget(parent) {
    setMinimumSize(240, 135);
    setCursor(Qt::CrossCursor);
}

void RegionPicker::set_picture(const QImage& picture) {
    m_picture = picture;
    update();
}

void RegionPicker::set_region(const render::Region& region) {
    m_region = region;
    update();
}

QSize RegionPicker::sizeHint() const {
    return {480, 270};
}

// The largest rectangle of the picture's shape that fits the widget, centred. For a 16:9 picture
// in 480 by 300, the width gives a height of 270 and a top of 15; in 480 by 200, 270 is too high,
// so the height becomes 200 and the width about 356.
QRectF RegionPicker::picture_rect() const {
    const double shape = m_picture.isNull() || m_picture.height() <= 0
                             ? 16.0 / 9.0
                             : static_cast<double>(m_picture.width()) / m_picture.height();
    double w = width(), h = w / shape;
    if (h > height()) {
        h = height();
        w = h * shape;
    }
    return {(width() - w) / 2.0, (height() - h) / 2.0, w, h};
}

// Clamped, so a drag that leaves the picture stops at its edge and the region stays inside.
QPointF RegionPicker::fraction_at(const QPointF& at) const {
    const QRectF p = picture_rect();
    return {std::clamp((at.x() - p.left()) / p.width(), 0.0, 1.0),
            std::clamp((at.y() - p.top()) / p.height(), 0.0, 1.0)};
}

void RegionPicker::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRectF p = picture_rect();
    if (m_picture.isNull()) {
        painter.fillRect(p, QColor(60, 60, 60));
    } else {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(p, m_picture);
    }
    // While disabled, the picture is veiled in white and the region is not drawn.
    if (!isEnabled()) {
        painter.fillRect(p, QColor(255, 255, 255, 150));
        return;
    }
    const QRectF r(p.left() + m_region.x * p.width(), p.top() + m_region.y * p.height(),
                   m_region.w * p.width(), m_region.h * p.height());
    // The rest darkened, the region framed.
    QPainterPath outside;
    outside.addRect(p);
    QPainterPath inside;
    inside.addRect(r);
    painter.fillPath(outside.subtracted(inside), QColor(0, 0, 0, 110));
    painter.setPen(QPen(QColor(255, 200, 0), 2));
    painter.drawRect(r);
}

// A press only notes where the drag starts; the region changes with the moves that follow.
void RegionPicker::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    m_dragging = true;
    m_from = fraction_at(event->position());
}

void RegionPicker::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragging) return;
    const QPointF to = fraction_at(event->position());
    // Sorting the corners lets the drag go in any direction: from 0.8 back to 0.3 gives an x of
    // 0.3 and a width of 0.5.
    const double x0 = std::min(m_from.x(), to.x()), x1 = std::max(m_from.x(), to.x());
    const double y0 = std::min(m_from.y(), to.y()), y1 = std::max(m_from.y(), to.y());
    // A region too small to show anything keeps the one before.
    if (x1 - x0 < 0.02 || y1 - y0 < 0.02) return;
    set_region({x0, y0, x1 - x0, y1 - y0});
}

void RegionPicker::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // Takes in the final position; this must come before m_dragging is cleared, because
    // mouseMoveEvent does nothing without it.
    mouseMoveEvent(event);
    m_dragging = false;
}

ShortsDialog::ShortsDialog(const ShortsChoice& start, const QImage& picture, const QString& folder,
                           QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(trq("dlg_shorts_title"));
    auto* col = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_count = new QSpinBox(this);
    m_count->setRange(1, 20);
    m_count->setValue(start.want.count);
    auto* count = new QHBoxLayout;
    count->addWidget(m_count);
    count->addStretch(1);
    form->addRow(trq("lbl_shorts_count"), count);
    m_shortest = new QSpinBox(this);
    m_shortest->setRange(5, 180);
    m_shortest->setValue(static_cast<int>(std::lround(start.want.shortest)));
    m_longest = new QSpinBox(this);
    m_longest->setRange(5, 180);
    m_longest->setValue(static_cast<int>(std::lround(start.want.longest)));
    // The shortest never exceeds the longest.
    connect(m_shortest, &QSpinBox::valueChanged, this, [this](int v) {
        if (m_longest->value() < v) m_longest->setValue(v);
    });
    // The two handlers cannot chase each other: from 30 and 60, a shortest of 90 sets the longest
    // to 90, whose handler finds nothing larger and stops.
    connect(m_longest, &QSpinBox::valueChanged, this, [this](int v) {
        if (m_shortest->value() > v) m_shortest->setValue(v);
    });
    auto* lengths = new QHBoxLayout;
    lengths->addWidget(m_shortest);
    lengths->addSpacing(12);
    lengths->addWidget(new QLabel(trq("lbl_shorts_longest"), this));
    lengths->addWidget(m_longest);
    lengths->addStretch(1);
    form->addRow(trq("lbl_shorts_shortest"), lengths);
    m_size = new QComboBox(this);
    for (const auto& s : kSizes) m_size->addItem(QString("%1 × %2").arg(s[0]).arg(s[1]));
    int size_at = -1;
    for (int k = 0; k < static_cast<int>(std::size(kSizes)); ++k) {
        if (kSizes[k][0] == start.picture.width && kSizes[k][1] == start.picture.height)
            size_at = k;
    }
    if (size_at < 0) {
        // A size chosen on the command line or kept from before stays on offer.
        m_size->addItem(QString("%1 × %2").arg(start.picture.width).arg(start.picture.height));
        size_at = m_size->count() - 1;
    }
    // Each size is read back from its label, so the separator here must be the one used in both
    // addItem calls. choice() then takes the QSize from the item data.
    for (int k = 0; k < m_size->count(); ++k) {
        const QStringList wh = m_size->itemText(k).split(" × ");
        m_size->setItemData(k, QSize(wh[0].toInt(), wh[1].toInt()));
    }
    m_size->setCurrentIndex(size_at);
    form->addRow(trq("lbl_shorts_size"), m_size);
    m_layout = new QComboBox(this);
    for (int k = 0; k < 3; ++k) {
        m_layout->addItem(trq(kLayoutKeys[k]));
        if (kLayouts[k] == start.picture.layout) m_layout->setCurrentIndex(k);
    }
    form->addRow(trq("lbl_shorts_layout"), m_layout);
    col->addLayout(form);
    m_region_note = new QLabel(trq("lbl_shorts_region"), this);
    m_region_note->setWordWrap(true);
    col->addWidget(m_region_note);
    m_picker = new RegionPicker(this);
    m_picker->setObjectName("shorts_region");
    m_picker->set_picture(picture);
    m_picker->set_region(start.picture.region);
    col->addWidget(m_picker, 1);
    auto* where =
        new QLabel(qs(i18n::tr("lbl_shorts_folder", {{"folder", folder.toStdString()}})), this);
    where->setWordWrap(true);
    where->setTextInteractionFlags(Qt::TextSelectableByMouse);
    col->addWidget(where);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_write = new QPushButton(trq("btn_shorts_write"), this);
    m_write->setDefault(true);
    auto* cancel = new QPushButton(trq("btn_cancel"), this);
    buttons->addWidget(m_write);
    buttons->addWidget(cancel);
    col->addLayout(buttons);
    connect(m_write, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_layout, &QComboBox::currentIndexChanged, this, [this] { show_layout(); });
    // Called once by hand because the combo's first index was set before the connection. It must
    // also come after the picker and its note are made, since it uses both.
    show_layout();
}

void ShortsDialog::show_layout() {
    // The region matters to the stacked layout only.
    const bool stacked =
        kLayouts[std::max(m_layout->currentIndex(), 0)] == render::ShortLayout::Stack;
    m_picker->setEnabled(stacked);
    m_region_note->setEnabled(stacked);
}

// The region is returned for every layout, also while the picker is disabled, so one drawn for the
// stack survives a change to another layout.
ShortsChoice ShortsDialog::choice() const {
    ShortsChoice c;
    c.want.count = m_count->value();
    c.want.shortest = m_shortest->value();
    c.want.longest = m_longest->value();
    // currentIndex() is -1 when nothing is selected; max turns that into the first layout instead
    // of an index before the table.
    c.picture.layout = kLayouts[std::max(m_layout->currentIndex(), 0)];
    const QSize size = m_size->currentData().toSize();
    c.picture.width = size.width();
    c.picture.height = size.height();
    c.picture.region = m_picker->region();
    return c;
}

}  // namespace brelvik::gui
