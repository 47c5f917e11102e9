// The window tests need a QApplication and the Qt dispatcher; they run on the
// offscreen platform, so no display is needed.
#include <gtest/gtest.h>

#include <QApplication>

#include "platform/gui/QtDispatcher.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QApplication app(argc, argv);
    korv::gui::QtDispatcher dispatcher;
    return RUN_ALL_TESTS();
}
