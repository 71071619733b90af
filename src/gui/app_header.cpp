// The top of the window: the logo with the language selector, and the input and output rows,
// with a file dropped anywhere on the window taken as the input.
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QUrl>
#include <algorithm>
#include <utility>

#include "app.h"
#include "bindings.h"
#include "i18n/catalogue.h"
#include "media/tools.h"
#include "style.h"

namespace brelvik::gui {
namespace {

// The logo at its drawn size where there is room, narrower (in proportion) where there is not,
// so that a narrow window or a large scale never makes the page wider than the window.
// The line under the name is drawn over the picture in the language shown.
class Logo : public QWidget {
  public:
    Logo(QPixmap picture, QWidget* parent) : QWidget(parent), m_picture(std::move(picture)) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    void set_tagline(const QString& text) {
        m_tagline = text;
        setAccessibleDescription(text);
        update();
    }
    QSize sizeHint() const override { return m_picture.deviceIndependentSize().toSize(); }
    QSize minimumSizeHint() const override { return {sizeHint().width() / 2, sizeHint().height()}; }

  protected:
    void paintEvent(QPaintEvent*) override {
        const QSizeF full = m_picture.deviceIndependentSize();
        const double scale = std::min(1.0, width() / full.width());
        const QSizeF drawn = full * scale;
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QPointF at(0.0, (height() - drawn.height()) / 2.0);
        p.drawPixmap(QRectF(at, drawn), m_picture, QRectF(m_picture.rect()));
        // Where the picture leaves room for it: under the name, in the picture's proportions.
        QFont f = ui_font(11);
        f.setPixelSize(std::max(8, static_cast<int>(std::lround(19.0 * scale))));
        p.setFont(f);
        p.setPen(QColor("#1a2b44"));
        const QRectF line(at.x() + 122.0 * scale, at.y() + 70.0 * scale,
                          drawn.width() - 122.0 * scale, 34.0 * scale);
        p.drawText(
            line, Qt::AlignVCenter | Qt::AlignLeft,
            p.fontMetrics().elidedText(m_tagline, Qt::ElideRight, static_cast<int>(line.width())));
    }

  private:
    QPixmap m_picture;
    QString m_tagline;
};

}  // namespace

QWidget* App::build_header() {
    auto* header = new QWidget(m_page);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    QWidget* logo = nullptr;
    QPixmap raw(qs(media::resource_path("logo.png")));
    if (!raw.isNull()) {
        m_logo = raw.scaled(680, 110, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        auto* drawn = new Logo(m_logo, header);
        m_relabel_tagline = [drawn] { drawn->set_tagline(trq("header_tagline")); };
        m_relabel_tagline();
        logo = drawn;
    } else {
        auto* name = new QLabel(QString::fromUtf8(APP_NAME), header);
        name->setFont(ui_font(16, true));
        logo = name;
    }
    // The background picture is kept but never shown: the page covers the whole window.
    m_background = QPixmap(qs(media::resource_path("bg.png")));
    row->addWidget(logo, 1);
    row->addWidget(m_captions.keyed(new QLabel(header), "label_lang"));
    row->addSpacing(6);
    m_lang = new QComboBox(header);
    // Each language by its own name.
    for (const auto& code : i18n::LANGS())
        m_lang->addItem(qs(i18n::UI_STRINGS().at(code).at("lang_name")), qs(code));
    m_lang->setCurrentIndex(std::max(0, m_lang->findData(qs(i18n::current_lang()))));
    connect(m_lang, &QComboBox::activated, this, [this](int) { _on_lang_change(); });
    row->addWidget(m_lang);
    return header;
}

QLayout* App::build_path_rows() {
    auto* rows = new QGridLayout();
    rows->setColumnStretch(1, 1);
    rows->setVerticalSpacing(12);
    rows->setHorizontalSpacing(8);
    rows->setContentsMargins(0, 6, 0, 6);
    std::vector<QPushButton*> buttons;
    auto add_row = [&](int r, const char* label_key, const char* param, QLineEdit*& entry,
                       const char* btn_key, void (App::*pick)()) {
        rows->addWidget(m_captions.keyed(new QLabel(m_page), label_key), r, 0);
        auto* line = new QHBoxLayout();
        entry = new QLineEdit(m_page);
        bind_entry(entry, m_params, param);
        line->addWidget(entry, 1);
        line->addSpacing(6);
        auto* btn = m_captions.keyed(new QPushButton(m_page), btn_key);
        connect(btn, &QPushButton::clicked, this, pick);
        line->addWidget(btn);
        rows->addLayout(line, r, 1);
        buttons.push_back(btn);
    };
    add_row(0, "row_input", "input_file", m_input, "btn_pick_video", &App::pick_input);
    add_row(1, "row_chat", "chat_file", m_chat, "btn_pick_chat", &App::pick_chat);
    m_chat->setObjectName("chat_file");
    m_captions.tip(m_chat, "chat_file");
    add_row(2, "row_output", "output_file", m_output, "btn_pick_output", &App::pick_output);
    // Both choosers as wide as the wider caption in any language, so the entries line up.
    int widest = 0;
    for (QPushButton* b : buttons) {
        for (const char* key : {"btn_pick_video", "btn_pick_chat", "btn_pick_output"}) {
            for (const auto& lang : i18n::LANGS()) {
                const std::string& caption = i18n::UI_STRINGS().at(lang).at(key);
                widest = std::max(widest, b->fontMetrics().horizontalAdvance(qs(caption)));
            }
        }
    }
    for (QPushButton* b : buttons) b->setMinimumWidth(widest + 24);
    return rows;
}

namespace {

// One local file may be dropped anywhere on the window; anything else is refused.
QString dropped_file(const QMimeData* mime) {
    if (!mime || !mime->hasUrls() || mime->urls().size() != 1) return {};
    const QUrl url = mime->urls().front();
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

}  // namespace

void App::dragEnterEvent(QDragEnterEvent* event) {
    if (dropped_file(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void App::dropEvent(QDropEvent* event) {
    const QString path = dropped_file(event->mimeData());
    if (path.isEmpty()) {
        event->ignore();
        return;
    }
    // A chat log goes to its row, anything else is the recording.
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == "json" || ext == "jsonl" || ext == "csv")
        m_params.set_text("chat_file", path.toStdString());
    else
        set_input_file(path);
    event->acceptProposedAction();
}

}  // namespace brelvik::gui
