// The parsed command line of every command: one argument record per command or subcommand
// (fields named by their argument ids, in definition order) and one sub-command choice per group
// (alternatives in help order). Handlers receive these; each record's `define` (in
// src/cli/commands_*.cpp) declares its arguments, and the same declaration reads them back.
//
//   auto cmd = cli::read_choice<cli::IssueCommand>(matches);
//   if (auto* list = std::get_if<cli::Sub<"list", cli::IssueListArgs>>(&*cmd)) {
//     print_issues(list->args.state, list->args.limit);
//   }
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/enums.hpp"
#include "cli/record.hpp"

namespace skiv::cli {

// Shared records, included in several commands.

// A Markdown text given inline or read from a file ("-" for stdin).
struct BodyArgs {
  // Def::groups names this record's argument group after record_name, which it checks before any
  // `name`, so a record that has a data field called `name` still gets a text group name. The
  // group lists the record's own argument ids, or nothing when the record includes another one.
  static constexpr std::string_view record_name = "BodyArgs";
  // When the matches hold no value for its id, an optional field reads as std::nullopt and this is
  // no error. Otherwise it takes the last value matched.
  std::optional<std::string> body;
  std::optional<std::string> body_file;
  // Through Def::include, BodyArgs's argument nodes and groups are appended to the embedding
  // record's, and its reader fills the embedding field during the outer record's read.
  static void define(Def<BodyArgs>& d);
};

// Which pull request: the current branch's when the number is left out.
struct PrSelect {
  static constexpr std::string_view record_name = "PrSelect";
  // For a std::uint64_t element the value check is parse_number unless define replaces it with
  // check(), so text that is not a number fails while parsing, before any record is read.
  std::optional<std::uint64_t> number;
  static void define(Def<PrSelect>& d);
};

// Which signed-in account, when a host has more than one.
struct AccountArgs {
  static constexpr std::string_view record_name = "AccountArgs";
  // One record serves logout, token and switch. read_choice picks the alternative by the Sub name
  // matched against the chosen subcommand, so the shared payload type is never ambiguous.
  std::optional<std::string> user;
  static void define(Def<AccountArgs>& d);
};

// The issue or pull request to comment on, and the comment.
struct CommentArgs {
  static constexpr std::string_view record_name = "CommentArgs";
  std::optional<std::uint64_t> number;
  // BodyArgs is not an element type, so option() and positional() reject it with a static_assert.
  // include() is the only way to bind it, and doing so leaves this record's own group with no
  // members.
  BodyArgs body_args;
  static void define(Def<CommentArgs>& d);
};

// Whose secrets (the repository's or a workspace's), and for which environment.
struct SecretScope {
  static constexpr std::string_view record_name = "SecretScope";
  // SecretScope is the payload of secret list itself and is embedded in SecretSetArgs and
  // SecretDeleteArgs. There, Def::groups places its group before the embedding record's own group.
  std::optional<std::string> workspace;
  std::optional<std::string> env;
  static void define(Def<SecretScope>& d);
};

// Payload of run cancel. Since the field is optional, a command line without a run reads as
// std::nullopt instead of failing.
struct RunSelect {
  static constexpr std::string_view record_name = "RunSelect";
  std::optional<std::string> run;
  static void define(Def<RunSelect>& d);
};

// One record serves both workflow enable and workflow disable. The two alternatives differ only in
// their Sub name.
struct WorkflowSelect {
  static constexpr std::string_view record_name = "WorkflowSelect";
  std::optional<std::string> workflow;
  static void define(Def<WorkflowSelect>& d);
};

// Used for both session view and session updates, with the same single optional id.
struct SessionViewArgs {
  static constexpr std::string_view record_name = "SessionViewArgs";
  std::optional<std::string> id;
  static void define(Def<SessionViewArgs>& d);
};

struct WorkBlockArgs {
  static constexpr std::string_view record_name = "WorkBlockArgs";
  // The reader of a plain std::uint64_t field returns a missing-argument error naming the id when
  // no value was matched. The 0 here therefore never survives a successful read.
  std::uint64_t number = 0;
  // Each matched value is appended in order to the empty vector that read_record's `R record{}`
  // starts from. The reader accepts zero values and leaves the vector empty.
  std::vector<std::uint64_t> by;  // at least one
  static void define(Def<WorkBlockArgs>& d);
};

struct WorkNumber {
  static constexpr std::string_view record_name = "WorkNumber";
  std::uint64_t number = 0;
  static void define(Def<WorkNumber>& d);
};

// auth

struct LoginArgs {
  static constexpr std::string_view record_name = "LoginArgs";
  // A bool field becomes Action::flag. Def::add rejects an optional or vector bool with a
  // static_assert, and positional() refuses bool outright.
  bool with_token = false;
  bool insecure_storage = false;
  bool no_browser = false;
  bool git = false;
  static void define(Def<LoginArgs>& d);
};

struct AuthStatusArgs {
  static constexpr std::string_view record_name = "AuthStatusArgs";
  bool show_token = false;
  static void define(Def<AuthStatusArgs>& d);
};

struct SetupGitArgs {
  static constexpr std::string_view record_name = "SetupGitArgs";
  bool dry_run = false;
  static void define(Def<SetupGitArgs>& d);
};

struct GitCredentialArgs {
  static constexpr std::string_view record_name = "GitCredentialArgs";
  // A plain std::string needs a matched value on every successful read. Its text is moved out of
  // the matches as it stands.
  std::string operation;  // any text: get, store or erase as git says; the handler decides
  static void define(Def<GitCredentialArgs>& d);
};

// repo

struct RepoViewArgs {
  static constexpr std::string_view record_name = "RepoViewArgs";
  // Reads as std::nullopt when no repository was given, so the handler sees the absence directly.
  std::optional<std::string> repository;
  bool web = false;
  static void define(Def<RepoViewArgs>& d);
};

struct RepoCloneArgs {
  static constexpr std::string_view record_name = "RepoCloneArgs";
  // Required by its type: an empty match list for this id makes read_record return a
  // missing-argument error rather than an empty string.
  std::string repository;
  std::optional<std::string> directory;
  // The values are taken out of the matches as the reader goes. A second read of the same Matches
  // would find this list empty.
  std::vector<std::string> git_flags;  // the words after "--", whatever they look like
  static void define(Def<RepoCloneArgs>& d);
};

struct RepoCreateArgs {
  static constexpr std::string_view record_name = "RepoCreateArgs";
  // A data member called `name` is why this record names its group through record_name, which
  // Def::groups checks first.
  std::optional<std::string> name;
  // The trailing underscores step around C++ keywords. option() derives the long name from the id
  // it is given, with '_' turned into '-', not from the field's own spelling.
  bool public_ = false;
  bool private_ = false;
  std::optional<std::string> description;
  bool clone = false;
  std::optional<std::string> source;
  // As with any plain field, "origin" is replaced on a successful read, so the value a handler
  // sees comes from the matches.
  std::string remote = "origin";
  static void define(Def<RepoCreateArgs>& d);
};

struct RepoListArgs {
  static constexpr std::string_view record_name = "RepoListArgs";
  std::optional<std::string> workspace;
  std::optional<std::string> query;
  // With an id of limit and no matched value, reading ends with "error: the following required
  // argument was not provided: limit". The 20 is never what a successful read hands on.
  std::uint64_t limit = 20;
  static void define(Def<RepoListArgs>& d);
};

// issue

struct IssueListArgs {
  static constexpr std::string_view record_name = "IssueListArgs";
  // For a ValueEnum field, Def::add fills the possible values from EnumInfo<IssueState>::values()
  // with names, aliases and help. The matched index is stored as std::uint64_t and cast back here.
  // An index at or past the table's size aborts as a definition fault.
  IssueState state = IssueState::open;
  std::optional<std::string> label;
  // The milestone is held as a number, so a non-numeric milestone fails in the value check, not in
  // a handler.
  std::optional<std::uint64_t> milestone;
  std::optional<std::string> assignee;
  std::optional<std::string> author;
  std::uint64_t limit = 20;
  static void define(Def<IssueListArgs>& d);
};

struct IssueViewArgs {
  static constexpr std::string_view record_name = "IssueViewArgs";
  std::uint64_t number = 0;
  bool comments = false;
  bool web = false;
  static void define(Def<IssueViewArgs>& d);
};

struct IssueCreateArgs {
  static constexpr std::string_view record_name = "IssueCreateArgs";
  std::optional<std::string> title;
  BodyArgs body_args;
  // Repeatable: every occurrence adds one value, kept in command-line order.
  std::vector<std::string> label;
  std::vector<std::string> assignee;
  std::optional<std::uint64_t> milestone;
  bool web = false;
  static void define(Def<IssueCreateArgs>& d);
};

struct IssueCloseArgs {
  static constexpr std::string_view record_name = "IssueCloseArgs";
  std::uint64_t number = 0;
  // An optional enum reads as std::nullopt when absent. Otherwise the last matched index is cast
  // back to CloseReason after the same bounds check.
  std::optional<CloseReason> reason;
  std::optional<std::string> comment;
  static void define(Def<IssueCloseArgs>& d);
};

struct ReopenArgs {
  static constexpr std::string_view record_name = "ReopenArgs";
  std::uint64_t number = 0;
  std::optional<std::string> comment;
  static void define(Def<ReopenArgs>& d);
};

struct IssueEditArgs {
  static constexpr std::string_view record_name = "IssueEditArgs";
  std::uint64_t number = 0;
  std::optional<std::string> title;
  BodyArgs body_args;
  std::vector<std::string> add_label;
  std::vector<std::string> remove_label;
  std::vector<std::string> add_assignee;
  std::vector<std::string> remove_assignee;
  std::optional<std::uint64_t> milestone;
  // A plain bool beside an optional milestone. The reader enforces no relation between them.
  bool remove_milestone = false;
  static void define(Def<IssueEditArgs>& d);
};

// pr

struct PrListArgs {
  static constexpr std::string_view record_name = "PrListArgs";
  // Same enum reading as IssueListArgs::state, over PrState's value table.
  PrState state = PrState::open;
  std::optional<std::string> base;
  std::optional<std::string> label;
  std::optional<std::string> author;
  bool draft = false;
  std::uint64_t limit = 20;
  static void define(Def<PrListArgs>& d);
};

struct PrViewArgs {
  static constexpr std::string_view record_name = "PrViewArgs";
  std::optional<std::uint64_t> number;
  bool comments = false;
  bool web = false;
  static void define(Def<PrViewArgs>& d);
};

struct PrCreateArgs {
  static constexpr std::string_view record_name = "PrCreateArgs";
  std::optional<std::string> title;
  BodyArgs body_args;
  std::optional<std::string> base;
  std::optional<std::string> head;
  std::optional<std::uint64_t> issue;
  bool fill = false;
  bool draft = false;
  bool no_push = false;
  static void define(Def<PrCreateArgs>& d);
};

struct PrCheckoutArgs {
  static constexpr std::string_view record_name = "PrCheckoutArgs";
  // Required like every plain number. PrCheckoutArgs has no optional way to fall back to the
  // current branch's pull request.
  std::uint64_t number = 0;
  std::optional<std::string> branch;
  bool force = false;
  static void define(Def<PrCheckoutArgs>& d);
};

struct PrDiffArgs {
  static constexpr std::string_view record_name = "PrDiffArgs";
  std::optional<std::uint64_t> number;
  bool name_only = false;
  std::string color = "auto";  // auto, always or never; the handler reads it
  static void define(Def<PrDiffArgs>& d);
};

struct PrChecksArgs {
  static constexpr std::string_view record_name = "PrChecksArgs";
  std::optional<std::uint64_t> number;
  bool watch = false;
  bool fail_fast = false;
  std::uint64_t interval = 10;  // seconds; 0 is taken as given
  static void define(Def<PrChecksArgs>& d);
};

struct PrReviewArgs {
  static constexpr std::string_view record_name = "PrReviewArgs";
  std::optional<std::uint64_t> number;
  bool approve = false;  // exactly one of approve, request_changes and comment
  bool request_changes = false;
  bool comment = false;
  // Including BodyArgs leaves this record's own group without members. A constraint over approve,
  // request_changes and comment would be a Def::group with Pick::exactly_one, which sets required
  // to true and multiple to false.
  BodyArgs body_args;
  static void define(Def<PrReviewArgs>& d);
};

struct PrMergeArgs {
  static constexpr std::string_view record_name = "PrMergeArgs";
  std::optional<std::uint64_t> number;
  bool keep_issue_open = false;
  bool admin = false;
  bool delete_branch = false;
  static void define(Def<PrMergeArgs>& d);
};

struct PrReadyArgs {
  static constexpr std::string_view record_name = "PrReadyArgs";
  std::optional<std::uint64_t> number;
  std::optional<std::string> summary;
  bool undo = false;
  static void define(Def<PrReadyArgs>& d);
};

// run

struct RunListArgs {
  static constexpr std::string_view record_name = "RunListArgs";
  std::optional<std::string> workflow;
  std::optional<std::string> branch;
  std::optional<std::string> event;
  std::optional<std::string> commit;
  // Optional number. A value that is not a number fails parse_number while parsing.
  std::optional<std::uint64_t> pr;
  std::uint64_t limit = 20;
  static void define(Def<RunListArgs>& d);
};

struct RunViewArgs {
  static constexpr std::string_view record_name = "RunViewArgs";
  std::optional<std::string> run;
  std::optional<std::string> job;
  bool log = false;
  bool log_failed = false;
  bool web = false;
  bool exit_status = false;
  static void define(Def<RunViewArgs>& d);
};

struct RunWatchArgs {
  static constexpr std::string_view record_name = "RunWatchArgs";
  std::optional<std::string> run;
  std::uint64_t interval = 3;  // seconds; 0 is taken as given
  static void define(Def<RunWatchArgs>& d);
};

struct RunLogsArgs {
  static constexpr std::string_view record_name = "RunLogsArgs";
  std::optional<std::string> run;
  std::optional<std::string> job;
  bool failed = false;
  // Plain number: the 60 is replaced on every successful read.
  std::uint64_t tail = 60;
  static void define(Def<RunLogsArgs>& d);
};

struct RunRerunArgs {
  static constexpr std::string_view record_name = "RunRerunArgs";
  std::optional<std::string> run;
  bool failed = false;
  std::optional<std::string> job;
  bool debug = false;
  static void define(Def<RunRerunArgs>& d);
};

// workflow, secret, cache, deploy, logs

struct WorkflowListArgs {
  static constexpr std::string_view record_name = "WorkflowListArgs";
  bool all = false;
  std::uint64_t limit = 50;
  static void define(Def<WorkflowListArgs>& d);
};

struct WorkflowViewArgs {
  static constexpr std::string_view record_name = "WorkflowViewArgs";
  std::optional<std::string> workflow;
  bool yaml = false;
  // Optional text with no value check of its own unless define adds one with check().
  std::optional<std::string> git_ref;
  bool web = false;
  static void define(Def<WorkflowViewArgs>& d);
};

struct WorkflowRunArgs {
  static constexpr std::string_view record_name = "WorkflowRunArgs";
  std::optional<std::string> workflow;
  std::optional<std::string> git_ref;
  std::vector<std::string> raw_field;  // KEY=VALUE, whole, in command-line order
  std::vector<std::string> field;
  static void define(Def<WorkflowRunArgs>& d);
};

struct SecretSetArgs {
  static constexpr std::string_view record_name = "SecretSetArgs";
  std::string name;
  std::optional<std::string> body;
  SecretScope scope;
  // Two repeatable lists. The reader appends each value in the order matched and never merges or
  // removes duplicates.
  std::vector<std::string> available_to;
  std::vector<std::string> brokered_host;
  std::optional<std::string> note;
  static void define(Def<SecretSetArgs>& d);
};

struct SecretDeleteArgs {
  static constexpr std::string_view record_name = "SecretDeleteArgs";
  std::string name;
  SecretScope scope;
  static void define(Def<SecretDeleteArgs>& d);
};

struct CacheListArgs {
  static constexpr std::string_view record_name = "CacheListArgs";
  std::optional<std::string> key;
  std::optional<std::string> git_ref;
  // Two enum fields, each read as a stored index checked against its own EnumInfo table before the
  // cast.
  CacheSort sort = CacheSort::last_accessed_at;
  Order order = Order::desc;
  std::uint64_t limit = 30;
  static void define(Def<CacheListArgs>& d);
};

struct CacheDeleteArgs {
  static constexpr std::string_view record_name = "CacheDeleteArgs";
  std::string entry;  // an id or a key: the handler tells them apart
  std::optional<std::string> git_ref;
  static void define(Def<CacheDeleteArgs>& d);
};

struct DeployListArgs {
  static constexpr std::string_view record_name = "DeployListArgs";
  std::optional<std::string> env;
  std::optional<std::string> state;
  std::optional<std::string> source;
  std::uint64_t limit = 20;
  static void define(Def<DeployListArgs>& d);
};

struct DeployViewArgs {
  static constexpr std::string_view record_name = "DeployViewArgs";
  // A required plain string. An absent id ends the read with a missing-argument error.
  std::string id;
  bool web = false;
  static void define(Def<DeployViewArgs>& d);
};

struct LogsArgs {
  static constexpr std::string_view record_name = "LogsArgs";
  std::optional<std::string> project;
  bool errors = false;
  std::optional<std::string> query;
  std::optional<std::string> level;
  std::optional<std::string> env;
  std::optional<std::string> service;
  std::optional<std::string> since;
  std::optional<std::string> state;
  bool follow = false;
  // Plain number, replaced on every successful read like the other limits.
  std::uint64_t limit = 50;
  static void define(Def<LogsArgs>& d);
};

// status, why, api, browse

struct StatusArgs {
  // With no fields, define binds nothing, Def has no readers, and read() always returns no error.
  // Unlike NoArgs, read_record still runs define and Def::groups still adds a group named
  // StatusArgs.
  static constexpr std::string_view record_name = "StatusArgs";
  static void define(Def<StatusArgs>& d);
};

struct WhyArgs {
  static constexpr std::string_view record_name = "WhyArgs";
  std::string target;
  std::optional<std::string> reference;
  static void define(Def<WhyArgs>& d);
};

struct ApiArgs {
  static constexpr std::string_view record_name = "ApiArgs";
  std::optional<std::string> endpoint;
  std::optional<std::string> list;  // "" when --list is given bare
  std::optional<std::string> method;
  std::vector<std::string> raw_field;  // KEY=VALUE, whole, in command-line order
  std::vector<std::string> field;
  std::vector<std::string> header;  // KEY:VALUE, whole
  std::optional<std::string> input;
  bool paginate = false;
  bool slurp = false;
  bool include = false;
  bool silent = false;
  static void define(Def<ApiArgs>& d);
};

struct BrowseArgs {
  static constexpr std::string_view record_name = "BrowseArgs";
  std::optional<std::string> target;
  std::optional<std::string> branch;
  bool settings = false;
  bool issues = false;
  bool pulls = false;
  bool actions = false;
  bool no_browser = false;
  static void define(Def<BrowseArgs>& d);
};

// session

struct SessionStartArgs {
  static constexpr std::string_view record_name = "SessionStartArgs";
  std::optional<std::uint64_t> issue;
  std::optional<std::uint64_t> pull;
  // An enum with a default initializer is still a plain field. Harness::other only stands before a
  // read, since the read either replaces it or fails.
  Harness harness = Harness::other;
  std::optional<std::string> harness_session_id;
  std::optional<std::string> title;
  std::optional<std::string> branch;
  std::optional<std::string> parent;
  std::optional<std::string> agent_type;
  std::optional<std::string> task;
  std::optional<std::string> prompt;
  std::optional<std::string> model;
  bool no_remember = false;
  static void define(Def<SessionStartArgs>& d);
};

struct SessionLogArgs {
  static constexpr std::string_view record_name = "SessionLogArgs";
  std::string text;  // "-": read it from stdin
  EventKind kind = EventKind::note;
  std::optional<std::string> tool;
  std::optional<std::string> key;
  static void define(Def<SessionLogArgs>& d);
};

struct SessionAttachArgs {
  static constexpr std::string_view record_name = "SessionAttachArgs";
  std::optional<std::uint64_t> issue;  // at least one of the five
  std::optional<std::uint64_t> pull;
  std::optional<std::string> branch;
  std::optional<std::string> head_commit;
  std::optional<std::string> title;
  static void define(Def<SessionAttachArgs>& d);
};

struct SessionEndArgs {
  static constexpr std::string_view record_name = "SessionEndArgs";
  std::optional<std::string> reason;
  std::optional<std::string> result;  // "-": read it from stdin
  static void define(Def<SessionEndArgs>& d);
};

struct SessionListArgs {
  static constexpr std::string_view record_name = "SessionListArgs";
  // An optional enum: std::nullopt when absent, so "any state" needs no extra value in
  // SessionState.
  std::optional<SessionState> state;
  std::optional<std::uint64_t> issue;
  std::optional<std::uint64_t> pull;
  std::uint64_t limit = 20;
  std::optional<std::string> path;
  bool subagents = false;
  static void define(Def<SessionListArgs>& d);
};

struct SessionAcknowledgeArgs {
  static constexpr std::string_view record_name = "SessionAcknowledgeArgs";
  std::vector<std::string> updates;  // 1 to 100 ids, in command-line order
  std::string note;
  std::optional<std::string> session;
  static void define(Def<SessionAcknowledgeArgs>& d);
};

struct SessionTouchArgs {
  static constexpr std::string_view record_name = "SessionTouchArgs";
  std::vector<std::string> file;  // at least one of the five lists holds something
  std::vector<std::string> commit;
  std::vector<std::string> branch;
  std::vector<std::uint64_t> pull;
  std::vector<std::uint64_t> issue;
  static void define(Def<SessionTouchArgs>& d);
};

// work

struct WorkClaimArgs {
  static constexpr std::string_view record_name = "WorkClaimArgs";
  std::optional<std::uint64_t> number;  // exactly one of number and title
  std::optional<std::string> title;
  std::optional<std::string> body;
  std::optional<std::string> note;
  std::optional<std::uint64_t> ttl;  // minutes, 1 to 240
  static void define(Def<WorkClaimArgs>& d);
};

struct WorkReleaseArgs {
  static constexpr std::string_view record_name = "WorkReleaseArgs";
  std::uint64_t number = 0;
  std::optional<std::string> reason;
  static void define(Def<WorkReleaseArgs>& d);
};

struct WorkHandoffArgs {
  static constexpr std::string_view record_name = "WorkHandoffArgs";
  std::uint64_t number = 0;
  std::optional<std::string> to;  // anyone when absent
  std::string note;
  static void define(Def<WorkHandoffArgs>& d);
};

struct WorkEventsArgs {
  static constexpr std::string_view record_name = "WorkEventsArgs";
  bool follow = false;
  // Two repeatable lists of different element types. The strings pass through as text, while each
  // issue passes parse_number.
  std::vector<std::string> types;
  std::vector<std::uint64_t> issues;
  std::optional<std::string> since;
  std::optional<std::string> after;
  std::uint64_t limit = 20;
  static void define(Def<WorkEventsArgs>& d);
};

struct WorkDispatchArgs {
  static constexpr std::string_view record_name = "WorkDispatchArgs";
  std::optional<std::uint64_t> number;  // exactly one of number and title
  std::optional<std::string> title;
  std::optional<std::string> body;
  std::optional<std::string> instruction;
  // Optional enum: std::nullopt when absent, otherwise the matched index cast back to
  // DispatchMode.
  std::optional<DispatchMode> mode;
  bool handoff = false;
  bool managed = false;
  static void define(Def<WorkDispatchArgs>& d);
};

// alias, completion, push

struct AliasSetArgs {
  static constexpr std::string_view record_name = "AliasSetArgs";
  // Both fields are required plain strings. A `name` data member is why the group name comes from
  // record_name.
  std::string name;
  std::string expansion;
  static void define(Def<AliasSetArgs>& d);
};

struct AliasDeleteArgs {
  static constexpr std::string_view record_name = "AliasDeleteArgs";
  std::string name;
  static void define(Def<AliasDeleteArgs>& d);
};

struct CompletionArgs {
  static constexpr std::string_view record_name = "CompletionArgs";
  // Plain enum: a successful read always sets it from a matched index, so Shell::bash is only the
  // value before reading.
  Shell shell = Shell::bash;
  static void define(Def<CompletionArgs>& d);
};

struct PushArgs {
  static constexpr std::string_view record_name = "PushArgs";
  std::optional<std::string> image;
  std::optional<std::string> target;  // --as
  // A plain std::uint64_t like the limits: replaced on a successful read, or the read fails.
  std::uint64_t chunk_size = 94371840;
  bool token_stdin = false;
  // Def::add rejects a plain std::filesystem::path, so a path field must be optional. The argument
  // is marked is_path, its text is held as a std::string in the matches, and it is built into a
  // path only when read.
  std::optional<std::filesystem::path> archive;
  static void define(Def<PushArgs>& d);
};

// The sub-command choices, alternatives in help order.

using AuthCommand =
    std::variant<Sub<"login", LoginArgs>, Sub<"logout", AccountArgs>, Sub<"status", AuthStatusArgs>,
                 Sub<"token", AccountArgs>, Sub<"switch", AccountArgs>,
                 Sub<"setup-git", SetupGitArgs>, Sub<"git-credential", GitCredentialArgs>>;

using RepoCommand = std::variant<Sub<"view", RepoViewArgs>, Sub<"clone", RepoCloneArgs>,
                                 Sub<"create", RepoCreateArgs>, Sub<"list", RepoListArgs>>;

using IssueCommand = std::variant<Sub<"list", IssueListArgs>, Sub<"view", IssueViewArgs>,
                                  Sub<"create", IssueCreateArgs>, Sub<"comment", CommentArgs>,
                                  Sub<"close", IssueCloseArgs>, Sub<"reopen", ReopenArgs>,
                                  Sub<"edit", IssueEditArgs>>;

using PrCommand =
    std::variant<Sub<"list", PrListArgs>, Sub<"view", PrViewArgs>, Sub<"create", PrCreateArgs>,
                 Sub<"checkout", PrCheckoutArgs>, Sub<"diff", PrDiffArgs>,
                 Sub<"checks", PrChecksArgs>, Sub<"review", PrReviewArgs>,
                 Sub<"merge", PrMergeArgs>, Sub<"ready", PrReadyArgs>, Sub<"comment", CommentArgs>,
                 Sub<"close", PrSelect>, Sub<"reopen", PrSelect>>;

using RunCommand =
    std::variant<Sub<"list", RunListArgs>, Sub<"view", RunViewArgs>, Sub<"watch", RunWatchArgs>,
                 Sub<"logs", RunLogsArgs>, Sub<"rerun", RunRerunArgs>, Sub<"cancel", RunSelect>>;

using WorkflowCommand = std::variant<Sub<"list", WorkflowListArgs>, Sub<"view", WorkflowViewArgs>,
                                     Sub<"run", WorkflowRunArgs>, Sub<"enable", WorkflowSelect>,
                                     Sub<"disable", WorkflowSelect>>;

using SecretCommand = std::variant<Sub<"list", SecretScope>, Sub<"set", SecretSetArgs>,
                                   Sub<"delete", SecretDeleteArgs>>;

using CacheCommand =
    std::variant<Sub<"list", CacheListArgs>, Sub<"usage">, Sub<"delete", CacheDeleteArgs>>;

using DeployCommand = std::variant<Sub<"list", DeployListArgs>, Sub<"view", DeployViewArgs>>;

using SessionCommand =
    std::variant<Sub<"start", SessionStartArgs>, Sub<"heartbeat">, Sub<"log", SessionLogArgs>,
                 Sub<"attach", SessionAttachArgs>, Sub<"end", SessionEndArgs>,
                 Sub<"list", SessionListArgs>, Sub<"view", SessionViewArgs>,
                 Sub<"updates", SessionViewArgs>, Sub<"acknowledge", SessionAcknowledgeArgs>,
                 Sub<"touch", SessionTouchArgs>>;

using WorkCommand =
    std::variant<Sub<"context", WorkNumber>, Sub<"claim", WorkClaimArgs>,
                 Sub<"release", WorkReleaseArgs>, Sub<"handoff", WorkHandoffArgs>, Sub<"list">,
                 Sub<"block", WorkBlockArgs>, Sub<"unblock", WorkBlockArgs>,
                 Sub<"events", WorkEventsArgs>, Sub<"dispatch", WorkDispatchArgs>>;

using AliasCommand =
    std::variant<Sub<"set", AliasSetArgs>, Sub<"list">, Sub<"delete", AliasDeleteArgs>>;

}  // namespace skiv::cli
