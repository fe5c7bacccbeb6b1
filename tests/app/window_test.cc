// The real window offscreen: its controls, the control operations from worker
// threads, the version link, the silver look and the desktop services.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QEventLoop>
#include <QFontInfo>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <QWindow>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "app/control_table.h"
#include "app/qt/hyperlink_box.h"
#include "app/qt/main_window.h"
#include "app/qt/qt_controls.h"
#include "app/qt/qt_services.h"
#include "app/qt/silver_style.h"
#include "app/startup.h"
#include "core/controls.h"
#include "core/services.h"
#include "core/shared_state.h"
#include "support/test_support.h"

namespace qvod {
namespace {

// Both overloads turn UTF-8 source text into a QString. The pointer form reads up to the
// terminating zero, and the view form passes its length explicitly, so the object names and
// Chinese captions below compare as Qt stores them.
QString U(const char8_t* utf8) { return QString::fromUtf8(utf8); }
QString U(std::u8string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// Runs body on a worker thread while this (the window's) thread keeps
// dispatching events, as the window's thread does while workers run.
void RunOnWorker(const std::function<void()>& body) {
  // Atomic because the worker writes it while this thread polls it.
  std::atomic<bool> done = false;
  std::thread worker([&] {
    body();
    done = true;
  });
  // qWaitFor keeps handling events while it polls, so anything the worker hands to the window's
  // thread still runs here. The worker may block until that work is done, so polling without event
  // handling could never see done become true; the limit is 30000 ms.
  const bool ended = QTest::qWaitFor([&] { return done.load(); }, 30000);
  // Joined before the assertion, so the std::thread is never destroyed while still joinable, which
  // would call std::terminate.
  worker.join();
  ASSERT_TRUE(ended) << "the worker did not end";
}

// Reads the text each widget kind shows: the title for a group box, the caption for a hyperlink
// box, and the text or plain text for the others. Any other kind yields a marker that no table
// text matches, so the comparison fails and names it.
QString WidgetText(const QWidget* widget) {
  if (const auto* w = qobject_cast<const QGroupBox*>(widget)) {
    return w->title();
  }
  if (const auto* w = qobject_cast<const QLineEdit*>(widget)) {
    return w->text();
  }
  if (const auto* w = qobject_cast<const QPlainTextEdit*>(widget)) {
    return w->toPlainText();
  }
  if (const auto* w = qobject_cast<const QPushButton*>(widget)) {
    return w->text();
  }
  if (const auto* w = qobject_cast<const QLabel*>(widget)) {
    return w->text();
  }
  if (const auto* w = qobject_cast<const HyperlinkBox*>(widget)) {
    return w->Caption();
  }
  return QStringLiteral("<unknown kind>");
}

class WindowTest : public ::testing::Test {
 protected:
  // Order matters: shared state comes first, then the window, then the controls that wrap it and
  // the headless services, each registered where worker-side code finds them.
  void SetUp() override {
    InitSharedState();
    window_ = std::make_unique<MainWindow>();
    controls_ = std::make_shared<QtControls>(window_.get());
    SetControls(controls_);
    services_ = std::make_shared<HeadlessServices>();
    SetServices(services_);
  }
  void TearDown() override {
    // Unregisters both before the shared state is released; window_ itself is destroyed afterwards
    // by the fixture's members.
    SetControls(nullptr);
    SetServices(nullptr);
    ReleaseSharedState();
  }

  template <typename T>
  T* Find(const char8_t* name) {
    // findChild searches all descendants by object name and returns null when no widget has it.
    return window_->findChild<T*>(U(name));
  }

  // A unique_ptr so a test can destroy the window and make a new one while controls_ still exists.
  std::unique_ptr<MainWindow> window_;
  std::shared_ptr<QtControls> controls_;
  // Kept as the headless type so tests can read back the addresses it was asked to open.
  std::shared_ptr<HeadlessServices> services_;
};

// The Qt class that each kind of control of the table becomes.
const char* QtClassOf(ControlKind kind) {
  // These are the names metaObject()->className() reports; the namespaced entries are this
  // program's own widget classes.
  switch (kind) {
    case ControlKind::kGroupBox:
      return "QGroupBox";
    case ControlKind::kOneLineEdit:
      return "qvod::OneLineEdit";
    case ControlKind::kMultiLineEdit:
      return "QPlainTextEdit";
    case ControlKind::kButton:
      return "QPushButton";
    case ControlKind::kLabel:
      return "QLabel";
    case ControlKind::kHyperlinkBox:
      return "qvod::HyperlinkBox";
  }
  return "";
}

// Builds a QColor from the table's separate red, green and blue parts.
QColor QtColour(Rgb color) { return QColor(color.red, color.green, color.blue); }

// Walks the control table and checks that each entry became a widget with matching class, parent,
// geometry, text, font size and colours.
TEST_F(WindowTest, EveryControlHasItsNameKindParentPlaceAndText) {
  for (const ControlEntry& entry : MainWindowControls()) {
    const QString name = U(entry.name);
    SCOPED_TRACE(name.toStdString());
    const QWidget* widget = window_->findChild<QWidget*>(name);
    ASSERT_NE(widget, nullptr);
    EXPECT_STREQ(widget->metaObject()->className(), QtClassOf(entry.kind));
    // An entry with an empty parent sits directly on the window; otherwise its parent is the
    // widget named in the entry.
    const QObject* parent =
        entry.parent.empty() ? window_.get() : window_->findChild<QWidget*>(U(entry.parent));
    EXPECT_EQ(widget->parent(), parent);
    EXPECT_EQ(widget->geometry(),
              QRect(entry.rect.x, entry.rect.y, entry.rect.width, entry.rect.height));
    EXPECT_EQ(WidgetText(widget), U(entry.text));
    // A font_px of 0 means the control takes the window's own size from kMainWindow.
    EXPECT_EQ(widget->font().pixelSize(), entry.font_px != 0 ? entry.font_px : kMainWindow.font_px);

    const QPalette& palette = widget->palette();
    switch (entry.kind) {
      case ControlKind::kOneLineEdit:
      case ControlKind::kMultiLineEdit:
        // Edit boxes must carry both colours in the table, and both are checked in the Active
        // group.
        ASSERT_TRUE(entry.text_color && entry.background);
        EXPECT_EQ(palette.color(QPalette::Active, QPalette::Text), QtColour(*entry.text_color));
        EXPECT_EQ(palette.color(QPalette::Active, QPalette::Base), QtColour(*entry.background));
        break;
      case ControlKind::kLabel:
        if (entry.text_color) {
          EXPECT_EQ(palette.color(QPalette::WindowText), QtColour(*entry.text_color));
        }
        break;
      case ControlKind::kHyperlinkBox:
        ASSERT_TRUE(entry.text_color);
        // Before any hover, the link's current colour is its normal colour.
        EXPECT_EQ(qobject_cast<const HyperlinkBox*>(widget)->NormalColor(),
                  QtColour(*entry.text_color));
        EXPECT_EQ(qobject_cast<const HyperlinkBox*>(widget)->CurrentColor(),
                  QtColour(*entry.text_color));
        break;
      default:
        break;
    }
    // Without a background of its own the window's button face shows through.
    if (entry.kind != ControlKind::kOneLineEdit && entry.kind != ControlKind::kMultiLineEdit) {
      // Edit boxes are left out because they paint their own Base colour; for the rest, filling is
      // on exactly when the entry has a background.
      EXPECT_EQ(widget->autoFillBackground(), entry.background.has_value());
    }
  }
  // No control beyond the table.
  qsizetype named = 0;
  // Unnamed widgets and Qt's internal children, whose names start with "qt_", are not counted, so
  // the count must equal the table's length.
  for (const QWidget* widget : window_->findChildren<QWidget*>()) {
    named += widget->objectName().isEmpty() || widget->objectName().startsWith("qt_") ? 0 : 1;
  }
  EXPECT_EQ(named, static_cast<qsizetype>(MainWindowControls().size()));
}

TEST_F(WindowTest, WindowIsFixedCentredAndCannotBeMaximised) {
  // Equal minimum and maximum sizes fix the client area at 489 by 400.
  EXPECT_EQ(window_->minimumSize(), QSize(489, 400));
  EXPECT_EQ(window_->maximumSize(), QSize(489, 400));
  const Qt::WindowFlags flags = window_->windowFlags();
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
  // The outer window (frame and title bar included) is centred on the screen.
  const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
  // 495 by 426 is the outer size with frame and title bar. Halving it with integer division (495/2
  // = 247) can land one pixel off the centre, hence the tolerance of 1.
  EXPECT_NEAR(window_->x() + 495 / 2, centre.x(), 1);
  EXPECT_NEAR(window_->y() + 426 / 2, centre.y(), 1);
  EXPECT_EQ(window_->windowTitle(), QString());
}

TEST_F(WindowTest, EditBoxesUseACjkFaceAndHideTheSelectionWithoutFocus) {
  const struct {
    const char8_t* name;
    int pixel_size;
  } boxes[] = {{u8"编辑框1", 19}, {u8"编辑框2", 14}, {u8"编辑框3", 14}, {u8"编辑框4", 14}};
  for (const auto& box : boxes) {
    const QWidget* edit = Find<QWidget>(box.name);
    SCOPED_TRACE(U(box.name).toStdString());
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->font().pixelSize(), box.pixel_size);
    EXPECT_EQ(QFontInfo(edit->font()).family(), QStringLiteral("WenQuanYi Micro Hei"));
    const QPalette& palette = edit->palette();
    // An inactive Highlight equal to Base means a selection paints invisibly while the box lacks
    // focus.
    EXPECT_EQ(palette.color(QPalette::Inactive, QPalette::Highlight),
              palette.color(QPalette::Inactive, QPalette::Base));
    EXPECT_EQ(palette.color(QPalette::Active, QPalette::Text), QColor(Qt::black));
  }
  const auto* result_box = window_->ResultBox();
  // The result box always shows its vertical scroll bar and stays editable, so the user can type
  // into it.
  EXPECT_EQ(result_box->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_FALSE(result_box->isReadOnly());
  // The banner starts silver, while the ordinary label keeps black text.
  EXPECT_EQ(window_->BannerLabel()->palette().color(QPalette::WindowText), QColor(192, 192, 192));
  EXPECT_EQ(Find<QLabel>(u8"标签1")->palette().color(QPalette::WindowText), QColor(Qt::black));
}

TEST_F(WindowTest, ClearButtonEmptiesTheAddressBoxOnly) {
  // Runs on the window's own thread, so the call is made directly rather than handed over from a
  // worker.
  controls_->SetText(Control::kResultBox, "qvod://1|A|a|\r\n");
  QTest::mouseClick(Find<QPushButton>(u8"按钮2"), Qt::LeftButton);
  EXPECT_EQ(window_->AddressBox()->text(), QString());
  // The clear button must leave the result box's text unchanged.
  EXPECT_EQ(controls_->Text(Control::kResultBox), "qvod://1|A|a|\r\n");
}

TEST_F(WindowTest, TextsRoundTripByteForByteFromAWorker) {
  struct Case {
    const char* name;
    Control control;
    std::string text;
  };
  // Each case must come back byte for byte, including lone CR or LF, bytes that form no character
  // and a text ending in a lead byte.
  const Case cases[] = {
      {"link lines", Control::kResultBox, "qvod://1|A|a.rmvb|\r\nqvod://2|B|b.rmvb|\r\n"},
      {"lone CR and LF", Control::kResultBox, "a\rb\nc\r\n\n\r\r\n"},
      {"GBK and stray bytes", Control::kResultBox,
       "\xC7\xEB\xB3\xA2\xCA\xD4\r\n\x81\x20\xFF|\x80\r\n"},
      {"ends in a lead byte", Control::kResultBox, "abc\xC7"},
      {"empty result", Control::kResultBox, ""},
      {"address", Control::kAddressBox, "http://127.0.0.1:8080/\xC7\xEB.asp?id=4983"},
      {"find box stray byte", Control::kFindBox, "x\xFFy"},
      {"replace box", Control::kReplaceBox, "\xB8\xC4"},
      {"banner", Control::kBannerLabel, "\xD2\xF8\xC9\xAB a\xD2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string after_set;
    std::string after_appends;
    // Everything runs on a worker, so each set, append and read crosses to the window's thread.
    RunOnWorker([&] {
      controls_->SetText(c.control, c.text);
      after_set = controls_->Text(c.control);
      if (c.control == Control::kResultBox) {
        // Appended in pieces cut anywhere, even between CR and LF.
        controls_->SetText(c.control, "");
        // Pieces of 3 bytes. For "a\rb\nc\r\n\n\r\r\n" (11 bytes) they are "a\rb", "\nc\r",
        // "\n\n\r" and "\r\n", so the CR and LF after c arrive in different appends; substr clamps
        // the last piece to 2 bytes.
        for (std::size_t i = 0; i < c.text.size(); i += 3) {
          controls_->AppendResult(std::string_view(c.text).substr(i, 3));
        }
        after_appends = controls_->Text(c.control);
      }
    });
    EXPECT_EQ(after_set, c.text);
    if (c.control == Control::kResultBox) {
      EXPECT_EQ(after_appends, c.text);
    }
  }
}

TEST_F(WindowTest, AppendGoesToTheEndAndCannotBeUndone) {
  QPlainTextEdit* box = window_->ResultBox();
  window_->show();
  box->setFocus();
  QTest::keyClicks(box, "ab");
  QTest::keyClick(box, Qt::Key_Return);
  QTest::keyClicks(box, "cd");
  // A typed Return comes back from Text as CR LF.
  EXPECT_EQ(controls_->Text(Control::kResultBox), "ab\r\ncd");

  // The caret is moved to the start to show that the append still goes to the end.
  box->moveCursor(QTextCursor::Start);
  controls_->AppendResult("qvod://1|A|a|\r\n");
  // Ctrl+Z must not take the appended text back out.
  QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(controls_->Text(Control::kResultBox), "ab\r\ncdqvod://1|A|a|\r\n");
  // The caret stands after the appended text, so typing goes on from there.
  QTest::keyClicks(box, "e");
  EXPECT_EQ(controls_->Text(Control::kResultBox), "ab\r\ncdqvod://1|A|a|\r\ne");
}

TEST_F(WindowTest, AppendScrollsTheResultBoxDown) {
  window_->show();
  RunOnWorker([&] {
    for (int i = 0; i < 200; ++i) {
      controls_->AppendResult("qvod://" + std::to_string(i) + "|A|a|\r\n");
    }
  });
  // Lets pending layout and scrolling take effect before the scroll bar is read; a value equal to
  // the maximum means the box is scrolled to the bottom.
  QApplication::processEvents();
  const QScrollBar* bar = window_->ResultBox()->verticalScrollBar();
  EXPECT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(WindowTest, StreamedAppendsArePaintedTogetherUpToTheLastLine) {
  constexpr int kLines = 400;
  QPlainTextEdit* box = window_->ResultBox();
  window_->show();
  QApplication::processEvents();
  // Counts the box's paints and remembers how many lines the last one showed.
  struct PaintWatch : QObject {
    // The filter sits on the viewport, the widget that actually receives the paint events of a
    // QPlainTextEdit.
    QPlainTextEdit* box = nullptr;
    int paints = 0;
    int painted_blocks = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() == QEvent::Paint) {
        ++paints;
        // Records the document's block count at each paint. 400 lines, each ending in CR LF, leave
        // an empty block after them, so a full paint shows 401.
        painted_blocks = box->document()->blockCount();
      }
      return QObject::eventFilter(watched, event);
    }
  } watch;
  watch.box = box;
  // Installed only after the first processEvents, so paints from showing the window are not
  // counted.
  box->viewport()->installEventFilter(&watch);

  // The window's thread runs its event loop while the lines stream in.
  QEventLoop loop;
  std::thread worker([&] {
    for (int i = 0; i < kLines; ++i) {
      controls_->AppendResult("qvod://" + std::to_string(i) + "|A|a.rmvb|\r\n");
    }
    // Queued so the loop quits on its own thread, and only after the worker has finished
    // appending.
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  // Runs the window's events while the worker streams lines in.
  loop.exec();
  worker.join();
  // Painting after every line would cost more than the lines themselves.
  EXPECT_LT(watch.paints, kLines / 4);
  // The last lines may be painted while a hold is on, and the hold ends with
  // its timer: both must come.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return watch.painted_blocks == kLines + 1 && box->updatesEnabled(); }, 60000))
      << "the last lines were never painted, or painting stayed held back";
  // Stops counting before watch goes out of scope.
  box->viewport()->removeEventFilter(&watch);
}

TEST_F(WindowTest, BannerIsTypedIntoTheLabelThenBothTurnBlack) {
  // The version link starts silver, like the banner.
  EXPECT_EQ(window_->VersionLink()->NormalColor(), QColor(192, 192, 192));
  const std::string banner = "\xD2\xF8\xC9\xAB a";  // 银色 a
  // RevealBannerText is called from a worker, as it is during startup.
  RunOnWorker([&] { RevealBannerText(banner); });
  // The label must end showing the whole banner, converted with the same conversion the controls
  // use.
  EXPECT_EQ(window_->BannerLabel()->text(), QStringFromGbk(banner));
  EXPECT_EQ(window_->BannerLabel()->palette().color(QPalette::WindowText), QColor(Qt::black));
  EXPECT_EQ(window_->VersionLink()->NormalColor(), QColor(Qt::black));
}

TEST_F(WindowTest, CaptionAndLinkAddressAreSetFromAnyThread) {
  RunOnWorker([&] {
    // The caption is given as bytes and must reach the title bar converted by QStringFromGbk.
    controls_->SetWindowCaption("qvodgrab \xB0\xE6");
    controls_->SetLinkAddress("http://127.0.0.1/about");
  });
  EXPECT_EQ(window_->windowTitle(), QStringFromGbk("qvodgrab \xB0\xE6"));
  EXPECT_EQ(window_->VersionLink()->Address(), QStringLiteral("http://127.0.0.1/about"));
}

// Returns the shape of the mouse pointer with the mouse on widget: the
// application's override cursor when there is one, else the cursor that Qt
// gives the window's surface for the widget under the mouse.
Qt::CursorShape PointerOver(QWidget* widget) {
  // The move, followed by processEvents, lets Qt update the cursor for the widget under the mouse
  // before it is read.
  QTest::mouseMove(widget);
  QApplication::processEvents();
  // An override cursor takes precedence over every widget's own cursor, so it is what the user
  // sees.
  if (const QCursor* cursor = QApplication::overrideCursor()) {
    return cursor->shape();
  }
  return widget->window()->windowHandle()->cursor().shape();
}

TEST_F(WindowTest, BusyCursorFollowsSetBusyFromAWorkerAndSparesTheControlsOwn) {
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  const struct {
    const char* what;
    QWidget* widget;
    Qt::CursorShape own;  // Qt::ArrowCursor: none of its own
  } places[] = {
      {"version link", window_->VersionLink(), Qt::PointingHandCursor},
      {"address box", window_->AddressBox(), Qt::IBeamCursor},
      {"result box", window_->ResultBox()->viewport(), Qt::IBeamCursor},
      {"find box", window_->FindBox(), Qt::IBeamCursor},
      {"replace box", window_->ReplaceBox(), Qt::IBeamCursor},
      {"channel button", Find<QPushButton>(u8"查询1"), Qt::ArrowCursor},
      {"banner", window_->BannerLabel(), Qt::ArrowCursor},
      {"group box", Find<QGroupBox>(u8"分组框2"), Qt::ArrowCursor},
  };
  // A widget with its own cursor keeps it while busy. For example, the address box stays an
  // I-beam, while the banner shows the busy cursor.
  const auto expect_pointers = [&](bool busy) {
    for (const auto& place : places) {
      SCOPED_TRACE(place.what);
      const Qt::CursorShape expected =
          busy && place.own == Qt::ArrowCursor ? Qt::BusyCursor : place.own;
      EXPECT_EQ(PointerOver(place.widget), expected);
    }
  };
  expect_pointers(false);

  // Set from a worker, so the change has to cross to the window's thread.
  RunOnWorker([&] { controls_->SetBusy(true); });
  EXPECT_EQ(window_->cursor().shape(), Qt::BusyCursor);
  expect_pointers(true);

  // Two SetBusy(true) calls in total, then one SetBusy(false): busy does not nest, and a single
  // false must remove the override cursor.
  RunOnWorker([&] {
    controls_->SetBusy(true);
    controls_->SetBusy(false);
  });
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  expect_pointers(false);
}

// Selects count characters from start, backwards when count is negative, in a
// one-line edit box or the result box.
void Select(QWidget* box, int start, int count) {
  // A negative length selects backwards, leaving the caret at the start. For example, start 5 with
  // count -3 selects "cde" with the caret at 2.
  if (auto* line = qobject_cast<QLineEdit*>(box)) {
    line->setSelection(start, count);
  } else if (auto* text = qobject_cast<QPlainTextEdit*>(box)) {
    // The anchor stays at start and the caret moves to start + count, so a negative count selects
    // backwards here too.
    QTextCursor cursor(text->document());
    cursor.setPosition(start);
    cursor.setPosition(start + count, QTextCursor::KeepAnchor);
    text->setTextCursor(cursor);
  }
}

// Returns the selected text and the caret's position.
std::pair<std::string, int> Selection(QWidget* box) {
  if (auto* line = qobject_cast<QLineEdit*>(box)) {
    return {line->selectedText().toStdString(), line->cursorPosition()};
  }
  // Any box that is not a QLineEdit is taken to be the result box.
  const QTextCursor cursor = qobject_cast<QPlainTextEdit*>(box)->textCursor();
  return {cursor.selectedText().toStdString(), cursor.position()};
}

// Returns true when some pixel of the box as painted now has colour.
bool Paints(QWidget* box, const QColor& colour) {
  // grab renders the widget as it would paint now, and the scan stops at the first pixel that
  // matches exactly.
  const QImage image = box->grab().toImage();
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixelColor(x, y) == colour) {
        return true;
      }
    }
  }
  return false;
}

TEST_F(WindowTest, EditBoxesHideTheirSelectionWithoutTheFocusAndShowItAgain) {
  window_->show();
  // The window must be active, since an inactive window uses the Inactive palette and would hide
  // the selection even with the focus.
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  QWidget* elsewhere = Find<QPushButton>(u8"按钮2");
  const char8_t* boxes[] = {u8"编辑框1", u8"编辑框2", u8"编辑框3", u8"编辑框4"};
  const struct {
    const char* what;
    Qt::FocusReason away;
    int count;  // of the selection from character 2; negative: caret at its start
  } cases[] = {
      {"Tab away", Qt::TabFocusReason, 3},
      {"click away", Qt::MouseFocusReason, 3},
      {"Tab away, caret at the start", Qt::TabFocusReason, -3},
  };
  for (const char8_t* name : boxes) {
    QWidget* box = Find<QWidget>(name);
    for (const auto& c : cases) {
      SCOPED_TRACE(U(name).toStdString() + ", " + c.what);
      ASSERT_NE(box, nullptr);
      box->setFocus(Qt::OtherFocusReason);
      if (auto* line = qobject_cast<QLineEdit*>(box)) {
        line->setText(QStringLiteral("abcdefgh"));
      } else {
        qobject_cast<QPlainTextEdit*>(box)->setPlainText(QStringLiteral("abcdefgh"));
      }
      // Both forms select "cde": from 2 forward by 3, or from 5 backwards by 3.
      Select(box, c.count > 0 ? 2 : 5, c.count);
      const auto selected = Selection(box);
      ASSERT_EQ(selected.first, "cde");
      const QColor highlight = box->palette().color(QPalette::Active, QPalette::Highlight);
      // If Highlight equalled Base, the pixel checks below could not tell a shown selection from a
      // hidden one.
      ASSERT_NE(highlight, box->palette().color(QPalette::Active, QPalette::Base));
      EXPECT_TRUE(Paints(box, highlight));

      // Moves the focus away both by Tab and by click, since the two reasons reach the box
      // differently.
      elsewhere->setFocus(c.away);
      ASSERT_TRUE(elsewhere->hasFocus());
      EXPECT_FALSE(Paints(box, highlight)) << "the selection shows without the focus";

      // The focus comes back by Backtab; the box must restore the earlier selection and caret
      // unchanged.
      box->setFocus(Qt::BacktabFocusReason);
      ASSERT_TRUE(box->hasFocus());
      EXPECT_EQ(Selection(box), selected);
      EXPECT_TRUE(Paints(box, highlight)) << "the selection did not show again";
    }
  }
}

TEST_F(WindowTest, OperationsDoNothingOnceTheWindowIsGone) {
  // Destroys the window while controls_ still refers to it.
  window_.reset();
  std::string text = "unset";
  RunOnWorker([&] {
    controls_->SetText(Control::kAddressBox, "x");
    text = controls_->Text(Control::kAddressBox);
  });
  // With the window gone, the set does nothing and the read yields an empty string.
  EXPECT_EQ(text, "");

  window_ = std::make_unique<MainWindow>();
  auto detached = std::make_shared<QtControls>(window_.get());
  // Detach cuts these controls off even though their window still exists.
  detached->Detach();
  RunOnWorker([&] {
    detached->SetText(Control::kAddressBox, "x");
    text = detached->Text(Control::kAddressBox);
  });
  EXPECT_EQ(text, "");
  // The window keeps its starting address because the detached set never reached it.
  EXPECT_EQ(window_->AddressBox()->text(), U(u8"http://www.example-movies.test/movie.asp?id=4983"));
}

TEST_F(WindowTest, VersionLinkHoversOpensAndTakesTheAfterClickColour) {
  HyperlinkBox* link = window_->VersionLink();
  controls_->SetLinkAddress("http://127.0.0.1/version");
  controls_->SetTextColor(Control::kVersionLink, kBlack);
  window_->show();

  // Enter and leave events are sent directly, so the hover colours are tested without moving a
  // real mouse.
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(link, &enter);
  // While hovered the link shows (51, 153, 255); after leaving it returns to the colour
  // SetTextColor gave it.
  EXPECT_EQ(link->CurrentColor(), QColor(51, 153, 255));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(link, &leave);
  EXPECT_EQ(link->CurrentColor(), QColor(Qt::black));
  EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);

