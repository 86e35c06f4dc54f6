/*
 * Writes JSON text and reads it back through Boost.JSON. Writer appends to one string and keeps a
 * stack with one frame per open container, whose item count decides commas and line breaks; a
 * value after a name skips that step because key has done it. On the reading side, parse gives a
 * whole value or nothing, parseUpToFault runs a second pass with a builder that keeps the complete
 * parts, and readText passes parser events straight to a Reader. These paths share one nesting
 * limit, and both handlers join names and texts that arrive in pieces.
 */
#include "core/json.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/monotonic_resource.hpp>

#include <charconv>
#include <cmath>

namespace orv::json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Length of a valid UTF-8 sequence starting at s[i], or 0 when it is invalid.
std::size_t utf8Length(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  // Checks the bound before the byte, so a sequence cut off at the end of the string counts as
  // invalid and nothing past the end is read.
  auto cont = [&](std::size_t k) {
    return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
  };
  if (b < 0x80) return 1;
  // C0 and C1 could only begin overlong forms, so they fall through to 0, as do stray continuation
  // bytes and everything above F4.
  if (b >= 0xC2 && b <= 0xDF) return cont(1) ? 2 : 0;
  if (b >= 0xE0 && b <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    const auto b1 = static_cast<unsigned char>(s[i + 1]);
    if (b == 0xE0 && b1 < 0xA0) return 0;  // overlong
    if (b == 0xED && b1 > 0x9F) return 0;  // surrogate
    return 3;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    const auto b1 = static_cast<unsigned char>(s[i + 1]);
    // Below 90 the sequence would be an overlong form of a code point under U+10000; in the next
    // test, above 8F it would pass U+10FFFF.
    if (b == 0xF0 && b1 < 0x90) return 0;
    if (b == 0xF4 && b1 > 0x8F) return 0;
    return 4;
  }
  return 0;
}

}  // namespace

// Copies unchanged stretches in one append and breaks them only where an escape is needed. For
// a"b, the quote at index 1 flushes a, writes the escape and sets run to 2, and the flush after
// the loop adds b.
void writeEscaped(std::string& out, std::string_view s) {
  out.push_back('"');
  std::size_t run = 0;  // start of the current stretch copied unchanged
  std::size_t i = 0;
  auto flush = [&] { out.append(s.data() + run, i - run); };
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      const std::size_t n = utf8Length(s, i);
      if (n == 0) {  // invalid byte: written as the replacement character
        flush();
        out.append("\\ufffd");
        // Moves on by one byte only, so the bytes after a bad lead byte are judged on their own:
        // E2 82 at the end of the text gives two replacement characters.
        run = ++i;
        continue;
      }
      // U+2028 and U+2029 are escaped so the text is safe inside scripts too.
      if (n == 3 && c == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
          (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xA8) {
        flush();
        // The two code points are E2 80 A8 and E2 80 A9; the mask above ignores the last bit,
        // which this choice then tests.
        out.append(static_cast<unsigned char>(s[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029");
        i += 3;
        run = i;
        continue;
      }
      // Other valid sequences stay in the current run and are written as raw UTF-8.
      i += n;
      continue;
    }
    flush();
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default:
        out.append("\\u00");
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
    }
    run = ++i;
  }
  flush();
  out.push_back('"');
}

void Writer::newline(std::size_t depth) {
  out_.push_back('\n');
  out_.append(depth * static_cast<std::size_t>(indent_), ' ');
}

// Puts the separator before a value. After a name nothing is due, since key wrote the comma and
// counted the member; in a list the first item finds count 0 and gets no comma, the second finds 1
// and gets one. The outermost value has no frame and no separator.
void Writer::beforeValue() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (stack_.empty()) return;
  Frame& f = stack_.back();
  if (f.count++ > 0) out_.push_back(',');
  if (indent_ > 0) newline(stack_.size());
}

// Must be called with an object open, because it uses the innermost frame. One value has to
// follow, which clears afterKey_ again.
void Writer::key(std::string_view k) {
  Frame& f = stack_.back();
  if (f.count++ > 0) out_.push_back(',');
  if (indent_ > 0) newline(stack_.size());
  writeEscaped(out_, k);
  out_.append(indent_ > 0 ? ": " : ":");
  afterKey_ = true;
}

