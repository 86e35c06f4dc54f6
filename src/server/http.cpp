/*
 * Keeps a request's header fields as offsets into one shared text buffer, decodes query parameters
 * when a handler asks for them, and builds the small replies that handlers give back.
 */
#include "server/http.hpp"

#include <boost/url/parse_query.hpp>
#include <boost/url/params_view.hpp>

namespace orv {

// Offsets are kept because an append may move the buffer. "Host" with value "a:1", added first,
// becomes the span 0, 4, 4, 3.
void HeaderFields::add(std::string_view name, std::string_view value) {
  Span s;
  s.nameAt = static_cast<std::uint32_t>(text_.size());
  s.nameSize = static_cast<std::uint32_t>(name.size());
  text_.append(name);
  s.valueAt = static_cast<std::uint32_t>(text_.size());
  s.valueSize = static_cast<std::uint32_t>(value.size());
  text_.append(value);
  spans_.push_back(s);
}

std::string_view HeaderFields::find(std::string_view name) const {
  for (std::size_t i = 0; i < spans_.size(); ++i) {
    if (json::sameNameIgnoringCase(this->name(i), name)) return value(i);
  }
  return {};
}

// clear() keeps capacity, so swapping with an empty temporary is what frees it; a buffer over the
// limit loses its contents too.
void HeaderFields::shrink(std::size_t keep) {
  if (text_.capacity() > keep) std::string().swap(text_);
  if (spans_.capacity() * sizeof(Span) > keep) std::vector<Span>().swap(spans_);
}

std::string Request::param(std::string_view name) const {
  // params_view throws on a malformed query, so such a query must be caught here.
  if (!boost::urls::parse_query(query)) return "";
  boost::urls::encoding_opts opt;
  opt.space_as_plus = true;
  for (auto p : boost::urls::params_view(query, opt)) {
    if (p.key == name) return p.value;
  }
  return "";
}

Reply errorReply(int status, const std::string& sentence) { return jsonReply(status, JsonObject{{"error", boost::json::string(sentence)}}); }

Reply okReply() { return jsonReply(200, JsonObject{{"ok", true}}); }

Reply textReply(int status, const std::string& message) {
  Reply r;
  r.status = status;
  r.contentType = "text/plain; charset=utf-8";
  r.body = message + "\n";
  return r;
}

}  // namespace orv
