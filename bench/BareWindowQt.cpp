// The first-frame row's yardstick on Linux: a frameless 800 x 600 QWidget that
// reports the time from its start to the end of its first paint and ends
// there, as the launcher does with KORV_EXIT_AFTER_FIRST_PAINT=1.
#include <QApplication>
#include <QWidget>
#include <chrono>

#include "platform/gui/FirstPaint.h"

int main(int argc, char** argv) {
    const auto start = std::chrono::steady_clock::now();
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowFlags(Qt::FramelessWindowHint);
    window.resize(800, 600);
    korv::gui::ExitAfterFirstPaint(start, {&window});
    window.show();
    return QApplication::exec();
}
