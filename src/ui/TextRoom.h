#pragma once

class QWidget;

// The form places its texts at fixed positions sized for the host's font on its home platform;
// another platform's font of the same size can be wider and cut them. Gives the text of each of
// container's children the room it needs, keeping each widget where it matters:
// - a label placed at a fixed position grows to the left, its right edge (where its field
//   starts) staying put, up to the widget to its left;
// - a check box or radio button with a text grows to the right, up to the widget to its right;
// - a label in a layout column too narrow for it wraps onto a second line;
// - a fixed text that still lacks room is drawn in a smaller font.
// Places and sizes whose texts already fit stay exactly as the form has them.
void makeRoomForTexts(QWidget* container);
