#include "ObjectXml.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "util/Error.h"
#include "util/Text.h"

namespace tidefin {

namespace {

// ---- writing ----

class Writer {
 public:
  // Returns false when nothing was written for the object.
  bool WriteObject(pugi::xml_node node, const TPersistent& object) {
    bool any = false;
    for (const PropInfo& p : object.Published()) any |= WriteProp(node, object, p);
    return any;
  }

 private:
  static void Text(pugi::xml_node parent, const std::string& name, const std::string& value) {
    parent.append_child(name.c_str()).append_child(pugi::node_pcdata).set_value(value.c_str());
  }

  bool WriteProp(pugi::xml_node parent, const TPersistent& object, const PropInfo& p) {
    switch (p.kind) {
      case PropKind::Integer:
      case PropKind::Boolean:
      case PropKind::Enumeration: {
        const int64_t v = p.get_ord(object);
        if (p.declared_default && *p.declared_default == v) return false;
        std::string text;
        if (p.kind == PropKind::Boolean)
          text.assign(1, v ? '1' : '0');
        else if (p.kind == PropKind::Enumeration)
          text = (v >= 0 && static_cast<size_t>(v) < p.enum_names.size()) ? p.enum_names[v] : std::to_string(v);
        else
          text = std::to_string(v);
        Text(parent, p.name, text);
        return true;
      }
      case PropKind::Int64: {
        const int64_t v = p.get_ord(object);
        if (v == 0) return false;
        Text(parent, p.name, std::to_string(v));
        return true;
      }
      case PropKind::String: {
        const std::string v = p.get_str(object);
        if (v.empty()) return false;
        Text(parent, p.name, v);
        return true;
      }
      case PropKind::Single:
      case PropKind::Double: {
        const double v = p.get_float(object);
        if (v == 0) return false;
        Text(parent, p.name, FormatGeneralFloat(v));
        return true;
      }
      case PropKind::Object: {
        pugi::xml_node child = parent.append_child(p.name.c_str());
        if (WriteObject(child, p.get_obj(object))) return true;
        parent.remove_child(child);
        return false;
      }
      case PropKind::Strings: {
        const TStringList& list = p.get_list(object);
        pugi::xml_node child = parent.append_child(p.name.c_str());
        child.append_attribute("Count").set_value(std::to_string(list.Count()).c_str());
        for (size_t i = 0; i < list.Count(); ++i)
          if (!list[i].empty()) Text(child, fmt::format("l{}", i), list[i]);
        return true;
      }
    }
    return false;
  }
};

// ---- reading ----

pugi::xml_node FindChild(pugi::xml_node parent, std::string_view name) {
  for (pugi::xml_node c = parent.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && SameText(c.name(), name)) return c;
  return {};
}

pugi::xml_attribute FindAttribute(pugi::xml_node node, std::string_view name) {
  for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute())
    if (SameText(a.name(), name)) return a;
  return {};
}

bool ParseInteger(std::string_view s, int64_t min, int64_t max, int64_t& out) {
  std::string t = Trim(s);
  std::string_view v = t;
  bool negative = false;
  if (!v.empty() && (v[0] == '-' || v[0] == '+')) {
    negative = v[0] == '-';
    v.remove_prefix(1);
  }
  int base = 10;
  if (!v.empty() && v[0] == '$') {
    base = 16;
    v.remove_prefix(1);
  } else if (v.size() > 1 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
    base = 16;
    v.remove_prefix(2);
  }
  if (v.empty()) return false;
  uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), magnitude, base);
  if (ec != std::errc() || end != v.data() + v.size()) return false;
  if (negative) {
    if (magnitude > static_cast<uint64_t>(-(min + 1)) + 1) return false;
    out = magnitude == static_cast<uint64_t>(-(min + 1)) + 1 ? min : -static_cast<int64_t>(magnitude);
  } else {
    if (magnitude > static_cast<uint64_t>(max)) return false;
    out = static_cast<int64_t>(magnitude);
  }
  return true;
}

