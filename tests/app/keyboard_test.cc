// The keyboard of the real window offscreen, as a user of a Windows form
// expects it: where the focus is at start and after the window is activated
// again, Tab through the controls, Esc, Enter and Space on the buttons, Enter
// in the result box and Ctrl+A in the edit boxes. (强制结束 ends the process;
// the end-to-end test presses it with the keyboard.)
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "app/control_table.h"
#include "app/qt/main_window.h"
#include "app/qt/qt_controls.h"
#include "app/qt/qt_services.h"
#include "core/controls.h"
#include "core/services.h"
#include "core/shared_state.h"

namespace qvod {
namespace {

QString U(std::u8string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// The controls that Tab goes through, in the table's order.
std::vector<QString> TabStops() {
  std::vector<QString> stops;
  for (const ControlEntry& entry : MainWindowControls()) {
    if (entry.kind == ControlKind::kOneLineEdit || entry.kind == ControlKind::kMultiLineEdit ||
        entry.kind == ControlKind::kButton) {
      stops.push_back(U(entry.name));
    }
  }
  return stops;
}

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitSharedState();
    window_ = std::make_unique<MainWindow>();
    controls_ = std::make_shared<QtControls>(window_.get());
    SetControls(controls_);
    services_ = std::make_shared<HeadlessServices>();
    SetServices(services_);
    window_->show();
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  }
  void TearDown() override {
    SetControls(nullptr);
    SetServices(nullptr);
    ReleaseSharedState();
  }

  QWidget* Find(const QString& name) const { return window_->findChild<QWidget*>(name); }

  // Returns the name of the control that has the focus.
  QString Focused() const {
    const QWidget* focus = QApplication::focusWidget();
    return focus != nullptr ? focus->objectName() : QStringLiteral("<none>");
  }

  // Presses key on the control that has the focus.
  static void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(QApplication::focusWidget(), key, modifiers);
  }

  std::unique_ptr<MainWindow> window_;
  std::shared_ptr<QtControls> controls_;
  std::shared_ptr<HeadlessServices> services_;
};

TEST_F(KeyboardTest, FocusStartsInTheAddressBoxWithItsTextSelected) {
  EXPECT_EQ(Focused(), U(u8"编辑框1"));
  EXPECT_EQ(window_->AddressBox()->selectedText(), window_->AddressBox()->text());
  EXPECT_FALSE(window_->AddressBox()->text().isEmpty());
}

TEST_F(KeyboardTest, TabAndShiftTabGoThroughTheControlsInTheTablesOrder) {
  const std::vector<QString> stops = TabStops();
  ASSERT_EQ(stops.size(), 12u);
  window_->ResultBox()->setPlainText(QStringLiteral("lines"));
  for (std::size_t i = 1; i <= stops.size(); ++i) {
    Press(Qt::Key_Tab);
    EXPECT_EQ(Focused(), stops[i % stops.size()]) << "Tab " << i;
  }
  for (std::size_t i = stops.size(); i > 0; --i) {
    Press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(Focused(), stops[i - 1]) << "Shift+Tab back to " << i - 1;
  }
  EXPECT_EQ(window_->ResultBox()->toPlainText(), QStringLiteral("lines")) << "Tab typed into it";
}

TEST_F(KeyboardTest, EscDoesNothingInAnyControl) {
  controls_->SetText(Control::kResultBox, "qvod://1|A|a.rmvb|\r\n");
  for (const QString& name : TabStops()) {
    SCOPED_TRACE(name.toStdString());
    Find(name)->setFocus(Qt::TabFocusReason);
    Press(Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_TRUE(window_->isVisible());
    EXPECT_EQ(Focused(), name);
  }
  for (const ControlEntry& entry : MainWindowControls()) {
    EXPECT_NE(Find(U(entry.name)), nullptr) << Find(U(entry.name));
  }
  EXPECT_EQ(controls_->Text(Control::kResultBox), "qvod://1|A|a.rmvb|\r\n");
  EXPECT_TRUE(services_->Messages().empty());
}

TEST_F(KeyboardTest, EnterAndSpacePressTheFocusedButton) {
  // With the address box empty the channels start nothing, and with the
  // result box empty the output actions write nothing; the two that show a
  // message are answered by the headless services.
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
    for (const ControlEntry& entry : MainWindowControls()) {
      if (entry.kind != ControlKind::kButton || entry.name == u8"按钮1") {
        continue;
      }
      SCOPED_TRACE(U(entry.name).toStdString() + " key " + std::to_string(key));
      controls_->SetText(Control::kAddressBox, "");
      auto* button = qobject_cast<QPushButton*>(Find(U(entry.name)));
      ASSERT_NE(button, nullptr);
      QSignalSpy clicks(button, &QPushButton::clicked);
      button->setFocus(Qt::TabFocusReason);
      Press(key);
      EXPECT_EQ(clicks.count(), 1);
    }
  }
  // 一键转种 asks first and then finds no lines; 批量改名 refuses an empty find text.
  EXPECT_EQ(services_->Messages().size(), 3u * 3u);
}

TEST_F(KeyboardTest, EnterInTheResultBoxMakesANewLine) {
  window_->ResultBox()->setFocus(Qt::TabFocusReason);
  QTest::keyClicks(window_->ResultBox(), "ab");
  Press(Qt::Key_Return);
  QTest::keyClicks(window_->ResultBox(), "cd");
  EXPECT_EQ(controls_->Text(Control::kResultBox), "ab\r\ncd");
  EXPECT_EQ(Focused(), U(u8"编辑框2"));
}

TEST_F(KeyboardTest, CtrlASelectsAllInEveryEditBox) {
  for (const char8_t* name : {u8"编辑框1", u8"编辑框2", u8"编辑框3", u8"编辑框4"}) {
    SCOPED_TRACE(U(name).toStdString());
    QWidget* box = Find(U(name));
    box->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(box, "some text");
    Press(Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(box, "z");
    if (auto* line = qobject_cast<QLineEdit*>(box)) {
      EXPECT_EQ(line->text(), QStringLiteral("z"));
    } else {
      EXPECT_EQ(qobject_cast<QPlainTextEdit*>(box)->toPlainText(), QStringLiteral("z"));
    }
  }
}

TEST_F(KeyboardTest, FocusComesBackAfterAMessageBoxAndAfterReactivation) {
  // 批量改名 with an empty find text shows a real message box.
  auto services = std::make_shared<QtServices>();
  SetServices(services);
  QWidget* rename = Find(U(u8"批量改名"));
  rename->setFocus(Qt::TabFocusReason);
  bool shown = false;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    shown = true;
    QTest::keyClick(box, Qt::Key_Return);
  });
  Press(Qt::Key_Return);
  EXPECT_TRUE(shown);
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  EXPECT_EQ(Focused(), U(u8"批量改名"));

  // Another window of the desktop takes the activation, then gives it back.
  Find(U(u8"编辑框4"))->setFocus(Qt::TabFocusReason);
  QWidget other;
  other.resize(100, 100);
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other)) << QApplication::activeWindow();
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  EXPECT_EQ(Focused(), U(u8"编辑框4"));
}

}  // namespace
}  // namespace qvod
