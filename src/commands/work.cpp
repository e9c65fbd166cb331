#include "commands/work.hpp"

#include <initializer_list>

#include "textutil.hpp"

namespace skiv::commands::work {
namespace {

using json::member;
using json::text_member;

std::optional<std::uint64_t> unsigned_member(const JsonValue* value, std::string_view key) {
  if (value == nullptr) return std::nullopt;
  const JsonValue* m = member(*value, key);
  return m != nullptr ? json::as_u64(*m) : std::nullopt;
}

// "#7". (Built by appending: GCC 12 warns wrongly about `"#" + text` when optimising.)
std::string reference(std::uint64_t number) {
  std::string out = "#";
  out += std::to_string(number);
  return out;
}

// "#1, #2" from entries that are numbers or objects with a number; other entries skipped.
std::string number_list(const JsonValue* entries) {
  std::string out;
  if (entries == nullptr || !entries->is_array()) return out;
  for (const auto& entry : *entries) {
    if (auto n = json::number_of(entry)) {
      if (!out.empty()) out += ", ";
      out += reference(*n);
    }
  }
  return out;
}

std::string texts_joined(const JsonValue* entries) {
  std::string out;
  if (entries == nullptr || !entries->is_array()) return out;
  for (const auto& entry : *entries) {
    if (!entry.is_string()) continue;
    if (!out.empty()) out += ", ";
    out += entry.get_ref<const std::string&>();
  }
  return out;
}

std::string_view type_colour(std::string_view type) {
  if (type.find("failed") != std::string_view::npos || type.ends_with("expired")) return "31";
  if (type.starts_with("overlap") || type.starts_with("dependency") ||
      type.find("handoff") != std::string_view::npos) {
    return "33";
  }
  if (type.ends_with("passed") || type.ends_with("merged")) return "32";
  return "36";
}

}  // namespace

std::string failure_lines(const JsonValue& failure) {
  if (const JsonValue* check = member(failure, "check"); check != nullptr && check->is_object()) {
    const std::string* name = text_member(*check, "name");
    const std::string* conclusion = text_member(*check, "conclusion");
    std::string out = (name != nullptr ? *name : "check") + " " +
                      (conclusion != nullptr ? *conclusion : "");
    if (auto with = number_list(member(failure, "combination")); !with.empty()) {
      out += " with ";
      out += with;
    }
    if (auto landed = number_list(member(failure, "landed")); !landed.empty()) {
      out += " (since it branched: ";
      out += landed;
      out += " landed)";
    }
    return std::string(textutil::trim(out));
  }
  if (auto other = unsigned_member(&failure, "other_pull")) {
    std::string out = "overlaps ";
    out += reference(*other);
    out += ": ";
    out += texts_joined(member(failure, "files"));
    return out;
  }
  if (const JsonValue* blocked = member(failure, "blocked_by");
      blocked != nullptr && blocked->is_array()) {
    const std::string numbers = number_list(blocked);
    std::string out = "waits on ";
    out += numbers.empty() ? std::string_view("nothing") : std::string_view(numbers);
    return out;
  }
  const JsonValue* decision = member(failure, "decision");
  const JsonValue* claim = member(failure, "claim");
  const JsonValue* session = member(failure, "session");
  const std::string* candidates[] = {
      text_member(failure, "title"),
      text_member(failure, "summary"),
      decision != nullptr ? text_member(*decision, "summary") : nullptr,
      text_member(failure, "note"),
      claim != nullptr ? text_member(*claim, "note") : nullptr,
      session != nullptr ? text_member(*session, "title") : nullptr,
      text_member(failure, "reason"),
  };
  for (const std::string* text : candidates) {
    if (text == nullptr) continue;
    const std::string_view trimmed = textutil::trim(*text);
    if (trimmed.empty()) continue;
    return std::string(trimmed.substr(0, trimmed.find('\n')));
  }
  return "";
}

std::string event_line(const OutputSettings& settings, const JsonValue& event) {
  std::string time(output::get_str(event, "time"));
  if (time.size() >= 20 && (static_cast<unsigned char>(time[19]) & 0xC0) != 0x80) time.resize(19);
  for (char& c : time) {
    if (c == 'T') c = ' ';
  }

  const JsonValue* data = member(event, "data");
  std::optional<std::uint64_t> number = unsigned_member(data, "number");
  if (!number) number = unsigned_member(data, "issue");
  if (!number) number = unsigned_member(data, "pull");
  for (std::string_view holder : {"issue", "pull"}) {
    if (!number && data != nullptr) number = unsigned_member(member(*data, holder), "number");
  }
  if (!number && data != nullptr) number = unsigned_member(member(*data, "claim"), "issue");
  const std::string number_text = number ? reference(*number) : "";

  const std::string_view type = output::get_str(event, "type");
  const std::string details = data != nullptr ? failure_lines(*data) : "";
  const std::string_view id = output::get_str(event, "id");

  std::string line;
  if (!settings.is_tty) {
    for (std::string_view field : {std::string_view(time), type, std::string_view(number_text),
                                   std::string_view(details), id}) {
      line += field;
      line += '\t';
    }
    line.pop_back();
    return line;
  }
  line = output::paint(settings, "2", output::safe(settings, time));
  line += ' ';
  line += output::paint(settings, type_colour(type), output::safe(settings, type));
  if (!number_text.empty()) {
    line += ' ';
    line += number_text;
  }
  if (!details.empty()) {
    line += ' ';
    line += output::safe(settings, details);
  }
  line += ' ';
  line += output::paint(settings, "2", output::safe(settings, id));
  return line;
}

}  // namespace skiv::commands::work
