/*
 * Steers a stream of JSON values to a stack of frames, the top one being the object or list now
 * read. start must set the root frame first; begin then asks the top frame for a child, and end
 * closes and pops it. A container that no frame takes is passed over by counting its depth. Reader
 * also tracks open lists to apply item limits, and readValue replays a parsed value as the same
 * calls the text parser makes.
 */
#include "core/json_read.hpp"

namespace orv::json {

Reader::Reader(const KeepLimits* limits) : limits_(limits) {
  // One counter per limit, sized once here, so the limits must be complete by now and must outlive
  // the reader.
  if (limits_) openLists_.assign(limits_->limits().size(), 0);
}

void Reader::start(std::unique_ptr<Frame> root) {
  frames_.clear();
  frames_.push_back(std::move(root));
}

void Reader::begin(bool list) {
  if (skipping_ > 0) {
    // Counts nested containers so that the matching end is recognised: skipping [[1]] goes 1, 2,
    // 1, 0, and reading resumes at 0.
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
  // A wrong type is only noted; the values after it are still read.
  if (skipping_ == 0 && !frames_.back()->scalar(value)) ok_ = false;
}

void Reader::end() {
  if (skipping_ > 0) {
    --skipping_;
    return;
  }
  // Closed before it is destroyed, so that a list frame can lower its limit's count.
  frames_.back()->close(*this);
  frames_.pop_back();
}

std::size_t Reader::limitOf(FieldId field) const {
  // The root, and items inside lists and maps, carry an empty FieldId and so have no limit.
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
  // Tests the count before raising it: with limits 100 and 10, the member's outer list keeps 100
  // items and a list of the same member inside it keeps 10. Each call needs a matching leaveList.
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

// Makes the slot for the next value: a new item in a list, or the member named by key_, which a
// repeated name reuses. A child frame may hold the reference, as this container gets nothing more
// until the child ends.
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
      // Only a view of the value's own characters, valid while the value lives.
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
