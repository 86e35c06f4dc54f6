#pragma once
// The result of an operation that can fail: success, with a value unless the
// type is void, or failure with one sentence for the user. A result is true on
// success; fail("sentence") makes a failure of any result type.
#include <optional>
#include <string>
#include <utility>

namespace orv {

// A failure's sentence on its way into a result.
struct Failure {
  std::string sentence;
};

inline Failure fail(std::string sentence) { return {std::move(sentence)}; }

template <class T = void>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  Result(Failure failure) : error_(std::move(failure.sentence)) {}

  explicit operator bool() const { return value_.has_value(); }
  // The value of a success (std::bad_optional_access after a failure).
  T& value() & { return value_.value(); }
  const T& value() const& { return value_.value(); }
  T&& value() && { return std::move(value_).value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  // The sentence of a failure; empty after a success.
  const std::string& error() const { return error_; }

 private:
  std::optional<T> value_;
  std::string error_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Failure failure) : failed_(true), error_(std::move(failure.sentence)) {}
  // The success or failure of another result, without its value.
  template <class U>
  Result(const Result<U>& other) : failed_(!other), error_(other.error()) {}

  explicit operator bool() const { return !failed_; }
  // The sentence of a failure; empty after a success.
  const std::string& error() const { return error_; }

 private:
  bool failed_ = false;
  std::string error_;
};

}  // namespace orv