  QTest::mouseClick(link, Qt::LeftButton);
  // The click goes through the registered services, which record the address instead of opening
  // it.
  EXPECT_EQ(services_->OpenedUrls(), std::vector<std::string>{"http://127.0.0.1/version"});
  // After a click the link takes silver as its colour.
  EXPECT_EQ(link->CurrentColor(), QColor(192, 192, 192));

  // With empty text the link shows its address instead.
  controls_->SetText(Control::kVersionLink, "");
  EXPECT_EQ(link->ShownText(), QStringLiteral("http://127.0.0.1/version"));
}

TEST_F(WindowTest, SilverLookDrawsFramesInItsColourOnButtonFace) {
  // Installs SilverStyle for the whole application, not just this window.
  SwitchOnSilverLook();
  ASSERT_NE(qobject_cast<SilverStyle*>(QApplication::style()), nullptr);
  window_->show();
  QApplication::processEvents();
  EXPECT_EQ(window_->palette().color(QPalette::Window), kButtonFace);
  const QImage address = window_->AddressBox()->grab().toImage();
  // Reads the pixel at the left edge of the middle row, where the frame is drawn.
  EXPECT_EQ(address.pixelColor(0, address.height() / 2), kSilverFrame);
  const QImage result = window_->ResultBox()->grab().toImage();
  EXPECT_EQ(result.pixelColor(0, result.height() / 2), kSilverFrame);
  const QImage group = Find<QGroupBox>(u8"分组框1")->grab().toImage();
  EXPECT_EQ(group.pixelColor(0, group.height() / 2), kSilverFrame);
  // The banner keeps its own silver text under the look.
  EXPECT_EQ(window_->BannerLabel()->palette().color(QPalette::WindowText), QColor(192, 192, 192));
}

// The services over Qt.
class QtServicesTest : public ::testing::Test {
 protected:
  // A real QtServices instance, used without the fixture that builds the window.
  QtServices services_;
};

TEST_F(QtServicesTest, ScriptedAnswersAreRecordedAndNoBoxIsShown) {
  // Answers are used in the order they were given: the first message gets kNo and the second kYes.
  services_.SetNextAnswer(MessageAnswer::kNo);
  services_.SetNextAnswer(MessageAnswer::kYes);
  MessageAnswer first = MessageAnswer::kOk;
  MessageAnswer second = MessageAnswer::kOk;
  // The first message comes from a worker and the second from this thread; both take scripted
  // answers without showing a box.
  RunOnWorker([&] { first = services_.ShowMessage("a", "b", MessageStyle::kYesNo); });
  second = services_.ShowMessage("c", "", MessageStyle::kOk);
  EXPECT_EQ(first, MessageAnswer::kNo);
  EXPECT_EQ(second, MessageAnswer::kYes);
  // Each answered message records its text, caption and style.
  const auto messages = services_.AnsweredMessages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].text, "a");
  EXPECT_EQ(messages[0].caption, "b");
  EXPECT_EQ(messages[0].style, MessageStyle::kYesNo);
  EXPECT_EQ(messages[1].text, "c");
}

