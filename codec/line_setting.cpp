// Reading a FOSSIL_COM<n> value (see line_setting.h).
#include "codec/line_setting.h"

#include <algorithm>

namespace plat::serial {

namespace {

constexpr size_t kMaxDescriptorDigits = 9;  // fits an int
constexpr int kMaxPort = 65535;

bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// HOST:PORT after "tcp:". The port is the text after the last colon, so that a bare IPv6
// address in brackets keeps its own colons.
void ReadTcp(std::string_view where, LineSetting* s) {
  const size_t colon = where.rfind(':');
  std::string_view host = colon == std::string_view::npos ? where : where.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  if (colon == std::string_view::npos || host.empty() || colon + 1 == where.size()) {
    s->error = "not HOST:PORT";
    return;
  }
  const std::string_view port = where.substr(colon + 1);
  const std::string shown(port);
  if (!AllDigits(port)) {
    s->error = "port " + shown + " is not a number";
    return;
  }
  int value = 0;
  for (char c : port) {
    value = value * 10 + (c - '0');
    if (value > kMaxPort) break;  // no overflow on a long run of digits
  }
  if (value < 1 || value > kMaxPort) {
    s->error = "port " + shown + " is not in 1-65535";
    return;
  }
  s->form = LineForm::kTcp;
  s->host = std::string(host);
  s->port = value;
}

}  // namespace

LineSetting ParseLineSetting(std::string_view text) {
  LineSetting s;
  constexpr std::string_view kTelnet = "telnet:", kFd = "fd:", kTcp = "tcp:";
  if (text.substr(0, kTelnet.size()) == kTelnet) {
    s.telnet = true;
    text.remove_prefix(kTelnet.size());
  }
  if (text == "stdio") {
    s.form = LineForm::kStdio;
  } else if (text.substr(0, kFd.size()) == kFd) {
    const std::string_view digits = text.substr(kFd.size());
    if (!AllDigits(digits) || digits.size() > kMaxDescriptorDigits) {
      s.error = "not a descriptor number";
      return s;
    }
    s.fd = 0;
    for (char c : digits) s.fd = s.fd * 10 + (c - '0');
    s.form = LineForm::kDescriptor;
  } else if (text.substr(0, kTcp.size()) == kTcp) {
    ReadTcp(text.substr(kTcp.size()), &s);
  } else if (!text.empty() && text.front() == '/') {
    s.form = LineForm::kDevice;
    s.path = std::string(text);
  } else {
    s.error = "unknown form";
  }
  return s;
}

}  // namespace plat::serial
