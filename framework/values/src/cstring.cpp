/*
 * Wraps a std::string in the CString interface. Its methods read a null LPCSTR as empty text. Case
 * changes and comparisons take a byte-wise path for pure ASCII text and hand other text to the
 * UTF-8 helpers. LoadString fills the string from a lookup installed with setStringLookup, or from
 * the resource search when none is installed, and the AfxFormatString functions build on
 * LoadString to substitute %1 to %9.
 */
#include "framework/cstring.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "framework/resources.h"
#include "text_case.h"

namespace {

// Guards only gStringLookup; LoadString copies the lookup under the lock and calls the copy after
// releasing it, so a slow lookup never blocks setStringLookup.
std::mutex gLookupMutex;
wf::fw::StringLookup gStringLookup;

bool isAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char asciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}
char asciiUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}
bool isBlank(char c) {
  // Space plus the control characters tab through carriage return (9 to 13).
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// Folds any comparison result to exactly -1, 0 or 1.
int sign(int v) {
  return (v > 0) - (v < 0);
}

}  // namespace

CString::CString(LPCSTR text, int length) {
  if (text && length > 0) text_.assign(text, static_cast<std::size_t>(length));
}

CString::CString(char ch, int repeat) {
  if (repeat > 0) text_.assign(static_cast<std::size_t>(repeat), ch);
}

CString& CString::operator=(LPCSTR text) {
  text_ = text ? text : "";
  return *this;
}

CString& CString::operator=(char ch) {
  text_.assign(1, ch);
  return *this;
}

CString& CString::operator+=(const CString& other) {
  text_ += other.text_;
  return *this;
}

CString& CString::operator+=(LPCSTR text) {
  if (text) text_ += text;
  return *this;
}

CString& CString::operator+=(char ch) {
  text_ += ch;
  return *this;
}

int CString::Compare(LPCSTR other) const {
  return sign(std::strcmp(text_.c_str(), other ? other : ""));
}

int CString::CompareNoCase(LPCSTR other) const {
  std::string_view b = other ? other : "";
  // ASCII path: bytes are compared lowercased and a shorter common prefix sorts first, so "abc"
  // against "ABCD" gives -1.
  if (isAscii(text_) && isAscii(b)) {
    std::size_t n = std::min(text_.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
      char x = asciiLower(text_[i]), y = asciiLower(b[i]);
      if (x != y) return x < y ? -1 : 1;
    }
    return sign(static_cast<int>(text_.size()) - static_cast<int>(b.size()));
  }
  return wf::fw::compareNoCaseUtf8(text_, b);
}

int CString::Find(char ch, int start) const {
  // A start equal to the length gives -1 here, while Find with a substring accepts it, so an empty
  // substring found at the end returns the length.
  if (start < 0 || start >= GetLength()) return -1;
  auto at = text_.find(ch, static_cast<std::size_t>(start));
  return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::Find(LPCSTR sub, int start) const {
  if (!sub || start < 0 || start > GetLength()) return -1;
  auto at = text_.find(sub, static_cast<std::size_t>(start));
  return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::ReverseFind(char ch) const {
  auto at = text_.rfind(ch);
  return at == std::string::npos ? -1 : static_cast<int>(at);
}

CString CString::Left(int count) const {
  return Mid(0, count);
}

CString CString::Mid(int first) const {
  return Mid(first, GetLength());
}

CString CString::Mid(int first, int count) const {
  // Both bounds are clamped rather than rejected: "hello".Mid(3, 10) clamps count to 2 and gives
  // "lo"; a negative first starts at 0.
  first = std::clamp(first, 0, GetLength());
  count = std::clamp(count, 0, GetLength() - first);
  return CString(text_.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(count)));
}

CString CString::Right(int count) const {
  // Right(10) on "abc" clamps to 3 and returns the whole text.
  count = std::clamp(count, 0, GetLength());
  return Mid(GetLength() - count, count);
}

void CString::MakeUpper() {
  if (isAscii(text_))
    std::transform(text_.begin(), text_.end(), text_.begin(), asciiUpper);
  else
    text_ = wf::fw::upperCaseUtf8(text_);
}

void CString::MakeLower() {
  if (isAscii(text_))
    std::transform(text_.begin(), text_.end(), text_.begin(), asciiLower);
  else
    text_ = wf::fw::lowerCaseUtf8(text_);
}

void CString::TrimLeft() {
  auto first = std::find_if_not(text_.begin(), text_.end(), isBlank);
  text_.erase(text_.begin(), first);
}

void CString::TrimRight() {
  auto last = std::find_if_not(text_.rbegin(), text_.rend(), isBlank);
  text_.erase(last.base(), text_.end());
}

void CString::Format(LPCSTR format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args);
  va_end(args);
}

