// Typed binding of records to the command tree. A record declares its arguments once, through
// member pointers, in `static void define(cli::Def<R>&)`; the same declaration makes the
// argument nodes (with the value check the field's type calls for) and the reader that moves
// the parsed values into the record. Sub-command choices are variants of `cli::Sub`.
//
//   struct IssueViewArgs {
//     static constexpr std::string_view name = "IssueViewArgs";
//     std::uint64_t number = 0;
//     bool comments = false;
//     static void define(cli::Def<IssueViewArgs>& d) {
//       d.positional(&IssueViewArgs::number, "number").value_name("NUMBER").required()
//           .help("The number");
//       d.option(&IssueViewArgs::comments, "comments").short_name('c').help("Show its comments too");
//     }
//   };
//   using IssueCommand = std::variant<cli::Sub<"list", IssueListArgs>,
//                                     cli::Sub<"view", IssueViewArgs>, ...>;
//   cli::CommandNode issue = cli::group("issue", "Issues: ...", {
//       cli::command<IssueListArgs>("list", "List issues"),
//       cli::command<IssueViewArgs>("view", "Show an issue, with its comments"), ...});
//   auto choice = cli::read_choice<IssueCommand>(matches);   // or cli::read_record<R>(matches)
//
// See cli/define.hpp for which field type gives which value check.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "cli/define.hpp"
#include "cli/enums.hpp"
#include "env.hpp"

namespace skiv::cli {

// A text usable as a template argument: the name of a subcommand in its choice.
template <std::size_t N>
struct fixed_string {
  char data[N]{};
  constexpr fixed_string(const char (&text)[N]) { std::copy_n(text, N, data); }
  constexpr std::string_view view() const { return {data, N - 1}; }
};

// What a constraining argument group demands of its members.
enum class Pick {
  exactly_one,   // required, and only one of them
  at_least_one,  // required, any number together
  at_most_one,   // optional, but never two together
};

// The payload of a subcommand that takes no arguments (`work list`, `cache usage`).
struct NoArgs {};

// One alternative of a sub-command choice: the subcommand's name and its parsed payload (an
// argument record, another choice, or nothing).
template <fixed_string Name, class Payload = NoArgs>
struct Sub {
  static constexpr std::string_view name = Name.view();
  Payload args{};
};

template <class R>
class Def;

// Building the tree needs only the argument nodes; reading a record needs its readers too.
enum class DefUse { define, read };

namespace detail {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};

template <class T>
struct element {
  using type = T;
};
template <class T>
struct element<std::optional<T>> {
  using type = T;
};
template <class T, class A>
struct element<std::vector<T, A>> {
  using type = T;
};

template <class E>
constexpr bool is_element =
    std::is_same_v<E, std::string> || std::is_same_v<E, std::uint64_t> ||
    std::is_same_v<E, bool> || std::is_same_v<E, std::filesystem::path> || ValueEnum<E>;

// A definition fault: a record and its arguments disagree. No user input can cause it.
[[noreturn]] inline void definition_fault(std::string_view id) {
  (void)std::fprintf(stderr, "skiv: internal error: argument '%.*s' is stored as another kind\n",
               static_cast<int>(id.size()), id.data());
  std::abort();
}

template <class E>
E from_value(Value&& value, std::string_view id) {
  if constexpr (std::is_same_v<E, bool>) {
    if (auto* b = std::get_if<bool>(&value)) return *b;
  } else if constexpr (std::is_same_v<E, std::string>) {
    if (auto* s = std::get_if<std::string>(&value)) return std::move(*s);
  } else if constexpr (std::is_same_v<E, std::filesystem::path>) {
    if (auto* s = std::get_if<std::string>(&value)) return std::filesystem::path(std::move(*s));
  } else if constexpr (std::is_same_v<E, std::uint64_t>) {
    if (auto* n = std::get_if<std::uint64_t>(&value)) return *n;
  } else {
    if (auto* n = std::get_if<std::uint64_t>(&value)) {
      if (*n < EnumInfo<E>::values().size()) return static_cast<E>(*n);
    }
  }
  definition_fault(id);
}

template <class T>
struct is_choice : std::false_type {};
template <fixed_string... Names, class... Payloads>
struct is_choice<std::variant<Sub<Names, Payloads>...>> : std::true_type {};

inline ParseError missing_argument(std::string_view id) {
  return {ParseError::Kind::missing_argument,
          "error: the following required argument was not provided: " + std::string(id) + "\n"};
}

// The long option of an id: snake_case becomes kebab-case.
inline std::string kebab(std::string_view id) {
  std::string out(id);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

inline std::string upper(std::string_view id) {
  std::string out(id);
  for (auto& c : out) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return out;
}

}  // namespace detail

// Chainable settings of one argument node. E is the element type of the bound field.
template <class E>
class ArgBuilder {
 public:
  ArgBuilder(std::vector<Arg>* args, std::size_t index) : args_(args), index_(index) {}