TEST_F(QtServicesTest, MessageBoxesAreModalOwnerlessAndInChinese) {
  struct Case {
    MessageStyle style;
    std::string caption;
    QString expected_caption;
    QMessageBox::Icon icon;
    QMessageBox::StandardButton expected_default;
    QMessageBox::StandardButton press;
    const char8_t* default_text;
    MessageAnswer answer;
  };
  // An empty caption falls back to the default title, and a given caption is converted from the
  // same byte encoding as the text. The default button stays Yes even in the case where No is
  // pressed.
  const Case cases[] = {
      {MessageStyle::kYesNo, "", U(u8"信息："), QMessageBox::NoIcon, QMessageBox::Yes,
       QMessageBox::No, u8"是", MessageAnswer::kNo},
      {MessageStyle::kYesNo, "\xB1\xEA\xCC\xE2", U(u8"标题"), QMessageBox::NoIcon, QMessageBox::Yes,
       QMessageBox::Yes, u8"是", MessageAnswer::kYes},
      {MessageStyle::kInformationOk, "", U(u8"信息："), QMessageBox::Information, QMessageBox::Ok,
       QMessageBox::Ok, u8"确定", MessageAnswer::kOk},
      {MessageStyle::kOk, "", U(u8"信息："), QMessageBox::NoIcon, QMessageBox::Ok, QMessageBox::Ok,
       u8"确定", MessageAnswer::kOk},
  };
  for (const Case& c : cases) {
    bool seen = false;
    // A zero-delay timer fires once ShowMessage's modal box runs its own event loop; it inspects
    // the box and then presses a button to close it.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      seen = true;
      EXPECT_EQ(box->parent(), nullptr);
      EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
      EXPECT_EQ(box->windowTitle(), c.expected_caption);
      EXPECT_EQ(box->text(), U(u8"文本"));
      EXPECT_EQ(box->icon(), c.icon);
      ASSERT_NE(box->defaultButton(), nullptr);
      EXPECT_EQ(box->standardButton(box->defaultButton()), c.expected_default);
      EXPECT_TRUE(box->defaultButton()->text().contains(U(c.default_text)))
          << box->defaultButton()->text().toStdString();
      box->button(c.press)->click();
    });
    // Blocks until the timer's click closes the box; the text is given as bytes.
    EXPECT_EQ(services_.ShowMessage("\xCE\xC4\xB1\xBE", c.caption, c.style), c.answer);
    // Proves the timer ran while a modal box was up; if no box had been shown, the checks would
    // never have run.
    EXPECT_TRUE(seen);
  }
}

