// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QApplication>

#include "lurvana/app/app.h"

int main(int argc, char** argv) {
#ifndef _WIN32
  // Off Windows the window tests draw off screen unless told otherwise; on
  // Windows (and under Wine) the real windows platform plugin draws them.
  qputenv("QT_QPA_PLATFORM",
          qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
#endif
  // On Windows, the font engine the program itself uses.
  lurvana::app::escolher_plataforma_qt();
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
