/*
 * Gives the application a silver look by wrapping Fusion in a proxy style that redraws a few
 * primitives and the group box; anything not overridden falls through to Fusion.
 * SwitchOnSilverLook installs the style together with its standardPalette. Group boxes are painted
 * by drawComplexControl from the rectangles of the style's own subControlRect, so the two must
 * agree: the frame starts half a text height down, the title sits over the frame's top line at an
 * indent, and the contents lie below. A default frame width of 1 matches the one-pixel frames
 * drawn here.
 */
#include "app/qt/silver_style.h"

#include <QApplication>
#include <QFrame>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QStyleFactory>
#include <QStyleOption>

namespace qvod {
namespace {

const QColor kEditShadow(165, 164, 181);
const QColor kButtonTop(255, 255, 255);
const QColor kButtonBottom(214, 213, 226);
const QColor kButtonBorder(150, 148, 170);
const QColor kHoverGlow(248, 179, 48);
const QColor kGroupTitle(0, 70, 213);
constexpr int kGroupTitleIndent = 8;
constexpr int kGroupTitlePadding = 2;

// Draws a one-pixel rectangle just inside rect.
void DrawLineFrame(QPainter* painter, const QRect& rect, const QColor& color) {
  painter->save();
  painter->setPen(color);
  painter->setBrush(Qt::NoBrush);
  // With a one-pixel pen, drawRect covers one more pixel on the right and bottom, so the rectangle
  // is shrunk by one to keep the line inside rect.
  painter->drawRect(rect.adjusted(0, 0, -1, -1));
  painter->restore();
}

void DrawButtonPanel(QPainter* painter, const QStyleOption* option) {
  // State_On makes checked toggle buttons look pressed, with the gradient turned upside down.
  const bool pressed = (option->state & (QStyle::State_Sunken | QStyle::State_On)) != 0;
  const bool hovered = (option->state & QStyle::State_MouseOver) != 0;
  const bool enabled = (option->state & QStyle::State_Enabled) != 0;
  // The half-pixel inset puts the antialiased one-pixel outline on pixel centres.
  const QRectF r = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);

  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  QLinearGradient fill(r.topLeft(), r.bottomLeft());
  fill.setColorAt(0, pressed ? kButtonBottom : kButtonTop);
  fill.setColorAt(1, pressed ? kButtonTop : kButtonBottom);
  QPainterPath path;
  path.addRoundedRect(r, 3, 3);
  painter->fillPath(path, fill);
  painter->setPen(enabled ? kButtonBorder : kSilverFrame);
  painter->drawPath(path);
  // The glow is drawn one pixel inside the border, and only on an enabled button that is not
  // pressed.
  if (hovered && enabled && !pressed) {
    painter->setPen(QPen(kHoverGlow, 1));
    painter->drawRoundedRect(r.adjusted(1, 1, -1, -1), 2, 2);
  }
  painter->restore();
}

}  // namespace

// The proxy style is built on Fusion, and Fusion paints whatever is not overridden.
SilverStyle::SilverStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

QPalette SilverStyle::standardPalette() const {
  QPalette palette = QProxyStyle::standardPalette();
  // Active and Inactive get the same colours, so the look does not change when a window loses the
  // focus. Disabled gets only the backgrounds and keeps Fusion's other disabled colours.
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    palette.setColor(group, QPalette::Window, kButtonFace);
    palette.setColor(group, QPalette::Button, kButtonFace);
    palette.setColor(group, QPalette::WindowText, Qt::black);
    palette.setColor(group, QPalette::ButtonText, Qt::black);
    palette.setColor(group, QPalette::Base, Qt::white);
    palette.setColor(group, QPalette::Text, Qt::black);
    palette.setColor(group, QPalette::Highlight, QColor(49, 106, 197));
    palette.setColor(group, QPalette::HighlightedText, Qt::white);
  }
  palette.setColor(QPalette::Disabled, QPalette::Window, kButtonFace);
  palette.setColor(QPalette::Disabled, QPalette::Button, kButtonFace);
  return palette;
}

void SilverStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                QPainter* painter, const QWidget* widget) const {
  switch (element) {
    case PE_PanelLineEdit: {
      // The sunken border of the one-line boxes: the frame colour outside, a
      // shadow line along the top and left inside.
      painter->fillRect(option->rect.adjusted(1, 1, -1, -1), option->palette.base());
      DrawLineFrame(painter, option->rect, kSilverFrame);
      painter->save();
      painter->setPen(kEditShadow);
      // The rectangle is shrunk once more so that the shadow lines lie just inside the frame line.
      const QRect inner = option->rect.adjusted(1, 1, -2, -2);
      painter->drawLine(inner.topLeft(), inner.topRight());
      painter->drawLine(inner.topLeft(), inner.bottomLeft());
      painter->restore();
      return;
    }
    case PE_FrameLineEdit:
    case PE_Frame:
      DrawLineFrame(painter, option->rect, kSilverFrame);
      return;
    case PE_FrameGroupBox: {
      painter->save();
      painter->setRenderHint(QPainter::Antialiasing, true);
      painter->setPen(kSilverFrame);
      painter->setBrush(Qt::NoBrush);
      painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
      painter->restore();
      return;
    }
    case PE_PanelButtonCommand:
      DrawButtonPanel(painter, option);
      return;
    default:
      QProxyStyle::drawPrimitive(element, option, painter, widget);
  }
}

void SilverStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                              const QWidget* widget) const {
  // Only real frame shapes are redrawn; NoFrame, HLine and VLine keep Fusion's drawing.
  if (element == CE_ShapedFrame) {
    if (const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
        frame != nullptr && frame->frameShape != QFrame::NoFrame &&
        frame->frameShape != QFrame::HLine && frame->frameShape != QFrame::VLine) {
      DrawLineFrame(painter, option->rect, kSilverFrame);
      return;
    }
  }
  QProxyStyle::drawControl(element, option, painter, widget);
}

void SilverStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                     QPainter* painter, const QWidget* widget) const {
  const auto* group = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
  // Other complex controls, and options that are not group box options, are drawn by Fusion.
  if (control != CC_GroupBox || group == nullptr) {
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    return;
  }
  // The frame runs through the middle of the title, broken where the title stands.
  const QRect frame = subControlRect(control, option, SC_GroupBoxFrame, widget);
  const QRect label = subControlRect(control, option, SC_GroupBoxLabel, widget);
  painter->save();
  // Clipping out the label rectangle breaks the frame line where the title stands. Without a title
  // nothing is clipped.
  if (!group->text.isEmpty()) {
    QRegion clip(option->rect);
    clip -= QRegion(label);
    painter->setClipRegion(clip);
  }
  // The option is copied so that the frame primitive gets the frame rectangle, not the whole box.
  QStyleOption frame_option(*option);
  frame_option.rect = frame;
  drawPrimitive(PE_FrameGroupBox, &frame_option, painter, widget);
  painter->restore();
  if (!group->text.isEmpty()) {
    painter->save();
    // A disabled title is drawn in a darker shade of the frame colour.
    painter->setPen((option->state & State_Enabled) != 0 ? kGroupTitle : kSilverFrame.darker());
    painter->drawText(label, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextHideMnemonic,
                      group->text);
    painter->restore();
  }
}

QRect SilverStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                  SubControl sub_control, const QWidget* widget) const {
  const auto* group = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
  if (control != CC_GroupBox || group == nullptr) {
    return QProxyStyle::subControlRect(control, option, sub_control, widget);
  }
  const int text_height = option->fontMetrics.height();
  // The frame's top moves down by half a text height, so its top line runs through the middle of
  // the title. Example: with a text height of 16, the frame starts 8 pixels down and the 16-pixel
  // title is centred on it.
  const QRect frame = option->rect.adjusted(0, text_height / 2, 0, 0);
  switch (sub_control) {
    case SC_GroupBoxFrame:
      return frame;
    case SC_GroupBoxLabel: {
      if (group->text.isEmpty()) {
        return {};
      }
      // The advance plus the padding on both sides leaves a 2-pixel gap in the frame on either
      // side of the title.
      const int width = option->fontMetrics.horizontalAdvance(group->text) + 2 * kGroupTitlePadding;
      return QRect(option->rect.left() + kGroupTitleIndent, option->rect.top(), width, text_height);
    }
    case SC_GroupBoxContents:
      // The contents start another half text height plus one pixel below the frame top. Example:
      // with a text height of 16, they start 17 pixels below the top of the box.
      return frame.adjusted(1, text_height / 2 + 1, -1, -1);
    default:
      return QProxyStyle::subControlRect(control, option, sub_control, widget);
  }
}

int SilverStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                             const QWidget* widget) const {
  if (metric == PM_DefaultFrameWidth) {
    return 1;
  }
  return QProxyStyle::pixelMetric(metric, option, widget);
}

void SwitchOnSilverLook() {
  // The style is created on the heap because the application keeps it.
  auto* style = new SilverStyle;  // the application takes ownership
  QApplication::setStyle(style);
  // The style's palette is applied to the whole application, so every window gets the silver
  // colours.
  QApplication::setPalette(style->standardPalette());
}

}  // namespace qvod
