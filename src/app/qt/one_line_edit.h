// A one-line edit box whose selection outlives the focus: while the box lacks
// the focus its selection is kept but not drawn, and when the focus comes back
// the same selection shows again. (QLineEdit itself drops the selection when
// the focus moves to another control.)
#pragma once

#include <QColor>
#include <QLineEdit>

namespace qvod {

class OneLineEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit OneLineEdit(QWidget* parent = nullptr);

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void SetSelectionDrawn(bool drawn);

  bool selection_drawn_ = true;
  // The highlight colours of the focused box, while the selection is hidden.
  QColor highlight_;
  QColor highlighted_text_;
};

}  // namespace qvod
