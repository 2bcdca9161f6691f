// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main queue, the global queues and delays, on Qt's event loop and thread pools.
#include <QThreadPool>
#include <functional>

namespace lumi::platform {

enum class QueuePriority { Default, Background };

// Runs the closure on the main thread on a later turn of its event loop (never inline).
void dispatchMain(std::function<void()> closure);
// Runs the closure on the main thread once the seconds have passed (0 or less: next turn).
void dispatchAfter(double seconds, std::function<void()> closure);
// Runs the closure on a worker thread of the global queue of that priority.
void dispatchGlobal(std::function<void()> closure, QueuePriority priority = QueuePriority::Default);
QThreadPool& globalPool(QueuePriority priority);
bool isMainThread();

} // namespace lumi::platform