  ArgBuilder& short_name(char c) { return set([&](Arg& a) { a.short_name = c; }); }
  ArgBuilder& long_name(std::string_view name) {
    return set([&](Arg& a) { a.long_name = std::string(name); });
  }
  ArgBuilder& value_name(std::string_view name) {
    return set([&](Arg& a) { a.value_name = std::string(name); });
  }
  ArgBuilder& help(std::string_view text) { return set([&](Arg& a) { a.help = std::string(text); }); }
  // A text that the value check parses when the argument is absent.
  ArgBuilder& default_value(std::string_view text) {
    return set([&](Arg& a) { a.default_value = std::string(text); });
  }
  // The value of the option when it is given bare (it then takes zero or one value).
  ArgBuilder& bare_value(std::string_view text) {
    return set([&](Arg& a) { a.bare_value = std::string(text); });
  }
  ArgBuilder& required() { return set([](Arg& a) { a.required = true; }); }
  ArgBuilder& global() { return set([](Arg& a) { a.global = true; }); }
  // Bound to an environment variable, read now: used when the argument is absent.
  ArgBuilder& env(std::string_view name) {
    return set([&](Arg& a) {
      a.env = std::string(name);
      a.env_value = skiv::env::get(name);
    });
  }
  ArgBuilder& conflicts_with(std::string_view id) {
    return set([&](Arg& a) { a.conflicts.emplace_back(id); });
  }
  ArgBuilder& requires_arg(std::string_view id) {
    return set([&](Arg& a) { a.requires_.emplace_back(id); });
  }
  // Takes the values that follow "--".
  ArgBuilder& last() { return set([](Arg& a) { a.last = true; }); }
  ArgBuilder& heading(std::string_view text) {
    return set([&](Arg& a) { a.heading = std::string(text); });
  }
  ArgBuilder& hide_possible_values() { return set([](Arg& a) { a.hide_possible_values = true; }); }
  // A repeatable argument that takes at most `n` values.
  ArgBuilder& max_values(std::size_t n) { return set([&](Arg& a) { a.max_values = n; }); }

  // Replaces the value check with a parser of the field's own value type,
  // fn(std::string_view) -> std::expected<E, ValueError>.
  template <class F>
  ArgBuilder& check(F fn) {
    using Out = std::invoke_result_t<F, std::string_view>;
    static_assert(std::is_same_v<typename Out::value_type, E>,
                  "the check must produce the field's value type");
    return set([&](Arg& a) {
      a.parse = [fn](std::string_view text) -> std::expected<Value, ValueError> {
        auto parsed = fn(text);
        if (!parsed) return std::unexpected(std::move(parsed).error());
        if constexpr (std::is_same_v<E, std::filesystem::path>) {
          return std::expected<Value, ValueError>(std::in_place, parsed->string());
        } else if constexpr (ValueEnum<E>) {
          return std::expected<Value, ValueError>(std::in_place, static_cast<std::uint64_t>(*parsed));
        } else {
          return std::expected<Value, ValueError>(std::in_place, std::move(*parsed));
        }
      };
    });
  }

 private:
  template <class F>
  ArgBuilder& set(F&& change) {
    change((*args_)[index_]);
    return *this;
  }
  std::vector<Arg>* args_;
  std::size_t index_;
};

// The definition of one record: its argument nodes, its group and its reader.
template <class R>
class Def {
 public:
  explicit Def(DefUse use = DefUse::read) : reading_(use == DefUse::read) { args_.reserve(16); }

  template <class T>
  ArgBuilder<typename detail::element<T>::type> option(T R::*field, std::string_view id) {
    Arg& arg = add(field, id);
    arg.long_name = detail::kebab(id);
    return {&args_, args_.size() - 1};
  }

  template <class T>
  ArgBuilder<typename detail::element<T>::type> positional(T R::*field, std::string_view id) {
    static_assert(!std::is_same_v<T, bool>, "a positional cannot be a flag");
    add(field, id);
    return {&args_, args_.size() - 1};
  }

  // Appends the embedded record's arguments here, and reads them into `field`.
  template <class S>
  void include(S R::*field) {
    auto inner = std::make_shared<Def<S>>(reading_ ? DefUse::read : DefUse::define);
    S::define(*inner);
    for (auto& arg : inner->args_) args_.push_back(std::move(arg));
    inner->args_.clear();
    for (auto& group : inner->groups()) groups_.push_back(std::move(group));
    includes_ = true;
    if (reading_) {
      readers_.push_back([field, inner](Matches& m, R& r) { return inner->read(m, r.*field); });
    }
  }