bool ParseFloat(std::string_view s, double& out) {
  const std::string t = Trim(s);
  if (t.empty()) return false;
  const char* b = t.data();
  if (*b == '+') ++b;
  auto [end, ec] = std::from_chars(b, t.data() + t.size(), out);
  return ec == std::errc() && end == t.data() + t.size();
}

// The most lines a list read from a text may have.
constexpr uint64_t kMaxListLines = uint64_t{1} << 20;

// Reads in two passes over the same tree: the first only checks every value, the second sets
// them, so that a bad value leaves the object untouched.
class Reader {
 public:
  Reader(bool attr_format, bool apply) : attr_(attr_format), apply_(apply) {}

  void ReadObject(pugi::xml_node node, TPersistent& object) {
    // The element children with their names, gathered once: every property looks among them.
    Children children;
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
      if (c.type() == pugi::node_element) children.emplace_back(c.name(), c);
    for (const PropInfo& p : object.Published()) ReadProp(node, children, object, p);
  }

 private:
  using Children = std::vector<std::pair<std::string_view, pugi::xml_node>>;

  // The first child element of that name (any letter case), as FindChild finds it.
  static pugi::xml_node Child(const Children& children, std::string_view name) {
    for (const auto& [child_name, child] : children)
      if (SameText(child_name, name)) return child;
    return {};
  }

  // The text of a simple property, from its element (or attribute in the attribute format).
  bool Value(pugi::xml_node node, const Children& children, const std::string& name, std::string& out) const {
    if (attr_) {
      if (pugi::xml_attribute a = FindAttribute(node, name)) {
        out = a.value();
        return true;
      }
    }
    if (pugi::xml_node c = Child(children, name)) {
      out = c.text().get();
      return true;
    }
    return false;
  }

  void ReadProp(pugi::xml_node node, const Children& children, TPersistent& object, const PropInfo& p) {
    std::string text;
    switch (p.kind) {
      case PropKind::Integer:
      case PropKind::Boolean:
      case PropKind::Enumeration: {
        int64_t v = 0;
        if (!Value(node, children, p.name, text)) {
          // The writer leaves out only values equal to the declared default. Any other missing
          // element comes from a hand-written text: the object keeps its value, as it does for a
          // missing nested object.
          if (!p.declared_default) return;
          v = *p.declared_default;
        } else if (p.kind == PropKind::Integer) {
          if (!ParseInteger(text, p.min_value, p.max_value, v))
            throw Error(fmt::format("Invalid integer value ({}).", text));
        } else if (p.kind == PropKind::Boolean) {
          // Exactly the two texts the writer produces.
          if (text == "1")
            v = 1;
          else if (text == "0")
            v = 0;
          else
            throw Error(fmt::format("Invalid boolean value ({}).", text));
        } else {
          const std::string t = Trim(text);
          v = -1;
          for (size_t i = 0; i < p.enum_names.size(); ++i)
            if (SameText(t, p.enum_names[i])) v = static_cast<int64_t>(i);
          if (v < 0) throw Error(fmt::format("Invalid property element: {}", text));
        }
        if (apply_) p.set_ord(object, v);
        return;
      }
      case PropKind::Int64: {
        if (!Value(node, children, p.name, text)) return;
        int64_t v = 0;
        if (!ParseInteger(text, INT64_MIN, INT64_MAX, v)) throw Error(fmt::format("Invalid int64 value ({}).", text));
        if (apply_) p.set_ord(object, v);
        return;
      }
      case PropKind::String: {
        if (!Value(node, children, p.name, text)) text.clear();
        if (apply_) p.set_str(object, text);
        return;
      }
      case PropKind::Single:
      case PropKind::Double: {
        double v = 0;
        if (Value(node, children, p.name, text) && !ParseFloat(text, v))
          throw Error(fmt::format("'{}' is not a valid floating point value", text));
        if (apply_) p.set_float(object, v);
        return;
      }
      case PropKind::Object: {
        pugi::xml_node child = Child(children, p.name);
        if (child) ReadObject(child, p.obj(object));
        return;
      }
      case PropKind::Strings: {
        pugi::xml_node child = Child(children, p.name);
        if (!child) return;
        int64_t count = 0;
        pugi::xml_attribute a = FindAttribute(child, "Count");
        if (a && !ParseInteger(a.value(), 0, INT32_MAX, count))
          throw Error(fmt::format("Invalid integer value ({}).", a.value()));
        // Read in the checking pass too: a line numbered too far refuses the whole text.
        TStringList lines = Lines(child, count);
        if (apply_) p.set_list(object, lines);
        return;
      }
    }
  }

