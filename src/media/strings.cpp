// String and number helpers with the game's own rules (1-based positions).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cfloat>
#include <climits>

#include "media/media.h"

namespace media {

std::string left(const std::string& s, int n) {
  if (n <= 0) return std::string();
  return s.substr(0, static_cast<size_t>(n));
}

std::string right(const std::string& s, int n) {
  if (n <= 0) return std::string();
  if (static_cast<size_t>(n) >= s.size()) return s;
  return s.substr(s.size() - static_cast<size_t>(n));
}

std::string mid(const std::string& s, int pos, int count) {
  if (pos < 1) {
    // Positions before the first character hold nothing.
    if (count >= 0) count = std::max(0, count + pos - 1);
    pos = 1;
  }
  if (static_cast<size_t>(pos) > s.size()) return std::string();
  if (count < 0) return s.substr(static_cast<size_t>(pos) - 1);
  return s.substr(static_cast<size_t>(pos) - 1, static_cast<size_t>(count));
}

int instr(const std::string& s, const std::string& sub, int start) {
  if (start < 1) start = 1;
  if (sub.empty() || static_cast<size_t>(start) > s.size()) return 0;
  size_t p = s.find(sub, static_cast<size_t>(start) - 1);
  return p == std::string::npos ? 0 : static_cast<int>(p) + 1;
}

std::string replace(const std::string& s, const std::string& find, const std::string& with) {
  if (find.empty()) return s;
  std::string out;
  size_t pos = 0;
  for (;;) {
    size_t p = s.find(find, pos);
    if (p == std::string::npos) break;
    out.append(s, pos, p - pos);
    out += with;
    pos = p + find.size();
  }
  out.append(s, pos, std::string::npos);
  return out;
}

std::string lower(const std::string& s) {
  std::string r = s;
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return r;
}

std::string upper(const std::string& s) {
  std::string r = s;
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return r;
}

std::string chr(int code) { return std::string(1, static_cast<char>(code & 255)); }

std::string trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && static_cast<unsigned char>(s[a]) <= 32) ++a;
  while (b > a && static_cast<unsigned char>(s[b - 1]) <= 32) --b;
  return s.substr(a, b - a);
}

namespace {

// Blanks, then an optional sign: where a number's text starts.
size_t afterSign(const std::string& s, bool* negative) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  if (negative) *negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    if (negative) *negative = s[i] == '-';
    ++i;
  }
  return i;
}

// The base a whole number is written in ("$" hex, "%" binary), past its
// prefix.
int intBase(const std::string& s, size_t* i) {
  if (*i < s.size() && s[*i] == '$') return ++*i, 16;
  if (*i < s.size() && s[*i] == '%') return ++*i, 2;
  return 10;
}

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// Past the digits of a decimal fraction with an optional exponent, from i;
// *digits counts the mantissa's digits.
size_t decimalEnd(const std::string& s, size_t i, size_t* digits) {
  auto digit = [&](size_t k) { return k < s.size() && s[k] >= '0' && s[k] <= '9'; };
  *digits = 0;
  while (digit(i)) ++i, ++*digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (digit(i)) ++i, ++*digits;
  }
  if (*digits > 0 && i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t k = i + 1;
    if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
    if (digit(k)) {
      while (digit(k)) ++k;
      i = k;
    }
  }
  return i;
}

}  // namespace

size_t intEnd(const std::string& s) {
  size_t i = afterSign(s, nullptr);
  const int base = intBase(s, &i);
  while (i < s.size() && digitValue(s[i]) < base) ++i;
  return i;
}

size_t doubleEnd(const std::string& s) {
  size_t digits = 0;
  return decimalEnd(s, afterSign(s, nullptr), &digits);
}

int toInt(const std::string& s) {
  bool neg = false;
  size_t i = afterSign(s, &neg);
  const int base = intBase(s, &i);
  const size_t end = intEnd(s);
  uint64_t v = 0;
  bool big = false;
  for (; i < end; ++i) {
    const auto d = static_cast<uint64_t>(digitValue(s[i]));
    if (base == 10) {
      v = v * 10 + d;
      if (v > 0x80000000ull) big = true, v = 0x80000000ull;  // decimal saturates
    } else {
      v = ((v * static_cast<uint64_t>(base)) + d) & 0xFFFFFFFFull;  // bit patterns wrap
    }
  }
  if (base == 10) {
    if (neg) return v >= 0x80000000ull ? INT_MIN : -static_cast<int>(v);
    return big || v > static_cast<uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(v);
  }
  uint32_t u = static_cast<uint32_t>(v);
  if (neg) u = 0u - u;
  return static_cast<int>(u);
}

// Plain decimal notation only: leading blanks, an optional sign, digits with
// an optional point, an optional exponent; the rest is ignored. Words such as
// "nan" or "inf" and hexadecimal floats read as 0, so a file can never hand
// the game a value that is not a number.
double toDouble(const std::string& s, bool* isNumber) {
  if (isNumber) *isNumber = false;
  size_t start = 0;
  while (start < s.size() && (s[start] == ' ' || s[start] == '\t')) ++start;
  size_t digits = 0;
  const size_t end = decimalEnd(s, afterSign(s, nullptr), &digits);
  if (digits == 0) return 0;
  if (isNumber) *isNumber = true;
  const std::string text = s.substr(start, end - start);
  double v = std::strtod(text.c_str(), nullptr);
  // Beyond the range of a double: the largest finite value of that sign.
  if (std::isinf(v)) v = v < 0 ? -DBL_MAX : DBL_MAX;
  return v;
}

std::string fmtFloat(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%#.9g", v);
  return buf;
}

std::string str(int v) { return std::to_string(v); }

float sinDeg(float deg) { return static_cast<float>(std::sin(static_cast<double>(deg) * M_PI / 180.0)); }
float cosDeg(float deg) { return static_cast<float>(std::cos(static_cast<double>(deg) * M_PI / 180.0)); }

std::string dottedIP(uint32_t ip) {
  return std::to_string(ip >> 24) + "." + std::to_string((ip >> 16) & 255) + "." +
         std::to_string((ip >> 8) & 255) + "." + std::to_string(ip & 255);
}

}  // namespace media