void Writer::beginObject() {
  // Runs before the new frame is pushed, so that the container is counted as an item of its parent
  // and not of itself.
  beforeValue();
  out_.push_back('{');
  stack_.push_back({false, 0});
}

void Writer::beginArray() {
  beforeValue();
  out_.push_back('[');
  stack_.push_back({true, 0});
}

void Writer::endObject() {
  // Read before the pop discards the frame. The line break comes after the pop, so the closing
  // brace lines up with the parent's level, and an empty object stays {} on one line.
  const bool any = stack_.back().count > 0;
  stack_.pop_back();
  if (any && indent_ > 0) newline(stack_.size());
  out_.push_back('}');
}

void Writer::endArray() {
  const bool any = stack_.back().count > 0;
  stack_.pop_back();
  if (any && indent_ > 0) newline(stack_.size());
  out_.push_back(']');
}

void Writer::null() {
  beforeValue();
  out_.append("null");
}

void Writer::boolean(bool b) {
  beforeValue();
  out_.append(b ? "true" : "false");
}

void Writer::integer(std::int64_t n) {
  beforeValue();
  // The longest 64-bit integer takes 20 characters with its sign. to_chars adds no terminator, so
  // the length comes from the returned pointer.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, n);
  out_.append(buf, r.ptr);
}

void Writer::number(double d) {
  beforeValue();
  // JSON has no form for NaN or infinity, so both become null.
  if (!std::isfinite(d)) {
    out_.append("null");
    return;
  }
  char buf[32];
  // Gives the shortest text that reads back as the same double; 1.0 is written as 1 and so is
  // parsed later as an integer.
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  out_.append(buf, r.ptr);
}

void Writer::string(std::string_view s) {
  beforeValue();
  writeEscaped(out_, s);
}

void Writer::value(const boost::json::value& v) {
  switch (v.kind()) {
    case boost::json::kind::null: null(); break;
    case boost::json::kind::bool_: boolean(v.get_bool()); break;
    case boost::json::kind::int64: integer(v.get_int64()); break;
    // Written here and not through integer, whose signed parameter would turn values above
    // 9223372036854775807 negative.
    case boost::json::kind::uint64: {
      beforeValue();
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, v.get_uint64());
      out_.append(buf, r.ptr);
      break;
    }
    case boost::json::kind::double_: number(v.get_double()); break;
    case boost::json::kind::string: string(v.get_string()); break;
    case boost::json::kind::array:
      beginArray();
      for (const auto& item : v.get_array()) value(item);
      endArray();
      break;
    case boost::json::kind::object:
      beginObject();
      for (const auto& m : v.get_object()) {
        key(m.key());
        value(m.value());
      }
      endObject();
      break;
  }
}

// Folds only A to Z, independent of locale; other bytes, including those of UTF-8 sequences, must
// match exactly.
bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

namespace {

// The parser's options: nesting deeper than this is no layout or setting.
boost::json::parse_options parseOptions() {
  boost::json::parse_options options;
  // Replaces Boost.JSON's much lower default. Deeper text is a parse error, which also bounds the
  // recursion of Writer::value and readValue for values parsed here.
  options.max_depth = 1000;
  return options;
}

// What every handler of the parser has: no limits but the text's length, and
// comments and number pieces passed over.
struct ParserHandler {
  // The parser reads these constants from its handler, and the largest size_t leaves each limit
  // without effect.
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);
  using ec_t = boost::system::error_code;
  using sv_t = boost::json::string_view;
  // Returning true tells the parser to go on.
  bool on_document_begin(ec_t&) { return true; }
  bool on_document_end(ec_t&) { return true; }
  bool on_number_part(sv_t, ec_t&) { return true; }
  bool on_comment_part(sv_t, ec_t&) { return true; }
  bool on_comment(sv_t, ec_t&) { return true; }
};

}  // namespace

std::optional<boost::json::value> parse(std::string_view text) {
  boost::system::error_code ec;
  auto v = boost::json::parse(text, ec, {}, parseOptions());
  // Empty means failure only; the text null gives a present value that holds null.
  if (ec) return std::nullopt;
  return v;
}