  // A constraining group over arguments of this record (ids), declared after its members:
  //   d.group("verdict", {"approve", "request_changes", "comment"}, cli::Pick::exactly_one);
  void group(std::string_view id, std::initializer_list<std::string_view> members, Pick pick) {
    ArgGroup g{std::string(id), {}};
    for (auto m : members) g.members.emplace_back(m);
    g.required = pick != Pick::at_most_one;
    g.multiple = pick == Pick::at_least_one;
    groups_.push_back(std::move(g));
  }

  const std::vector<Arg>& args() const { return args_; }
  std::vector<Arg>&& take_args() { return std::move(args_); }

  // The record's named group (its own arguments; none when it includes another record),
  // after the groups of the records it includes.
  std::vector<ArgGroup> groups() const {
    std::vector<ArgGroup> out = groups_;
    // `record_name` where the record has a field called `name` (`alias set NAME`).
    if constexpr (requires { R::record_name; }) {
      ArgGroup own{std::string(R::record_name), {}};
      if (!includes_) own.members = own_ids_;
      out.push_back(std::move(own));
    } else if constexpr (requires { R::name; }) {
      ArgGroup own{std::string(R::name), {}};
      if (!includes_) own.members = own_ids_;
      out.push_back(std::move(own));
    }
    return out;
  }

  // Reads the fields in order, taking their values out of the matches.
  std::optional<ParseError> read(Matches& m, R& record) const {
    for (auto& reader : readers_) {
      if (auto error = reader(m, record)) return error;
    }
    return std::nullopt;
  }

 private:
  template <class S>
  friend class Def;

  template <class T>
  Arg& add(T R::*field, std::string_view id) {
    using E = typename detail::element<T>::type;
    static_assert(detail::is_element<E>, "no value check for this field type");
    static_assert(!(std::is_same_v<E, bool> && (detail::is_optional<T>::value ||
                                                detail::is_vector<T>::value)),
                  "a flag is a plain bool");
    static_assert(!std::is_same_v<T, std::filesystem::path>, "a path is an optional path");
    Arg arg;
    arg.id = std::string(id);
    arg.value_name = detail::upper(id);
    if constexpr (std::is_same_v<E, bool>) {
      arg.action = Action::flag;
    } else if constexpr (detail::is_vector<T>::value) {
      arg.action = Action::repeatable;
    }
    if constexpr (std::is_same_v<E, std::uint64_t>) {
      arg.parse = [](std::string_view text) -> std::expected<Value, ValueError> {
        auto n = parse_number(text);
        if (!n) return std::unexpected(std::move(n).error());
        return std::expected<Value, ValueError>(std::in_place, *n);
      };
    } else if constexpr (std::is_same_v<E, std::filesystem::path>) {
      arg.is_path = true;
    } else if constexpr (ValueEnum<E>) {
      for (auto& v : EnumInfo<E>::values()) {
        PossibleValue pv{std::string(v.name), {}, std::string(v.help)};
        for (auto alias : v.aliases) pv.aliases.emplace_back(alias);
        arg.possible.push_back(std::move(pv));
      }
      arg.parse = [](std::string_view text) -> std::expected<Value, ValueError> {
        auto index = parse_enum_index(EnumInfo<E>::values(), text);
        if (!index) return std::unexpected(std::move(index).error());
        return std::expected<Value, ValueError>(std::in_place, static_cast<std::uint64_t>(*index));
      };
    }
    own_ids_.push_back(arg.id);
    if (reading_) readers_.push_back([field, id = arg.id](Matches& m, R& r) -> std::optional<ParseError> {
      auto values = m.take(id);
      if constexpr (detail::is_vector<T>::value) {
        for (auto& v : values) (r.*field).push_back(detail::from_value<E>(std::move(v), id));
      } else if (values.empty()) {
        if constexpr (detail::is_optional<T>::value) {
          r.*field = std::nullopt;
        } else {
          return detail::missing_argument(id);
        }
      } else {
        r.*field = detail::from_value<E>(std::move(values.back()), id);
      }
      return std::nullopt;
    });
    args_.push_back(std::move(arg));
    return args_.back();
  }

