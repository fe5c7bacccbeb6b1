#include "app/qt/one_line_edit.h"

#include <QFocusEvent>
#include <QPalette>

namespace qvod {

OneLineEdit::OneLineEdit(QWidget* parent) : QLineEdit(parent) {}

void OneLineEdit::focusInEvent(QFocusEvent* event) {
  SetSelectionDrawn(true);
  // A kept selection also stops QLineEdit from selecting the whole text when
  // the focus comes by the Tab key.
  QLineEdit::focusInEvent(event);
}

void OneLineEdit::focusOutEvent(QFocusEvent* event) {
  const int start = selectionStart();
  const int length = selectionLength();
  const bool caret_at_start = length > 0 && cursorPosition() == start;
  QLineEdit::focusOutEvent(event);
  // The selection stays painted in the window's active colours whichever
  // control has the focus, so it is hidden by drawing it as plain text.
  SetSelectionDrawn(false);
  if (length > 0 && !hasSelectedText()) {
    // Put back with the caret at the same end, so that Shift+arrows go on
    // from where they were.
    if (caret_at_start) {
      setSelection(start + length, -length);
    } else {
      setSelection(start, length);
    }
  }
}

void OneLineEdit::SetSelectionDrawn(bool drawn) {
  if (drawn == selection_drawn_) {
    return;
  }
  selection_drawn_ = drawn;
  QPalette colours = palette();
  if (drawn) {
    colours.setColor(QPalette::Active, QPalette::Highlight, highlight_);
    colours.setColor(QPalette::Active, QPalette::HighlightedText, highlighted_text_);
  } else {
    highlight_ = colours.color(QPalette::Active, QPalette::Highlight);
    highlighted_text_ = colours.color(QPalette::Active, QPalette::HighlightedText);
    colours.setColor(QPalette::Active, QPalette::Highlight,
                     colours.color(QPalette::Active, QPalette::Base));
    colours.setColor(QPalette::Active, QPalette::HighlightedText,
                     colours.color(QPalette::Active, QPalette::Text));
  }
  setPalette(colours);
}

}  // namespace qvod
