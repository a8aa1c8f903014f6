#pragma once
// Persistent objects: classes that describe their published properties, so that they can be
// copied with Assign and written to and read from the XML object form.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "StringList.h"

namespace tidefin {

class TPersistent;

enum class PropKind { Integer, Int64, Boolean, Enumeration, String, Single, Double, Object, Strings };

// One published property: its name, its kind, its declared default (ordinal kinds only) and the
// accessors that reach it on an instance of the declaring class.
struct PropInfo {
  std::string name;
  PropKind kind = PropKind::Integer;
  std::optional<int64_t> declared_default;   // ordinal kinds: value left out when stored
  // Integer kind: the values the property's own type holds; a stored text outside is refused.
  int64_t min_value = INT32_MIN;
  int64_t max_value = INT32_MAX;
  std::span<const char* const> enum_names;   // enumeration: value names in ordinal order

  std::function<int64_t(const TPersistent&)> get_ord;
  std::function<void(TPersistent&, int64_t)> set_ord;
  std::function<std::string(const TPersistent&)> get_str;
  std::function<void(TPersistent&, const std::string&)> set_str;
  std::function<double(const TPersistent&)> get_float;
  std::function<void(TPersistent&, double)> set_float;
  std::function<const TPersistent&(const TPersistent&)> get_obj;  // owned nested object
  std::function<TPersistent&(TPersistent&)> obj;
  std::function<const TStringList&(const TPersistent&)> get_list;
  std::function<void(TPersistent&, const TStringList&)> set_list;
};

using PropList = std::vector<PropInfo>;

class TPersistent {
 public:
  TPersistent() = default;
  TPersistent(const TPersistent&) = delete;
  TPersistent& operator=(const TPersistent&) = delete;
  virtual ~TPersistent() = default;

  virtual std::string_view ClassName() const = 0;
  // Published properties in declaration order.
  virtual const PropList& Published() const;
  // Copies the values of `source`; the base refuses with "Cannot assign a %s to a %s".
  virtual void Assign(const TPersistent& source);
};

// Builders for property tables. G and S are member function pointers of class C.
namespace prop {

template <class C, class G, class S>
PropInfo Ordinal(PropKind kind, std::string name, G get, S set, std::optional<int64_t> def = {}) {
  PropInfo p;
  p.name = std::move(name);
  p.kind = kind;
  p.declared_default = def;
  using Value = std::remove_cvref_t<decltype((std::declval<const C&>().*get)())>;
  if constexpr (std::is_integral_v<Value> && sizeof(Value) == sizeof(int64_t)) {
    p.min_value = INT64_MIN;
    p.max_value = INT64_MAX;
  }
  p.get_ord = [get](const TPersistent& o) { return static_cast<int64_t>((static_cast<const C&>(o).*get)()); };
  p.set_ord = [set](TPersistent& o, int64_t v) {
    using Arg = std::remove_cvref_t<decltype((static_cast<const C&>(o).*G{})())>;
    (static_cast<C&>(o).*set)(static_cast<Arg>(v));
  };
  return p;
}

template <class C, class G, class S>
PropInfo Integer(std::string name, G get, S set, std::optional<int64_t> def = {}) {
  return Ordinal<C>(PropKind::Integer, std::move(name), get, set, def);
}
template <class C, class G, class S>
PropInfo Int64(std::string name, G get, S set) {
  return Ordinal<C>(PropKind::Int64, std::move(name), get, set);
}
template <class C, class G, class S>
PropInfo Boolean(std::string name, G get, S set) {
  return Ordinal<C>(PropKind::Boolean, std::move(name), get, set);
}
template <class C, class G, class S>
PropInfo Enumeration(std::string name, G get, S set, std::span<const char* const> names,
                     std::optional<int64_t> def = {}) {
  PropInfo p = Ordinal<C>(PropKind::Enumeration, std::move(name), get, set, def);
  p.enum_names = names;
  return p;
}

template <class C, class G, class S>
PropInfo String(std::string name, G get, S set) {
  PropInfo p;
  p.name = std::move(name);
  p.kind = PropKind::String;
  p.get_str = [get](const TPersistent& o) { return std::string((static_cast<const C&>(o).*get)()); };
  p.set_str = [set](TPersistent& o, const std::string& v) { (static_cast<C&>(o).*set)(v); };
  return p;
}

template <class C, class G, class S>
PropInfo Float(PropKind kind, std::string name, G get, S set) {
  PropInfo p;
  p.name = std::move(name);
  p.kind = kind;
  p.get_float = [get](const TPersistent& o) { return static_cast<double>((static_cast<const C&>(o).*get)()); };
  p.set_float = [set](TPersistent& o, double v) {
    using Arg = std::remove_cvref_t<decltype((static_cast<const C&>(o).*G{})())>;
    (static_cast<C&>(o).*set)(static_cast<Arg>(v));
  };
  return p;
}

template <class C, class G>
PropInfo Object(std::string name, G get) {
  PropInfo p;
  p.name = std::move(name);
  p.kind = PropKind::Object;
  p.get_obj = [get](const TPersistent& o) -> const TPersistent& { return (static_cast<const C&>(o).*get)(); };
  p.obj = [get](TPersistent& o) -> TPersistent& {
    return const_cast<TPersistent&>(static_cast<const TPersistent&>((static_cast<const C&>(o).*get)()));
  };
  return p;
}

template <class C, class G, class S>
PropInfo Strings(std::string name, G get, S set) {
  PropInfo p;
  p.name = std::move(name);
  p.kind = PropKind::Strings;
  p.get_list = [get](const TPersistent& o) -> const TStringList& { return (static_cast<const C&>(o).*get)(); };
  p.set_list = [set](TPersistent& o, const TStringList& v) { (static_cast<C&>(o).*set)(v); };
  return p;
}

}  // namespace prop

}  // namespace tidefin

// A plain stored property: a field, a getter named after the property and a setter "Set<Name>".
#define TF_PROPERTY(Type, Name, Default)            \
 private:                                          \
  Type f##Name{Default};                           \
                                                   \
 public:                                           \
  const Type& Name() const { return f##Name; }     \
  void Set##Name(const Type& value) { f##Name = value; }
