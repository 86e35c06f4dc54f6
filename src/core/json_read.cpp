#include "core/json_read.hpp"

#include <boost/json/basic_parser_impl.hpp>

namespace orv::json {

Reader::Reader(const KeepLimits* limits) : limits_(limits) {
  if (limits_) openLists_.assign(limits_->limits().size(), 0);
}

void Reader::start(std::unique_ptr<Frame> root) {
  frames_.clear();
  frames_.push_back(std::move(root));
}

void Reader::begin(bool list) {
  if (skipping_ > 0) {
    ++skipping_;
    return;
  }
  std::unique_ptr<Frame> child = frames_.back()->open(*this, list);
  if (!child) {
    skipping_ = 1;
    return;
  }
  frames_.push_back(std::move(child));
}

void Reader::key(std::string_view name) {
  if (skipping_ == 0) frames_.back()->key(name);
}

void Reader::scalar(const Scalar& value) {
  if (skipping_ == 0 && !frames_.back()->scalar(value)) ok_ = false;
}

void Reader::end() {
  if (skipping_ > 0) {
    --skipping_;
    return;
  }
  frames_.back()->close(*this);
  frames_.pop_back();
}

std::size_t Reader::limitOf(FieldId field) const {
  if (!limits_ || !field.record) return kNone;
  const auto& limits = limits_->limits();
  for (std::size_t i = 0; i < limits.size(); ++i) {
    if (limits[i].field == field) return i;
  }
  return kNone;
}

std::size_t Reader::enterList(std::size_t limit) {
  if (limit == kNone) return std::size_t(-1);
  const KeepLimits::Limit& l = limits_->limits()[limit];
  return openLists_[limit]++ == 0 ? l.keep : l.keepNested;
}

void Reader::leaveList(std::size_t limit) {
  if (limit != kNone) --openLists_[limit];
}

namespace reading {

boost::json::value valueOf(const Scalar& s) {
  switch (s.kind) {
    case Scalar::Kind::null: return nullptr;
    case Scalar::Kind::boolean: return s.boolean;
    case Scalar::Kind::signedInteger: return s.signedInteger;
    case Scalar::Kind::unsignedInteger: return s.unsignedInteger;
    case Scalar::Kind::real: return s.real;
    case Scalar::Kind::text: return boost::json::string(s.text);
  }
  return nullptr;
}

boost::json::value& ValueFrame::next() {
  if (auto* list = out_.if_array()) return list->emplace_back(nullptr);
  return out_.get_object()[key_];
}

bool ValueFrame::scalar(const Scalar& value) {
  next() = valueOf(value);
  return true;
}

std::unique_ptr<Frame> ValueFrame::open(Reader& reader, bool list) {
  return openInto(next(), reader, list, FieldId{});
}

}  // namespace reading

namespace {

// The parser's handler: passes each value on to the reader as it is parsed.
// Names and texts that come in parts (escapes, or text split by the parser)
// are joined first.
class ReaderEvents {
 public:
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);
  using ec_t = boost::system::error_code;
  using sv_t = boost::json::string_view;

  explicit ReaderEvents(Reader& reader) : reader_(reader) {}

  bool on_document_begin(ec_t&) { return true; }
  bool on_document_end(ec_t&) { return true; }
  bool on_object_begin(ec_t&) { return begin(false); }
  bool on_object_end(std::size_t, ec_t&) { return end(); }
  bool on_array_begin(ec_t&) { return begin(true); }
  bool on_array_end(std::size_t, ec_t&) { return end(); }
  bool on_key_part(sv_t s, std::size_t, ec_t&) { return part(s); }
  bool on_key(sv_t s, std::size_t, ec_t&) {
    reader_.key(whole(s));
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
  bool on_number_part(sv_t, ec_t&) { return true; }
  bool on_int64(std::int64_t n, sv_t, ec_t&) {
    return scalar({.kind = Scalar::Kind::signedInteger, .signedInteger = n});
  }
  bool on_uint64(std::uint64_t n, sv_t, ec_t&) {
    return scalar({.kind = Scalar::Kind::unsignedInteger, .unsignedInteger = n});
  }
  bool on_double(double d, sv_t, ec_t&) { return scalar({.kind = Scalar::Kind::real, .real = d}); }
  bool on_bool(bool b, ec_t&) { return scalar({.kind = Scalar::Kind::boolean, .boolean = b}); }
  bool on_null(ec_t&) { return scalar({}); }
  bool on_comment_part(sv_t, ec_t&) { return true; }
  bool on_comment(sv_t, ec_t&) { return true; }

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
    if (part_.empty()) return {last.data(), last.size()};
    part_.append(last.data(), last.size());
    return part_;
  }

  Reader& reader_;
  std::string part_;
};

}  // namespace

bool readText(std::string_view text, Reader& reader) {
  boost::json::parse_options options;
  options.max_depth = 1000;
  boost::json::basic_parser<ReaderEvents> parser(options, reader);
  boost::system::error_code ec;
  const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  return !ec && used == text.size();
}

void readValue(const boost::json::value& value, Reader& reader) {
  switch (value.kind()) {
    case boost::json::kind::null: reader.scalar({}); break;
    case boost::json::kind::bool_: reader.scalar({.kind = Scalar::Kind::boolean, .boolean = value.get_bool()}); break;
    case boost::json::kind::int64:
      reader.scalar({.kind = Scalar::Kind::signedInteger, .signedInteger = value.get_int64()});
      break;
    case boost::json::kind::uint64:
      reader.scalar({.kind = Scalar::Kind::unsignedInteger, .unsignedInteger = value.get_uint64()});
      break;
    case boost::json::kind::double_: reader.scalar({.kind = Scalar::Kind::real, .real = value.get_double()}); break;
    case boost::json::kind::string: {
      Scalar text{.kind = Scalar::Kind::text};
      text.text = std::string_view(value.get_string().data(), value.get_string().size());
      reader.scalar(text);
      break;
    }
    case boost::json::kind::array:
      reader.begin(true);
      for (const auto& item : value.get_array()) readValue(item, reader);
      reader.end();
      break;
    case boost::json::kind::object:
      reader.begin(false);
      for (const auto& member : value.get_object()) {
        reader.key(std::string_view(member.key().data(), member.key().size()));
        readValue(member.value(), reader);
      }
      reader.end();
      break;
  }
}

}  // namespace orv::json
