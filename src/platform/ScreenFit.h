#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

namespace platform {

// Where a window of this size may stand in the available area of a screen (without its
// panels and docks), frame included: no larger than the area, down to the window's minimum
// size, and inside it. `at` is where the window's frame stands now; a frame that lies inside
// stays where it is. Returns the window's geometry without the frame.
QRect fittedGeometry(const QRect& at, const QMargins& frame, const QSize& minimum, const QRect& available);

// Fits a top-level window into the available area of its screen (fittedGeometry). A
// maximised, full-screen or minimised window is left alone: the window system fits it. The
// frame is the one the window system reported once the window was shown; before that an
// estimate of a title bar and borders.
void fitToScreen(QWidget* window);

// Fits every window of the application when it is shown (dialogs, message boxes and the
// program's windows alike), so that none opens larger than its screen or off it. Called
// once by each program's start, after the application object exists.
void fitWindowsToScreen();

} // namespace platform
