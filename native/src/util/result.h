// Value-or-error-text results shared by every command body.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace nibrel {

// The "nothing" result of a command (answered as JSON null).
struct Unit {
  bool operator==(const Unit&) const = default;
};

// An error as the page sees it: a plain human-readable text.
struct Error {
  std::string text;
};

inline Error err(std::string text) { return Error{std::move(text)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT
  Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}      // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const { return std::get<1>(v_).text; }

 private:
  std::variant<T, Error> v_;
};

using Status = Result<Unit>;
inline Status ok() { return Unit{}; }

}  // namespace nibrel
