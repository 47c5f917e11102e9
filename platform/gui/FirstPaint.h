#pragma once
// A measuring hook for the benchmarks: with KORV_EXIT_AFTER_FIRST_PAINT=1 in
// its environment a program reports how long its windows took to appear and
// ends there, so that a whole-process timing is start-up to first frame.

#include <chrono>
#include <functional>
#include <vector>

class QWidget;

namespace korv::gui {

// True when the environment holds KORV_EXIT_AFTER_FIRST_PAINT=1.
bool ExitAfterFirstPaintRequested();

// Once every window has had its first paint and that paint has been handed to
// the window system, calls done once with the milliseconds since start. The
// default writes "first paint: N ms" to stderr and ends the process with exit
// code 0 at once, whatever else runs. Call on the UI thread before the event
// loop runs; the windows must outlive the loop.
void ExitAfterFirstPaint(std::chrono::steady_clock::time_point start,
                         const std::vector<QWidget*>& windows,
                         std::function<void(long long milliseconds)> done = nullptr);

}  // namespace korv::gui