TEST_F(QtServicesTest, DesktopDirectoryIsTheXdgOneAndIsNeverCreated) {
  // TempHome provides a temporary home for this test.
  testing::TempHome home;
  // The desktop folder is removed first, so the call can be seen not to create it.
  std::filesystem::remove_all(home.desktop());
  EXPECT_EQ(services_.DesktopDirectory(), home.desktop());
  EXPECT_FALSE(std::filesystem::exists(home.desktop()));
}

TEST(DesktopExecCommand, ExpandsFieldCodesIntoSeparateArguments) {
  // The address contains a space, "&" and "%", so it must pass through as one argument, untouched.
  const QString url = QStringLiteral("http://127.0.0.1/a b?x=1&y=%41");
  const struct {
    const char* exec;
    QStringList command;
  } cases[] = {
      {"firefox %u", {"firefox", url}},
      {"\"/opt/my browser/run\" --new-window %U", {"/opt/my browser/run", "--new-window", url}},
      {"browser", {"browser", url}},
      {"browser %i --class=%c %u", {"browser", "--class=", url}},
      {"browser --url=%u 100%%", {"browser", "--url=" + url, "100%"}},
      {"sh -c \"echo \\\"\\$1\\\"\" sh %f", {"sh", "-c", "echo \"$1\"", "sh", url}},
      {"", {}},
  };
  for (const auto& c : cases) {
    // %u, %U and %f become the address as one argument; %i and %c are dropped, even inside an
    // argument; %% becomes %; quotes group an argument and backslashes escape; with no field code
    // the address is appended; an empty Exec gives no command.
    EXPECT_EQ(DesktopExecCommand(QString::fromUtf8(c.exec), url), c.command) << c.exec;
  }
}