  std::vector<Arg> args_;
  std::vector<ArgGroup> groups_;
  std::vector<std::string> own_ids_;
  bool reading_ = true;
  bool includes_ = false;
  std::vector<std::function<std::optional<ParseError>(Matches&, R&)>> readers_;
};

// A command node under construction; converts to the node itself.
class NodeBuilder {
 public:
  explicit NodeBuilder(CommandNode node) : node_(std::move(node)) {}
  NodeBuilder&& after_help(std::string text) && {
    node_.after_help = std::move(text);
    return std::move(*this);
  }
  NodeBuilder&& hidden() && {
    node_.hidden = true;
    return std::move(*this);
  }
  operator CommandNode() && { return std::move(node_); }
  CommandNode build() && { return std::move(node_); }

 private:
  friend class NodeSlot;

 private:
  CommandNode node_;
};

// A single command (or subcommand) whose arguments come from the record R.
template <class R>
NodeBuilder command(std::string name, std::string about) {
  Def<R> def(DefUse::define);
  R::define(def);
  CommandNode node;
  node.name = std::move(name);
  node.about = std::move(about);
  node.groups = def.groups();
  node.args = def.take_args();
  return NodeBuilder(std::move(node));
}

// A command without arguments of its own (`work list`, `cache usage`).
inline NodeBuilder node(std::string name, std::string about) {
  CommandNode n;
  n.name = std::move(name);
  n.about = std::move(about);
  return NodeBuilder(std::move(n));
}

// One subcommand in the braces of group(): the elements of an initializer list are const, so
// the node is held mutable and moved out instead of copying the whole subtree.
class NodeSlot {
 public:
  NodeSlot(NodeBuilder&& builder) : node_(std::move(builder.node_)) {}
  NodeSlot(CommandNode&& node) : node_(std::move(node)) {}
  CommandNode take() const { return std::move(node_); }

 private:
  mutable CommandNode node_;
};

// A group: a command that must be given one of its subcommands.
inline NodeBuilder group(std::string name, std::string about, std::vector<CommandNode> subcommands) {
  CommandNode n;
  n.name = std::move(name);
  n.about = std::move(about);
  n.group = true;
  n.subcommands = std::move(subcommands);
  return NodeBuilder(std::move(n));
}
inline NodeBuilder group(std::string name, std::string about,
                         std::initializer_list<NodeSlot> subcommands) {
  std::vector<CommandNode> nodes;
  nodes.reserve(subcommands.size() + 1);  // and the help subcommand finish() adds
  for (auto& slot : subcommands) nodes.push_back(slot.take());
  return group(std::move(name), std::move(about), std::move(nodes));
}

// Reads a record from the matches of its level, taking the values out.
template <class R>
std::expected<R, ParseError> read_record(Matches& m) {
  R record{};
  if constexpr (!std::is_same_v<R, NoArgs>) {
    Def<R> def;
    R::define(def);
    if (auto error = def.read(m, record)) return std::unexpected(std::move(*error));
  }
  return record;
}

template <class V>
std::expected<V, ParseError> read_choice(Matches& m);

namespace detail {

template <class P>
std::expected<P, ParseError> read_payload(Matches& m) {
  if constexpr (is_choice<P>::value) {
    return read_choice<P>(m);
  } else {
    return read_record<P>(m);
  }
}

// Reads the alternative whose name is the chosen subcommand into `out`; false when none is.
template <class V, std::size_t I>
bool read_alternative(Matches& m, std::expected<V, ParseError>& out) {
  if constexpr (I == std::variant_size_v<V>) {
    return false;
  } else {
    using Alt = std::variant_alternative_t<I, V>;
    if (m.subcommand != Alt::name) return read_alternative<V, I + 1>(m, out);
    Matches empty;
    Matches& level = m.sub.empty() ? empty : m.sub.front();
    using Payload = decltype(Alt::args);
    auto payload = read_payload<Payload>(level);
    if (!payload) {
      out = std::unexpected(std::move(payload).error());
    } else {
      out = std::expected<V, ParseError>(std::in_place, std::in_place_index<I>, Alt{std::move(*payload)});
    }
    return true;
  }
}

}  // namespace detail

// Reads a sub-command choice: the alternative whose name is the chosen subcommand.
template <class V>
std::expected<V, ParseError> read_choice(Matches& m) {
  std::expected<V, ParseError> out = std::unexpected(ParseError{
      ParseError::Kind::missing_subcommand, "error: a subcommand is required but one was not provided\n"});
  if (m.subcommand.empty()) return out;
  if (!detail::read_alternative<V, 0>(m, out)) {
    out = std::unexpected(ParseError{
        ParseError::Kind::invalid_subcommand,
        "error: the subcommand '" + m.subcommand + "' wasn't recognized\n"});
  }
  return out;
}

}  // namespace skiv::cli
