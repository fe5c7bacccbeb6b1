#include "app/qt/main_window.h"

#include <QCloseEvent>
#include <QFont>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <limits>
#include <map>

#include "app/control_table.h"
#include "app/qt/hyperlink_box.h"
#include "app/qt/one_line_edit.h"
#include "app/qt/qt_controls.h"

namespace qvod {
namespace {

QString FromUtf8(std::u8string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A CJK face first, so that the captions render wherever such a font exists.
QFont ChineseFont(int pixel_size) {
  QFont font;
  font.setFamilies({QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                    QStringLiteral("Droid Sans Fallback"), QStringLiteral("AR PL UMing CN")});
  font.setPixelSize(pixel_size);
  font.setWeight(QFont::Normal);
  return font;
}

// Edit boxes: their own text and background colours, and a selection drawn
// as plain text while the window is inactive.
void SetEditColours(QWidget* edit, const ControlSpec& spec) {
  QPalette palette = edit->palette();
  const QColor text = spec.text_color ? ToQColor(*spec.text_color) : QColor(Qt::black);
  const QColor base = spec.background ? ToQColor(*spec.background) : QColor(Qt::white);
  palette.setColor(QPalette::All, QPalette::Base, base);
  palette.setColor(QPalette::All, QPalette::Text, text);
  palette.setColor(QPalette::Inactive, QPalette::Highlight, base);
  palette.setColor(QPalette::Inactive, QPalette::HighlightedText, text);
  edit->setPalette(palette);
}

void SetLabelColours(QWidget* label, const ControlSpec& spec) {
  QPalette palette = label->palette();
  if (spec.text_color) {
    palette.setColor(QPalette::WindowText, ToQColor(*spec.text_color));
  }
  if (spec.background) {
    palette.setColor(QPalette::Window, ToQColor(*spec.background));
    label->setAutoFillBackground(true);
  }
  label->setPalette(palette);
}

QWidget* MakeControl(const ControlSpec& spec, QWidget* parent, QObject* context) {
  const QString text = FromUtf8(spec.text);
  switch (spec.kind) {
    case ControlKind::kGroupBox:
      return new QGroupBox(text, parent);
    case ControlKind::kOneLineEdit: {
      auto* edit = new OneLineEdit(parent);
      edit->setMaxLength(std::numeric_limits<int>::max());
      edit->setText(text);
      edit->setCursorPosition(0);
      SetEditColours(edit, spec);
      return edit;
    }
    case ControlKind::kMultiLineEdit: {
      auto* edit = new QPlainTextEdit(parent);
      edit->setFrameStyle(QFrame::Box | QFrame::Plain);
      edit->setLineWidth(1);
      edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
      edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
      edit->setPlainText(text);
      SetEditColours(edit, spec);
      return edit;
    }
    case ControlKind::kButton: {
      auto* button = new QPushButton(text, parent);
      if (spec.on_click != nullptr) {
        QObject::connect(button, &QPushButton::clicked, context,
                         [proc = spec.on_click] { proc(); });
      }
      return button;
    }
    case ControlKind::kLabel: {
      auto* label = new QLabel(text, parent);
      label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
      label->setFrameShape(QFrame::NoFrame);
      SetLabelColours(label, spec);
      return label;
    }
    case ControlKind::kHyperlinkBox: {
      auto* link = new HyperlinkBox(parent);
      link->SetCaption(text);
      if (spec.text_color) {
        link->SetNormalColor(ToQColor(*spec.text_color));
      }
      return link;
    }
  }
  return nullptr;
}

}  // namespace

MainWindow::MainWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("MainWindow"));
  setFixedSize(kClientSize);
  setFont(ChineseFont(kMainWindowSpec.font_px));

  std::map<std::u8string_view, QWidget*> by_name;
  for (const ControlSpec& spec : MainWindowControls()) {
    QWidget* parent_widget = spec.parent.empty() ? this : by_name.at(spec.parent);
    QWidget* widget = MakeControl(spec, parent_widget, this);
    widget->setObjectName(FromUtf8(spec.name));
    widget->setGeometry(spec.rect.x, spec.rect.y, spec.rect.width, spec.rect.height);
    if (spec.font_px != 0) {
      widget->setFont(ChineseFont(spec.font_px));
    }
    by_name[spec.name] = widget;
  }

  address_box_ = qobject_cast<QLineEdit*>(by_name.at(ControlName(Control::kAddressBox)));
  result_box_ = qobject_cast<QPlainTextEdit*>(by_name.at(ControlName(Control::kResultBox)));
  find_box_ = qobject_cast<QLineEdit*>(by_name.at(ControlName(Control::kFindBox)));
  replace_box_ = qobject_cast<QLineEdit*>(by_name.at(ControlName(Control::kReplaceBox)));
  banner_label_ = qobject_cast<QLabel*>(by_name.at(ControlName(Control::kBannerLabel)));
  version_link_ = qobject_cast<HyperlinkBox*>(by_name.at(ControlName(Control::kVersionLink)));

  CentreOnScreen();
}

void MainWindow::CentreOnScreen() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) {
    return;
  }
  // The position of a top-level window is that of its frame, so the outer size
  // is what is centred.
  QRect outer(QPoint(), kOuterSize);
  outer.moveCenter(screen->availableGeometry().center());
  move(outer.topLeft());
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (!destroying_ran_) {
    destroying_ran_ = true;
    if (on_destroying_) {
      on_destroying_();
    }
  }
  event->accept();
}

}  // namespace qvod
