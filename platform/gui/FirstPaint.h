#pragma once
// The Qt half of the benchmarks' first-paint hook (platform/FirstPaint.h).

#include <chrono>
#include <functional>
#include <vector>

#include "platform/FirstPaint.h"

class QWidget;

namespace korv::gui {

// Once every window has had its first paint and that paint has been handed to
// the window system, calls done once with the milliseconds since start. The
// default reports and ends the process (ReportFirstPaintAndExit). Call on the
// UI thread before the event loop runs; the windows must outlive the loop.
void ExitAfterFirstPaint(std::chrono::steady_clock::time_point start,
                         const std::vector<QWidget*>& windows,
                         std::function<void(long long milliseconds)> done = nullptr);

}  // namespace korv::gui