  // The lines l0 .. l<count - 1> of a list element, in one pass over its children. The writer
  // leaves empty lines out, so a line the element does not hold is empty; the list ends with the
  // last line it holds, whatever the count says, so that a count costs nothing by itself. A line
  // numbered beyond kMaxListLines is refused: the empty lines before it would cost memory that no
  // text of that size stands for.
  static TStringList Lines(pugi::xml_node list_node, int64_t count) {
    std::vector<std::string> lines;
    for (pugi::xml_node c = list_node.first_child(); c; c = c.next_sibling()) {
      const std::string_view name = c.name();
      if (c.type() != pugi::node_element || name.size() < 2 || (name[0] != 'l' && name[0] != 'L')) continue;
      // Only the names the writer makes: "l" and the index without leading zeros.
      const std::string_view digits = name.substr(1);
      if (digits[0] == '0' && digits.size() > 1) continue;
      uint64_t index = 0;
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
      if (ec == std::errc::result_out_of_range) index = UINT64_MAX;
      else if (ec != std::errc() || end != digits.data() + digits.size()) continue;
      if (index >= static_cast<uint64_t>(count)) continue;
      if (index >= kMaxListLines) throw Error(fmt::format("Invalid property element: {}", name));
      const auto i = static_cast<size_t>(index);
      // A name may appear twice (a hand-edited text): the first one counts, as a search would find.
      if (i < lines.size() && !lines[i].empty()) continue;
      if (i >= lines.size()) lines.resize(i + 1);
      lines[i] = c.text().get();
    }
    TStringList list;
    for (std::string& line : lines) list.Add(std::move(line));
    return list;
  }

  bool attr_;
  bool apply_;
};

}  // namespace

std::string FormatGeneralFloat(double value) {
  if (value == 0) return "0";
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  // d.dddddddddddddde[+-]XX: 15 significant digits. to_chars, unlike printf, never uses the
  // locale's decimal separator (which may be more than one byte).
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 14);
  const std::string_view s(buf, static_cast<size_t>(res.ptr - buf));
  const size_t e = s.find('e');
  const int exponent = std::atoi(buf + e + 1);
  // The significant digits without the point and without trailing zeros.
  char digits[32];
  size_t n = 0;
  for (size_t i = 0; i < e; ++i)
    if (s[i] != '.') digits[n++] = s[i];
  while (n > 1 && digits[n - 1] == '0') --n;

  std::string out;
  out.reserve(32);
  if (value < 0) out.push_back('-');
  if (exponent >= 15 || exponent < -5) {
    out.push_back(digits[0]);
    if (n > 1) {
      out.push_back('.');
      out.append(digits + 1, n - 1);
    }
    out.push_back('E');
    out.append(std::to_string(exponent));
  } else if (exponent < 0) {
    out.append("0.");
    out.append(static_cast<size_t>(-exponent - 1), '0');
    out.append(digits, n);
  } else {
    const size_t int_digits = static_cast<size_t>(exponent) + 1;
    if (n <= int_digits) {
      out.append(digits, n);
      out.append(int_digits - n, '0');
    } else {
      out.append(digits, int_digits);
      out.push_back('.');
      out.append(digits + int_digits, n - int_digits);
    }
  }
  return out;
}

