/*
 * A custom widget that draws one centred line of text and opens its address when left-clicked.
 * Each setter stores its value and calls update() to schedule a repaint. Entering and leaving set
 * the hovered flag, and a successful open sets the visited flag for good. CurrentColor picks the
 * pen colour from these two flags at each paint.
 */
#include "app/qt/hyperlink_box.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

#include "core/services.h"

namespace qvod {

HyperlinkBox::HyperlinkBox(QWidget* parent) : QWidget(parent) {
  setCursor(Qt::PointingHandCursor);
  // Makes Qt deliver hover events to this widget.
  setAttribute(Qt::WA_Hover, true);
}

void HyperlinkBox::SetCaption(const QString& caption) {
  caption_ = caption;
  update();
}

void HyperlinkBox::SetAddress(const QString& address) {
  address_ = address;
  update();
}

void HyperlinkBox::SetNormalColor(const QColor& color) {
  normal_ = color;
  update();
}

QColor HyperlinkBox::CurrentColor() const {
  // Hover takes precedence, so a visited link under the mouse is drawn in the hover colour.
  if (hovered_) {
    return hover_;
  }
  return visited_ ? visited_color_ : normal_;
}

// With both texts empty, nothing is drawn and sizeHint is empty.
QString HyperlinkBox::ShownText() const { return caption_.isEmpty() ? address_ : caption_; }

QSize HyperlinkBox::sizeHint() const { return fontMetrics().size(Qt::TextSingleLine, ShownText()); }

void HyperlinkBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(CurrentColor());
  painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, ShownText());
}

void HyperlinkBox::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void HyperlinkBox::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

// The address opens on the press, not the release; other buttons get QWidget's default handling.
void HyperlinkBox::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  // Without a shell to open it the link stays as it was: only a successful
  // open takes the after-click colour.
  if (GetServices()->OpenUrl(address_.toStdString())) {
    visited_ = true;
    update();
  }
}

}  // namespace qvod
