// Saves pictures of the window (Basic and Advanced view, English and German) into the build
// folder's "pictures" directory, for a look at the finished layout.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFontInfo>
#include <QLabel>
#include <QScrollArea>
#include <filesystem>

#include "gui/app.h"
#include "gui/style.h"
#include "i18n/catalogue.h"
#include "support/qt_app.h"
#include "support/scratch.h"
#include "support/window_test.h"

using namespace brelvik;
using namespace brelvik::gui;

namespace {

class WindowPictures : public brelvik::testing::WindowTest {};
class WindowFit : public brelvik::testing::WindowTest {};

}  // namespace

TEST_F(WindowPictures, basic_and_advanced_views_in_english_and_german) {
    const QString out = QDir::currentPath() + "/pictures";
    QDir().mkpath(out);
    for (const char* lang : {"en", "de"}) {
        i18n::set_lang(lang);
        App app(config::Settings::object());
        app.show();
        // The first sizing follows the (offscreen) screen; the pictures are taken at 1160 px.
        brelvik::testing::wait_until([&] { return app.first_sized(); });
        app.resize(1160, 940);
        brelvik::testing::settle_layout(&app);
        const QPixmap basic = app.grab();
        EXPECT_FALSE(basic.isNull());
        EXPECT_TRUE(basic.save(out + "/window_basic_" + lang + ".png"));
        app.params().set_bool("show_advanced", true);
        app.resize(1160, 1900);
        brelvik::testing::settle_layout(&app);
        const QPixmap advanced = app.grab();
        EXPECT_TRUE(advanced.save(out + "/window_advanced_" + lang + ".png"));
        // Nothing needs to scroll sideways: the page fits the window's width.
        EXPECT_LE(app.page()->minimumSizeHint().width(), 1160) << lang;
    }
}

namespace {

// Every control lies inside the viewport's width and shows its whole caption, in the language
// set, at `size`; the window's pictures (Basic and Advanced) are saved as `name` in `out`.
void expect_fit(const std::string& lang, const QSize size, const QString& out,
                const QString& name) {
    App app(config::Settings::object());
    app.params().set_bool("show_advanced", true);
    app.show();
    // The first sizing (a timer after start) is over before the size is set.
    brelvik::testing::wait_until([&] { return app.first_sized(); });
    app.resize(size);
    brelvik::testing::wait_until([&] { return app.size() == size; }, 5000);
    brelvik::testing::settle_layout(&app);
    QWidget* viewport = app.scroll()->viewport();
    EXPECT_LE(app.page()->width(), viewport->width()) << lang;
    for (QWidget* w : app.page()->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(app.page()) || w->parentWidget() == nullptr) continue;
        const QRect r(w->mapTo(viewport, QPoint(0, 0)), w->size());
        EXPECT_GE(r.left(), 0) << lang << " " << w->metaObject()->className();
        EXPECT_LE(r.right(), viewport->width())
            << lang << " " << size.width() << " " << w->metaObject()->className() << " "
            << w->objectName().toStdString();
        if (qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w)) {
            EXPECT_GE(w->width(), w->minimumSizeHint().width())
                << lang << " " << size.width() << " " << QFontInfo(w->font()).family().toStdString()
                << " clipped caption: "
                << (qobject_cast<QLabel*>(w)
                        ? qobject_cast<QLabel*>(w)->text().toStdString()
                        : qobject_cast<QAbstractButton*>(w)->text().toStdString());
        }
    }
    app.params().set_bool("show_advanced", false);
    brelvik::testing::settle_layout(&app);
    app.grab().save(out + "/" + QString(name).replace("window_fit_", "window_fit_basic_"));
    app.params().set_bool("show_advanced", true);
    app.resize(size.width(), 1900);
    brelvik::testing::settle_layout(&app);
    app.grab().save(out + "/" + name);
}

// "_x1.5" under QT_SCALE_FACTOR=1.5, and "_<set>" under a font set of its own (FONT_SET).
QString run_suffix() {
    QString suffix;
    if (qEnvironmentVariableIsSet("QT_SCALE_FACTOR")) suffix += "_x" + qgetenv("QT_SCALE_FACTOR");
    if (qEnvironmentVariableIsSet("FONT_SET")) suffix += "_" + qgetenv("FONT_SET");
    return suffix;
}

}  // namespace

// Every control fits in every language, at the full width, at 1024 x 768 and at the smallest
// size the window takes (run again under QT_SCALE_FACTOR=1.5 by CTest).
TEST_F(WindowFit, every_control_fits_the_width_in_every_language) {
    const QString out = QDir::currentPath() + "/pictures";
    QDir().mkpath(out);
    for (const std::string& lang : i18n::LANGS()) {
        i18n::set_lang(lang);
        for (const QSize size : {QSize(1160, 940), QSize(1024, 768), QSize(820, 700)}) {
            expect_fit(lang, size, out,
                       QString("window_fit_%1_%2%3.png")
                           .arg(qs(lang))
                           .arg(size.width())
                           .arg(run_suffix()));
        }
    }
}

// At 1024 x 768 every control fits in every language; CTest runs this at 150 % with each of
// Debian's common font sets alone (DejaVu, Noto, Liberation, Open Sans).
TEST_F(WindowFit, at_1024_by_768_with_the_fonts_given) {
    const QString out = QDir::currentPath() + "/pictures";
    QDir().mkpath(out);
    for (const std::string& lang : i18n::LANGS()) {
        i18n::set_lang(lang);
        expect_fit(lang, QSize(1024, 768), out,
                   QString("window_fit_%1_1024%2.png").arg(qs(lang)).arg(run_suffix()));
    }
}
