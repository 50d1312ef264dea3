#pragma once

#include "core/palette.h"

class QApplication;
class QFont;
class QLabel;
class QListWidget;
class QPushButton;
class QString;

// The dark appearance with the blue accent.
void apply_dark_theme(QApplication& app);

// A button in one of the palette's colours; width 0 leaves the width to the layout.
QPushButton* make_button(const QString& text, const char* colour = palette::ACCENT, int width = 0);
// Gives a button a new text and colour.
void set_button_face(QPushButton* button, const QString& text, const char* colour);
// The colour a button was last given.
QString button_colour(const QPushButton* button);

// A label in a given point size, bold or not, centred or left-aligned.
QLabel* make_label(const QString& text, int points, bool bold = false, bool centred = false);

// The terminal look of the output pane and the host lists: Consolas, or the nearest monospace.
QFont terminal_font(int points);
// A list in that look: green text on near-black.
QListWidget* make_terminal_list(const QString& object_name, int points = 10);
