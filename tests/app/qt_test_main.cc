// The main() of the Qt window's test programs: an application on the
// offscreen platform (unless the environment names another) with Qt's Chinese
// translation, then every test.
#include <gtest/gtest.h>

#include <QApplication>

#include "app/qt/qt_services.h"

int main(int argc, char** argv) {
  // Test discovery runs these programs outside CTest's environment too.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  qvod::InstallQtChineseTranslation(app);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