namespace {

// The parser's handler for parseUpToFault: builds the value as the parser
// reads it, and at the fault closes what is still open.
class UpToFaultBuilder : public ParserHandler {
 public:
  explicit UpToFaultBuilder(std::string_view text) : text_(text) {}

  bool on_object_begin(ec_t&) { return open(boost::json::object()); }
  bool on_object_end(std::size_t, ec_t&) { return close(); }
  bool on_array_begin(ec_t&) { return open(boost::json::array()); }
  bool on_array_end(std::size_t, ec_t&) { return close(); }
  bool on_key_part(boost::json::string_view s, std::size_t, ec_t&) { return part(s); }
  bool on_key(boost::json::string_view s, std::size_t, ec_t&) {
    // A held number belongs to the previous name, so it must be stored before key_ changes: in
    // {"a":1,"b":2} the 1 goes in under a when b arrives.
    keepNumber();
    key_ = std::move(part_.append(s.data(), s.size()));
    part_.clear();
    return true;
  }
  bool on_string_part(boost::json::string_view s, std::size_t, ec_t&) { return part(s); }
  bool on_string(boost::json::string_view s, std::size_t, ec_t&) {
    part_.append(s.data(), s.size());
    add(boost::json::string(part_));
    part_.clear();
    return true;
  }
  bool on_int64(std::int64_t n, boost::json::string_view s, ec_t&) { return number(n, s); }
  bool on_uint64(std::uint64_t n, boost::json::string_view s, ec_t&) { return number(n, s); }
  bool on_double(double d, boost::json::string_view s, ec_t&) { return number(d, s); }
  bool on_bool(bool b, ec_t&) { return add(b); }
  bool on_null(ec_t&) { return add(nullptr); }

  // What was complete when the parser stopped.
  std::optional<boost::json::value> finish() {
    // A number stands only when its end was seen.
    if (number_ && numberEnd_ < text_.size() &&
        std::string_view(",]} \t\r\n").find(text_[numberEnd_]) != std::string_view::npos)
      keepNumber();
    // Closes from the innermost container outwards. For {"a":[true,{"b":false, the inner object is
    // dropped, the list goes into the outer object under a, and that object becomes the root:
    // {"a":[true]}.
    while (!open_.empty()) {
      Open last = std::move(open_.back());
      open_.pop_back();
      // Names read inside the container have overwritten key_, so its own name is put back before
      // add uses it.
      key_ = std::move(last.key);
      if (last.value.is_array() || open_.empty()) add(std::move(last.value));
    }
    return std::move(root_);
  }

 private:
  // A container being read, with its name in the object around it.
  struct Open {
    boost::json::value value;
    std::string key;
  };

  bool part(boost::json::string_view s) {
    part_.append(s.data(), s.size());
    return true;
  }
  bool open(boost::json::value container) {
    keepNumber();
    // Saves the container's name beside it, because names inside will replace key_.
    open_.push_back({std::move(container), std::move(key_)});
    return true;
  }
  bool close() {
    // Must come before the pop, or the last number of [1] would land in the surrounding container.
    keepNumber();
    Open last = std::move(open_.back());
    open_.pop_back();
    key_ = std::move(last.key);
    return add(std::move(last.value));
  }
  // Puts a finished value in the innermost open container, or makes it the root when none is open.
  // A name given twice keeps the later value.
  bool add(boost::json::value v) {
    keepNumber();
    if (open_.empty()) {
      root_ = std::move(v);
    } else if (auto* o = open_.back().value.if_object()) {
      (*o)[key_] = std::move(v);
    } else {
      open_.back().value.get_array().push_back(std::move(v));
    }
    return true;
  }
  // A number is held back until what follows it shows that it ended.
  template <class N>
  bool number(N n, boost::json::string_view s) {
    keepNumber();
    number_ = boost::json::value(n);
    const char* end = s.data() + s.size();
    // The end is a position in the text when the piece lies within it; otherwise it is the text's
    // size, where finish finds no character to test.
    numberEnd_ = end >= text_.data() && end <= text_.data() + text_.size()
                     ? static_cast<std::size_t>(end - text_.data())
                     : text_.size();
    return true;
  }
  void keepNumber() {
    if (!number_) return;
    boost::json::value n = std::move(*number_);
    // Cleared before add, which calls keepNumber again and must then find nothing held.
    number_.reset();
    add(std::move(n));
  }

