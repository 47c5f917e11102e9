#pragma once
// Helpers for tests that run Qt's event loop: waiting on a condition while
// events are served, finding the open message box, and a fixture that puts the
// dispatcher on the event loop.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <chrono>
#include <functional>
#include <ostream>

#include "platform/gui/QtDispatcher.h"

// Readable QStrings in failure messages (found by argument lookup, so global).
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace korv::test {

// Serves Qt's events until done() holds; false when the timeout passed first.
inline bool PumpUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        QTest::qWait(5);
    }
    return true;
}

// The one visible message box, or null.
inline QMessageBox* OpenMessageBox() {
    QMessageBox* found = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (box && box->isVisible()) {
            if (found) return nullptr;
            found = box;
        }
    }
    return found;
}

class GuiTest : public ::testing::Test {
  protected:
    gui::QtDispatcher dispatcher_;
};

}  // namespace korv::test
