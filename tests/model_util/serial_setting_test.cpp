// The serial-settings text every reader of the main program and the driver
// takes from common/: four fields or nothing, what each field reads as, and
// when two texts set a line alike.
#include "common/SerialSetting.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using qmx::SerialSetting;

TEST(SerialSetting, FourFieldsEachReadOrNamed) {
  struct Case {
    const char* text;
    const char* taken;  // Text() after Take; the old one stays for fewer than four fields
    int fault;          // Read: -1 when it reads, else the Field
    int baud, data, parity, stop;
  } cases[] = {
      {"19200, 7, ODDPARITY", "115200, 8, None, 1", SerialSetting::kParity, 0, 0, 0, 0},
      {" 19200 ,8, evenparity , 1.5, 500", "19200, 8, evenparity, 1.5", -1, 19200, 8, 2, 1},
      {"9600,8,SPACEPARITY,2", "9600, 8, SPACEPARITY, 2", -1, 9600, 8, 4, 2},
      {", , , ", ", , , ", -1, 4800, 7, 1, 0},  // the reader's defaults
      {"-9600, 8, NOPARITY, 1", "-9600, 8, NOPARITY, 1", SerialSetting::kBaud, 0, 0, 0, 0},
      {"9600, 8.5, NOPARITY, 1", "9600, 8.5, NOPARITY, 1", SerialSetting::kDataBits, 0, 0, 0, 0},
      {"9600, 8, NOPARITY, 1.", "9600, 8, NOPARITY, 1.", SerialSetting::kStopBits, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SerialSetting s{"115200", "8", "None", "1"};
    s.Take(c.text);
    EXPECT_EQ(s.Text(), c.taken) << c.text;
    qmx::SerialLine line{0, 0, 0, 0};
    EXPECT_EQ(s.Read(line, {4800, 7, 1, 0}), c.fault) << c.text;
    EXPECT_EQ((std::vector<int>{line.baudRate, line.dataBits, line.parityCode, line.stopBitsCode}),
              (std::vector<int>{c.baud, c.data, c.parity, c.stop}))
        << c.text;
  }
  EXPECT_EQ(qmx::FindChoiceByPrefix(qmx::SerialChoices(SerialSetting::kStopBits), "1.5"), 1);
}

TEST(SerialSetting, TwoTextsSetALineAlikeByWhatTheySend) {
  EXPECT_TRUE(qmx::SameSerialLine("09600, 8, NOPARITY, 1.5", "9600,8,noparity,1,500"));  // one stop bit each
  EXPECT_FALSE(qmx::SameSerialLine("9600, 8, NOPARITY, 2", "9600, 8, NOPARITY, 1"));
  EXPECT_FALSE(qmx::SameSerialLine("9600, 8, EVENPARITY, 1", "9600, 8, NOPARITY, 1"));
  EXPECT_TRUE(qmx::SameSerialLine("9600, 8, None, 1", "9600, 8, NONE, 1"));  // unread: as texts
  EXPECT_FALSE(qmx::SameSerialLine("9600, 8, None, 1", "9600, 8, NOPARITY, 1"));
}

}  // namespace
