// Saves pictures of the window (Basic and Advanced view, English and German) into the build
// folder's "pictures" directory, for a look at the finished layout.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QScrollArea>
#include <filesystem>

#include "gui/app.h"
#include "i18n/catalogue.h"
#include "support/qt_app.h"
#include "support/scratch.h"

using namespace brelvik;
using namespace brelvik::gui;

TEST(WindowPictures, basic_and_advanced_views_in_english_and_german) {
    brelvik::testing::qapp();
    brelvik::testing::ScratchDir dir;
    setenv("APPDATA", dir.path().c_str(), 1);
    const QString out = QDir::currentPath() + "/pictures";
    QDir().mkpath(out);
    for (const char* lang : {"en", "de"}) {
        i18n::set_lang(lang);
        App app(config::Settings::object());
        app.show();
        // The first sizing follows the (offscreen) screen; the pictures are taken at 1160 px.
        brelvik::testing::wait_until([] { return false; }, 120);
        app.resize(1160, 940);
        brelvik::testing::wait_until([] { return false; }, 60);
        const QPixmap basic = app.grab();
        EXPECT_FALSE(basic.isNull());
        EXPECT_TRUE(basic.save(out + "/window_basic_" + lang + ".png"));
        app.params().set_bool("show_advanced", true);
        app.resize(1160, 1900);
        brelvik::testing::wait_until([] { return false; }, 120);
        const QPixmap advanced = app.grab();
        EXPECT_TRUE(advanced.save(out + "/window_advanced_" + lang + ".png"));
        // Nothing needs to scroll sideways: the page fits the window's width.
        EXPECT_LE(app.page()->minimumSizeHint().width(), 1160) << lang;
    }
    i18n::set_lang("en");
}
