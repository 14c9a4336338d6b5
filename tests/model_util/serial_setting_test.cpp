// The serial-settings text every reader of the main program and the driver
// takes from common/: four fields or nothing, what each field reads as, and
// when two texts set a line the same way.
#include "common/SerialSetting.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qmx::SerialLine;
using qmx::SerialSetting;

TEST(SerialSetting, FourFieldsTrimmedOrNothingChanges) {
  SerialSetting s{"115200", "8", "None", "1"};
  for (const char* text : {"", "9600", "9600, 8", "19200, 7, ODDPARITY"}) {
    EXPECT_FALSE(s.Take(text)) << text;
    EXPECT_EQ(s.Text(), "115200, 8, None, 1") << text;
  }
  EXPECT_TRUE(s.Take(" 19200 ,8, EVENPARITY , 1.5, extra"));
  EXPECT_EQ(s.Text(), "19200, 8, EVENPARITY, 1.5");
  EXPECT_TRUE(s.Take("9600,8,NOPARITY,1"));
  EXPECT_EQ(s.Text(), "9600, 8, NOPARITY, 1");
  EXPECT_EQ(qmx::FindChoiceByPrefix(qmx::SerialChoices(SerialSetting::kStopBits), "1.5"), 1);
  EXPECT_EQ(qmx::FindChoiceByPrefix(qmx::SerialChoices(SerialSetting::kParity), "None"), -1);
}

TEST(SerialSetting, EachFieldReadsOrNamesItsFault) {
  const SerialLine defaults{4800, 7, 1, 0};
  struct Case {
    const char* text;
    int fault;  // -1: it reads
    SerialLine line;
  } cases[] = {
      {"9600, 8, NOPARITY, 1", -1, {9600, 8, 0, 1}},
      {"19200, 8, evenparity, 2", -1, {19200, 8, 2, 2}},
      {"9600, 8, SPACEPARITY, 1.5", -1, {9600, 8, 4, 1}},
      {"9600, 8, NOPARITY, 0", -1, {9600, 8, 0, 0}},
      {", , , ", -1, {4800, 7, 1, 0}},
      {"96OO, 8, NOPARITY, 1", SerialSetting::kBaud, {}},
      {"-9600, 8, NOPARITY, 1", SerialSetting::kBaud, {}},
      {"99999999999, 8, NOPARITY, 1", SerialSetting::kBaud, {}},
      {"9600, 8.5, NOPARITY, 1", SerialSetting::kDataBits, {}},
      {"9600, 8, None, 1", SerialSetting::kParity, {}},
      {"9600, 8, NOPARITY, 1.", SerialSetting::kStopBits, {}},
      {"9600, 8, NOPARITY, one", SerialSetting::kStopBits, {}},
  };
  for (const Case& c : cases) {
    SerialSetting s;
    ASSERT_TRUE(s.Take(c.text)) << c.text;
    SerialLine line{1, 2, 3, 4};
    EXPECT_EQ(s.Read(line, defaults), c.fault) << c.text;
    const SerialLine expected = c.fault < 0 ? c.line : SerialLine{1, 2, 3, 4};
    EXPECT_EQ(line.baudRate, expected.baudRate) << c.text;
    EXPECT_EQ(line.dataBits, expected.dataBits) << c.text;
    EXPECT_EQ(line.parityCode, expected.parityCode) << c.text;
    EXPECT_EQ(line.stopBitsCode, expected.stopBitsCode) << c.text;
  }
}

TEST(SerialSetting, TwoTextsSetALineAlikeByWhatTheySend) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"9600, 8, NOPARITY, 1", "9600,8,noparity,1", true},
      {"09600, 8, NOPARITY, 1", "9600, 8, NOPARITY, 1, 500", true},
      {"9600, 8, NOPARITY, 1.5", "9600, 8, NOPARITY, 1", true},  // both send one stop bit
      {"9600, 8, NOPARITY, 2", "9600, 8, NOPARITY, 1", false},
      {"9600, 8, EVENPARITY, 1", "9600, 8, NOPARITY, 1", false},
      {"19200, 8, NOPARITY, 1", "9600, 8, NOPARITY, 1", false},
      {"9600, 8, None, 1", "9600, 8, NONE, 1", true},  // not read: as texts
      {"9600, 8, None, 1", "9600, 8, NOPARITY, 1", false},
      {"", "", true},
  };
  for (const Case& c : cases) EXPECT_EQ(qmx::SameSerialLine(c.a, c.b), c.same) << c.a << " | " << c.b;
}

}  // namespace