// The version link's fallback: the offscreen platform cannot open addresses,
// so OpenUrl falls back to the text/html handler of the MIME database.
class BrowserFallbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every XDG directory points into the temporary home, so only this test's desktop file and
    // mimeapps.list can be found.
    root_ = std::filesystem::path(home_.home());
    std::filesystem::create_directories(root_ / "data/applications");
    std::filesystem::create_directories(root_ / "config");
    std::filesystem::create_directories(root_ / "none");
    for (const auto& [name, dir] : {std::pair{"XDG_CONFIG_HOME", "config"},
                                    {"XDG_DATA_HOME", "data"},
                                    {"XDG_CONFIG_DIRS", "none"},
                                    {"XDG_DATA_DIRS", "none"}}) {
      // qgetenv returns a null QByteArray for an unset variable, which TearDown uses to unset it
      // again instead of setting it empty.
      saved_.emplace_back(name, qgetenv(name));
      qputenv(name, QByteArray::fromStdString((root_ / dir).string()));
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value.isNull()) {
        qunsetenv(name);
      } else {
        qputenv(name, value);
      }
    }
  }

  testing::TempHome home_;
  std::filesystem::path root_;
  std::vector<std::pair<const char*, QByteArray>> saved_;
};

TEST_F(BrowserFallbackTest, StartsTheDefaultHtmlHandlerWithTheAddress) {
  const std::string out = (root_ / "opened.txt").string();
  const std::string script = (root_ / "browser.sh").string();
  // The script writes its first argument to a temporary file and renames it, so out exists only
  // once the address is fully written.
  ASSERT_TRUE(testing::WriteFile(script, "#!/bin/sh\nprintf '%s' \"$1\" > '" + out + ".tmp'\nmv '" +
                                             out + ".tmp' '" + out + "'\n"));
  // owner_all makes the script executable for the desktop entry.
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  ASSERT_TRUE(testing::WriteFile((root_ / "data/applications/qvodtest-browser.desktop").string(),
                                 "[Desktop Entry]\nType=Application\nName=Test browser\n"
                                 "Exec=" +
                                     script + " %u\n"));
  // Makes the test's desktop entry the default handler for text/html.
  ASSERT_TRUE(testing::WriteFile((root_ / "config/mimeapps.list").string(),
                                 "[Default Applications]\ntext/html=qvodtest-browser.desktop\n"));

  const std::string url = "http://127.0.0.1:9/version?a=1&b=2";
  EXPECT_TRUE(QtServices().OpenUrl(url));
  // The handler is started asynchronously, so the test waits up to 60 s for its file.
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(out); }, 60000));
  EXPECT_EQ(testing::ReadFile(out), url);
}

TEST_F(BrowserFallbackTest, FailsWhenThereIsNoHtmlHandler) {
  // With no desktop entry and no mimeapps.list under the XDG paths, there is no handler to start,
  // and OpenUrl reports failure.
  EXPECT_FALSE(QtServices().OpenUrl("http://127.0.0.1:9/version"));
}

}  // namespace
}  // namespace qvod
