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
void SetEditColours(QWidget* edit, const ControlEntry& entry) {
  QPalette palette = edit->palette();
  const QColor text = entry.text_color ? ToQColor(*entry.text_color) : QColor(Qt::black);
  const QColor base = entry.background ? ToQColor(*entry.background) : QColor(Qt::white);
  palette.setColor(QPalette::All, QPalette::Base, base);
  palette.setColor(QPalette::All, QPalette::Text, text);
  palette.setColor(QPalette::Inactive, QPalette::Highlight, base);
  palette.setColor(QPalette::Inactive, QPalette::HighlightedText, text);
  edit->setPalette(palette);
}

void SetLabelColours(QWidget* label, const ControlEntry& entry) {
  QPalette palette = label->palette();
  if (entry.text_color) {
    palette.setColor(QPalette::WindowText, ToQColor(*entry.text_color));
  }
  if (entry.background) {
    palette.setColor(QPalette::Window, ToQColor(*entry.background));
    label->setAutoFillBackground(true);
  }
  label->setPalette(palette);
}

QWidget* MakeControl(const ControlEntry& entry, QWidget* parent, QObject* context) {
  const QString text = FromUtf8(entry.text);
  switch (entry.kind) {
    case ControlKind::kGroupBox:
      return new QGroupBox(text, parent);
    case ControlKind::kOneLineEdit: {
      auto* edit = new OneLineEdit(parent);
      edit->setMaxLength(std::numeric_limits<int>::max());
      edit->setText(text);
      edit->setCursorPosition(0);
      SetEditColours(edit, entry);
      return edit;
    }
    case ControlKind::kMultiLineEdit: {
      auto* edit = new QPlainTextEdit(parent);
      edit->setFrameStyle(QFrame::Box | QFrame::Plain);
      edit->setLineWidth(1);
      edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
      edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
      // Tab moves on to the next control rather than typing a tab.
      edit->setTabChangesFocus(true);
      edit->setPlainText(text);
      SetEditColours(edit, entry);
      return edit;
    }
    case ControlKind::kButton: {
      auto* button = new QPushButton(text, parent);
      // Enter presses the button that has the focus, as Space does.
      button->setAutoDefault(true);
      if (entry.on_click != nullptr) {
        QObject::connect(button, &QPushButton::clicked, context,
                         [proc = entry.on_click] { proc(); });
      }
      return button;
    }
    case ControlKind::kLabel: {
      auto* label = new QLabel(text, parent);
      label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
      label->setFrameShape(QFrame::NoFrame);
      SetLabelColours(label, entry);
      return label;
    }
    case ControlKind::kHyperlinkBox: {
      auto* link = new HyperlinkBox(parent);
      link->SetCaption(text);
      if (entry.text_color) {
        link->SetNormalColor(ToQColor(*entry.text_color));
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
  setFont(ChineseFont(kMainWindow.font_px));

  std::map<std::u8string_view, QWidget*> by_name;
  for (const ControlEntry& entry : MainWindowControls()) {
    QWidget* parent_widget = entry.parent.empty() ? this : by_name.at(entry.parent);
    QWidget* widget = MakeControl(entry, parent_widget, this);
    widget->setObjectName(FromUtf8(entry.name));
    widget->setGeometry(entry.rect.x, entry.rect.y, entry.rect.width, entry.rect.height);
    if (entry.font_px != 0) {
      widget->setFont(ChineseFont(entry.font_px));
    }
    by_name[entry.name] = widget;
  }

  address_box_ = qobject_cast<QLineEdit*>(by_name.at(ControlName(Control::kAddressBox)));
  result_box_ = qobject_cast<QPlainTextEdit*>(by_name.at(ControlName(Control::kResultBox)));
  find_box_ = qobject_cast<QLineEdit*>(by_name.at(ControlName(Control::kFindBox)));
  replace_box_ = qobject_cast<QLineEdit*>(by_name.at(ControlName(Control::kReplaceBox)));
  banner_label_ = qobject_cast<QLabel*>(by_name.at(ControlName(Control::kBannerLabel)));
  version_link_ = qobject_cast<HyperlinkBox*>(by_name.at(ControlName(Control::kVersionLink)));

  // The focus starts in the address box, its text selected so that a pasted
  // address replaces it. Qt gives it back to the control that last had it
  // whenever the window is activated again.
  address_box_->selectAll();
  address_box_->setFocus(Qt::OtherFocusReason);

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