std::string WriteObjectXml(const TPersistent& object) {
  pugi::xml_document doc;
  pugi::xml_node data = doc.append_child("data");
  data.append_attribute("PropFormat").set_value("node");
  pugi::xml_node cls = data.append_child(std::string(object.ClassName()).c_str());
  Writer().WriteObject(cls, object);
  std::ostringstream out;
  doc.save(out, "", pugi::format_raw | pugi::format_no_declaration);
  // A reader turns a carriage return it finds in text into a line feed (end-of-line handling of
  // XML): each one is written as a character reference, which every reader keeps as it is. The
  // raw format writes no line breaks of its own, so every carriage return here belongs to a value.
  const std::string raw = out.str();
  std::string text;
  text.reserve(raw.size());
  for (const char c : raw) {
    if (c == '\r')
      text += "&#13;";
    else
      text += c;
  }
  return text;
}

void SetPropertyByPath(TPersistent& object, std::string_view path, const std::string& value) {
  TPersistent* target = &object;
  std::string_view rest = path;
  for (;;) {
    const size_t dot = rest.find('.');
    const std::string_view name = rest.substr(0, dot);
    const PropInfo* found = nullptr;
    for (const PropInfo& p : target->Published())
      if (SameText(p.name, name)) found = &p;
    if (!found) throw Error(fmt::format("Unknown property: {}", path));
    if (dot != std::string_view::npos) {
      if (found->kind != PropKind::Object) throw Error(fmt::format("Unknown property: {}", path));
      target = &found->obj(*target);
      rest = rest.substr(dot + 1);
      continue;
    }
    if (found->kind == PropKind::Object) throw Error(fmt::format("Unknown property: {}", path));
    if (found->kind == PropKind::Strings) {
      TStringList list;
      list.SetCommaText(value);
      found->set_list(*target, list);
      return;
    }
    // Reuse the reader on a one-element document so that values parse exactly as stored ones.
    pugi::xml_document doc;
    pugi::xml_node node = doc.append_child("x");
    node.append_child(found->name.c_str()).text().set(value.c_str());
    struct One : TPersistent {
      PropList props;
      std::string_view ClassName() const override { return "x"; }
      const PropList& Published() const override { return props; }
    } one;
    // Route the accessors to the real target.
    auto wrap = [&](PropInfo p) {
      PropInfo w = p;
      if (p.set_ord) w.set_ord = [p, target](TPersistent&, int64_t v) { p.set_ord(*target, v); };
      if (p.set_str) w.set_str = [p, target](TPersistent&, const std::string& v) { p.set_str(*target, v); };
      if (p.set_float) w.set_float = [p, target](TPersistent&, double v) { p.set_float(*target, v); };
      return w;
    };
    one.props.push_back(wrap(*found));
    Reader(false, false).ReadObject(node, one);
    Reader(false, true).ReadObject(node, one);
    return;
  }
}

namespace {

// Reads the text into `object`: first checking every value without applying it, unless `fresh`.
void ReadText(TPersistent& object, std::string_view text, bool fresh) {
  pugi::xml_document doc;
  // No end-of-line handling: a carriage return in a value (one stored as it is by an older
  // writer) stays a carriage return, so that a path reads back byte for byte.
  const pugi::xml_parse_result parsed =
      doc.load_buffer(text.data(), text.size(),
                      (pugi::parse_default & ~pugi::parse_eol) | pugi::parse_ws_pcdata_single);
  if (!parsed) throw Error(fmt::format("Invalid XML text ({} at offset {}).", parsed.description(), parsed.offset));
  const pugi::xml_node root = doc.document_element();
  if (!root) throw Error("Invalid XML text (no document element).");
  bool attr = false;
  if (pugi::xml_attribute f = FindAttribute(root, "PropFormat")) {
    if (SameText(f.value(), "auto")) throw Error("Auto PropFormat not allowed here.");
    attr = SameText(f.value(), "attr");
  }
  const pugi::xml_node cls = FindChild(root, object.ClassName());
  if (!cls) return;
  if (!fresh) Reader(attr, false).ReadObject(cls, object);
  Reader(attr, true).ReadObject(cls, object);
}

}  // namespace

void ReadObjectXml(TPersistent& object, std::string_view text) { ReadText(object, text, false); }

void ReadNewObjectXml(TPersistent& object, std::string_view text) { ReadText(object, text, true); }

}  // namespace tidefin