  std::string_view text_;
  std::vector<Open> open_;
  std::string key_;
  std::string part_;
  std::optional<boost::json::value> number_;
  std::size_t numberEnd_ = 0;
  std::optional<boost::json::value> root_;
};

// The parser's handler for reading into records: passes each value on to the reader as it is parsed.
// Names and texts that come in parts (escapes, or text split by the parser)
// are joined first.
class ReaderEvents : public ParserHandler {
 public:
  explicit ReaderEvents(Reader& reader) : reader_(reader) {}

  bool on_object_begin(ec_t&) { return begin(false); }
  bool on_object_end(std::size_t, ec_t&) { return end(); }
  bool on_array_begin(ec_t&) { return begin(true); }
  bool on_array_end(std::size_t, ec_t&) { return end(); }
  bool on_key_part(sv_t s, std::size_t, ec_t&) { return part(s); }
  bool on_key(sv_t s, std::size_t, ec_t&) {
    reader_.key(whole(s));
    // Cleared only after the reader has had the name, since whole may return a view into part_.
    // on_string keeps the same order.
    part_.clear();
    return true;
  }
  bool on_string_part(sv_t s, std::size_t, ec_t&) { return part(s); }
  bool on_string(sv_t s, std::size_t, ec_t&) {
    Scalar value{.kind = Scalar::Kind::text};
    value.text = whole(s);
    reader_.scalar(value);
    part_.clear();
    return true;
  }
  bool on_int64(std::int64_t n, sv_t, ec_t&) {
    return scalar({.kind = Scalar::Kind::signedInteger, .signedInteger = n});
  }
  bool on_uint64(std::uint64_t n, sv_t, ec_t&) {
    return scalar({.kind = Scalar::Kind::unsignedInteger, .unsignedInteger = n});
  }
  bool on_double(double d, sv_t, ec_t&) { return scalar({.kind = Scalar::Kind::real, .real = d}); }
  bool on_bool(bool b, ec_t&) { return scalar({.kind = Scalar::Kind::boolean, .boolean = b}); }
  bool on_null(ec_t&) { return scalar({}); }

 private:
  bool begin(bool list) {
    reader_.begin(list);
    return true;
  }
  bool end() {
    reader_.end();
    return true;
  }
  bool scalar(const Scalar& value) {
    reader_.scalar(value);
    return true;
  }
  bool part(sv_t s) {
    part_.append(s.data(), s.size());
    return true;
  }
  // The last piece of a name or text, with the pieces before it.
  std::string_view whole(sv_t last) {
    // Usually there are no earlier pieces, and the parser's own characters are passed on without a
    // copy.
    if (part_.empty()) return {last.data(), last.size()};
    part_.append(last.data(), last.size());
    return part_;
  }

  Reader& reader_;
  std::string part_;
};

}  // namespace

bool readText(std::string_view text, Reader& reader) {
  boost::json::basic_parser<ReaderEvents> parser(parseOptions(), reader);
  boost::system::error_code ec;
  // The false says that no text follows, so a number at the very end is complete.
  const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  // The parser stops without an error after a complete value, so the count is what rejects {} x.
  // Values before a fault have already reached the reader; decode therefore fills a copy and
  // assigns it only on true.
  return !ec && used == text.size();
}

std::optional<boost::json::value> parseUpToFault(std::string_view text) {
  if (auto whole = parse(text)) return whole;
  boost::json::basic_parser<UpToFaultBuilder> parser(parseOptions(), text);
  boost::system::error_code ec;
  // Told that more may follow, the parser keeps a number or word at the end unfinished.
  parser.write_some(true, text.data(), text.size(), ec);
  // The error code is not consulted: whatever stopped the parser, the handler's result counts. For
  // [1,2 it is [1], as the comma ended the 1 but nothing ended the 2.
  return parser.handler().finish();
}

}  // namespace orv::json
