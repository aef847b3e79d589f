// The grammar of a FOSSIL_COM<n> value, one table: what each text gives, or why it is none.
#include <gtest/gtest.h>

#include <string>

#include "codec/line_setting.h"

namespace {

using plat::serial::LineForm;
using plat::serial::LineSetting;
using plat::serial::ParseLineSetting;

struct Case {
  const char* text;
  LineForm form;
  bool telnet;
  int fd;
  const char* host;
  int port;
  const char* path;
  const char* error;
};

constexpr LineForm kNone = LineForm::kNone;
const char kUnknown[] = "unknown form";
const char kNoFd[] = "not a descriptor number";
const char kNoHostPort[] = "not HOST:PORT";

const Case kCases[] = {
    {"stdio", LineForm::kStdio, false, -1, "", 0, "", ""},
    {"telnet:stdio", LineForm::kStdio, true, -1, "", 0, "", ""},
    {"fd:3", LineForm::kDescriptor, false, 3, "", 0, "", ""},
    {"telnet:fd:0", LineForm::kDescriptor, true, 0, "", 0, "", ""},
    {"fd:999999999", LineForm::kDescriptor, false, 999999999, "", 0, "", ""},
    {"fd:1234567890", kNone, false, -1, "", 0, "", kNoFd},
    {"fd:", kNone, false, -1, "", 0, "", kNoFd},
    {"fd:x", kNone, false, -1, "", 0, "", kNoFd},
    {"fd:-1", kNone, false, -1, "", 0, "", kNoFd},
    {"fd: 3", kNone, false, -1, "", 0, "", kNoFd},
    {"tcp:127.0.0.1:23", LineForm::kTcp, false, -1, "127.0.0.1", 23, "", ""},
    {"telnet:tcp:bbs.example:2323", LineForm::kTcp, true, -1, "bbs.example", 2323, "", ""},
    {"tcp:[::1]:23", LineForm::kTcp, false, -1, "::1", 23, "", ""},
    {"tcp:h:1", LineForm::kTcp, false, -1, "h", 1, "", ""},
    {"tcp:h:65535", LineForm::kTcp, false, -1, "h", 65535, "", ""},
    {"tcp:h:00023", LineForm::kTcp, false, -1, "h", 23, "", ""},
    {"tcp:h:0", kNone, false, -1, "", 0, "", "port 0 is not in 1-65535"},
    {"tcp:h:65536", kNone, false, -1, "", 0, "", "port 65536 is not in 1-65535"},
    {"tcp:127.0.0.1:99999", kNone, false, -1, "", 0, "", "port 99999 is not in 1-65535"},
    {"tcp:h:99999999999999999999", kNone, false, -1, "", 0, "",
     "port 99999999999999999999 is not in 1-65535"},
    {"tcp:h:telnet", kNone, false, -1, "", 0, "", "port telnet is not a number"},
    {"tcp:h:-23", kNone, false, -1, "", 0, "", "port -23 is not a number"},
    {"tcp:h:2 3", kNone, false, -1, "", 0, "", "port 2 3 is not a number"},
    {"tcp::23", kNone, false, -1, "", 0, "", kNoHostPort},
    {"tcp:[]:23", kNone, false, -1, "", 0, "", kNoHostPort},
    {"tcp:h:", kNone, false, -1, "", 0, "", kNoHostPort},
    {"tcp:nohost", kNone, false, -1, "", 0, "", kNoHostPort},
    {"tcp:", kNone, false, -1, "", 0, "", kNoHostPort},
    {"/dev/ttyS0", LineForm::kDevice, false, -1, "", 0, "/dev/ttyS0", ""},
    {"telnet:/dev/pts/7", LineForm::kDevice, true, -1, "", 0, "/dev/pts/7", ""},
    {"", kNone, false, -1, "", 0, "", kUnknown},
    {"telnet:", kNone, true, -1, "", 0, "", kUnknown},
    {"telnet:telnet:stdio", kNone, true, -1, "", 0, "", kUnknown},
    {"tpc:127.0.0.1:23", kNone, false, -1, "", 0, "", kUnknown},
    {"STDIO", kNone, false, -1, "", 0, "", kUnknown},
    {"ttyS0", kNone, false, -1, "", 0, "", kUnknown},
    {" stdio", kNone, false, -1, "", 0, "", kUnknown},
};

TEST(LineSettingTest, EachTextGivesItsFormOrWhyItIsNone) {
  for (const Case& c : kCases) {
    const LineSetting s = ParseLineSetting(c.text);
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    EXPECT_EQ(s.form, c.form);
    EXPECT_EQ(s.telnet, c.telnet);
    EXPECT_EQ(s.error, c.error);
    if (c.form == kNone) continue;  // the rest of a refused setting means nothing
    EXPECT_EQ(s.fd, c.fd);
    EXPECT_EQ(s.host, c.host);
    EXPECT_EQ(s.port, c.port);
    EXPECT_EQ(s.path, c.path);
  }
}

}  // namespace