void CString::FormatV(LPCSTR format, va_list args) {
  va_list measure;
  // The measuring pass consumes a va_list, so it runs on a copy and leaves `args` for the real
  // pass.
  va_copy(measure, args);
  int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  // An encoding error from vsnprintf leaves the string empty instead of keeping old text.
  if (length < 0) {
    text_.clear();
    return;
  }
  // One extra byte for the terminator vsnprintf writes, trimmed off again below.
  std::string out(static_cast<std::size_t>(length) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(static_cast<std::size_t>(length));
  text_ = std::move(out);
}

BOOL CString::LoadString(UINT id) {
  wf::fw::StringLookup lookup;
  {
    std::lock_guard lock(gLookupMutex);
    lookup = gStringLookup;
  }
  std::string text;
  bool found = false;
  // An installed lookup replaces the resource search entirely: when it reports no text, the
  // resources are not consulted.
  if (lookup) {
    found = lookup(id, text);
  } else if (LPCSTR resource = wf::fw::findString(id)) {
    text = resource;
    found = true;
  }
  if (found) {
    text_ = std::move(text);
    return TRUE;
  }
  text_.clear();
  return FALSE;
}

LPSTR CString::GetBuffer(int minLength) {
  // Only grows, padding with NULs; the pointer stays valid until the next change to the string.
  if (minLength > GetLength()) text_.resize(static_cast<std::size_t>(minLength));
  return text_.data();
}

void CString::ReleaseBuffer(int newLength) {
  // A negative length means up to the first NUL: after GetBuffer(10) and writing "abc" with its
  // terminator, ReleaseBuffer() leaves length 3. The length never grows past the current one.
  if (newLength < 0) newLength = static_cast<int>(std::strlen(text_.c_str()));
  text_.resize(static_cast<std::size_t>(std::min(newLength, GetLength())));
}

namespace {

// Names and texts are built by joining pieces all over: one allocation each.
CString joined(std::string_view a, std::string_view b) {
  std::string text;
  text.reserve(a.size() + b.size());
  text.append(a);
  text.append(b);
  return CString(std::move(text));
}

std::string_view viewOf(LPCSTR text) {
  return text ? std::string_view(text) : std::string_view();
}

}  // namespace

CString operator+(const CString& a, const CString& b) {
  return joined(a.str(), b.str());
}
CString operator+(const CString& a, LPCSTR b) {
  return joined(a.str(), viewOf(b));
}
CString operator+(LPCSTR a, const CString& b) {
  return joined(viewOf(a), b.str());
}
CString operator+(const CString& a, char b) {
  return joined(a.str(), std::string_view(&b, 1));
}
CString operator+(char a, const CString& b) {
  return joined(std::string_view(&a, 1), b.str());
}

void AfxFormatStrings(CString& result, LPCSTR format, const LPCSTR* texts, int count) {
  std::string out;
  for (const char* p = format ? format : ""; *p; ++p) {
    // Only %1 to %9 with a digit no greater than count are replaced; %0, %% and out-of-range
    // digits are copied as they are, so "%1 of %2" with count 1 gives "X of %2". A null text drops
    // its placeholder.
    if (p[0] == '%' && p[1] >= '1' && p[1] <= '9' && p[1] - '1' < count) {
      if (const char* t = texts[p[1] - '1']) out += t;
      ++p;
    } else {
      out += *p;
    }
  }
  result = CString(std::move(out));
}

void AfxFormatString1(CString& result, UINT id, LPCSTR text1) {
  CString format;
  // An unknown format id leaves the result empty rather than unchanged.
  if (!format.LoadString(id)) {
    result.Empty();
    return;
  }
  AfxFormatStrings(result, format, &text1, 1);
}

void AfxFormatString2(CString& result, UINT id, LPCSTR text1, LPCSTR text2) {
  CString format;
  if (!format.LoadString(id)) {
    result.Empty();
    return;
  }
  const LPCSTR texts[] = {text1, text2};
  AfxFormatStrings(result, format, texts, 2);
}

namespace wf::fw {

void setStringLookup(StringLookup lookup) {
  std::lock_guard lock(gLookupMutex);
  // A lookup that tests false makes LoadString fall back to the resource search.
  gStringLookup = std::move(lookup);
}

}  // namespace wf::fw
