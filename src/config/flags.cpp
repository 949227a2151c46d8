/*
 * Turns the command line into a Config by way of one table, in which a row ties a flag's name and
 * help text to a pointer to a Config member. The type of that pointer selects a FlagType
 * specialization through std::visit, and that specialization parses, prints and describes the
 * value. parseFlags walks the arguments and writes into the caller's Config as it goes, while the
 * usage list and flagValues run over the same rows. Failures, and the requests for help or the
 * version, come back as a FlagExit carrying an exit code and the text to print, so nothing here
 * prints or ends the process.
 */
#include "config/flags.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <variant>

#include "util/duration.h"
#include "util/quote.h"

namespace rvl {
namespace {

using StringField = std::string Config::*;
using BoolField = bool Config::*;
using IntField = std::int64_t Config::*;
using DurationField = std::chrono::nanoseconds Config::*;
// A duration, or "auto": the delay becomes the limit of the wait for a page that is done.
struct DelayField {
  // Holds the fixed wait, or the upper limit of the wait while untilQuiet is set; the two fields
  // are written together so that they never disagree.
  DurationField delay;
  BoolField untilQuiet;
};

constexpr std::string_view kAutoDelay = "auto";

// One row of the table. Since `field` is a pointer to a member and not to an object, the same row
// serves the Config being filled and the one that holds the defaults. The array's size must equal
// its number of rows: a spare element would have a null name, which the lookup and the usage list
// both read.
struct Flag {
  const char* name;
  std::variant<StringField, BoolField, IntField, DurationField, DelayField> field;
  const char* help;
};

// Sorted by name, the order of the usage list.
const std::array<Flag, 26> kFlags{{
    {"accounts", &Config::accounts,
     "File of accounts as htpasswd writes it (bcrypt or SHA-512-crypt): every user signs in, and a user is an account; empty = a user is a client address"},
    {"admin", &Config::admin,
     "Networks of the owner, who alone may stop RVL (/shutdown/) and see its settings (/about/); none = nobody"},
    {"allow", &Config::allow,
     "Networks whose clients are served, e.g. 192.168.1.0/24,::1/128; any = everyone"},
    {"b", &Config::browserPath,
     "browser executable path (e.g., /Applications/Brave Browser.app/Contents/MacOS/Brave Browser)"},
    {"block", &Config::block,
     "Networks the browser never loads, e.g. 127.0.0.0/8,::1/128; none = only RVL itself"},
    {"dl", &Config::downloadMiB,
     "MiB of the largest file downloaded for the user (0 = no downloads)"},
    {"ex", &Config::storeAge,
     "Expire stored pictures, maps and html images not used within this time (0 = never)"},
    {"g", &Config::fgeom, "Geometry: width x height x colors, height can be 0 for unlimited"},
    {"h", &Config::headless, "Headless mode / hide browser window (default true)"},
    {"is", &Config::defImgSize, "html mode default image size"},
    {"jobs", &Config::browserJobs,
     "Most requests of different users that the browser works on at once (0 = no cap)"},
    {"l", &Config::addr, "Listen address:port, default :8080"},
    {"m", &Config::rvlMode, "RVL Mode: ismap|html|read (read: the reader view, the page's main content only)"},
    {"mc", &Config::maxConns,
     "Most connections open at once (0 = derived from the open-file limit)"},
    {"n", &Config::noDel, "Do not free maps and images after use"},
    {"q", &Config::defJpgQual, "Jpeg image quality, default 75%"},
    {"ra", &Config::readableAscii,
     "html mode: write non-ASCII text as readable ASCII (&#233; references, look-alikes, transliteration); false writes dots"},
    {"s", DelayField{&Config::delay, &Config::delayUntilQuiet},
     "Delay/sleep after page is rendered and before screenshot is taken; auto = until the page is done, at most 5s"},
    {"se", &Config::searchEng, "Search engine string"},
    {"sm", &Config::storeMiB,
     "MiB held by stored pictures, maps and html images, oldest evicted first (0 = no cap)"},
    {"state", &Config::stateDir,
     "Folder where each user's cookies are kept across restarts and closed sessions; empty = nothing is kept"},
    {"t", &Config::defType, "Image type: zif|png|gif|jpg"},
    {"tm", &Config::textMode,
     "Mode for text browsers (Lynx, w3m, ELinks, Links in text mode) when the request names none; empty = -m"},
    {"ua", &Config::userAgent, "override chrome user agent (uafeed=fetch from API, empty=default)"},
    {"ui", &Config::htmFnam, "HTML template file for the UI"},
    {"users", &Config::maxUsers,
     "Most users (client addresses, or accounts with -accounts) with a browser context of their own at once (0 = all share one tab)"},
}};

// The match is exact and case-sensitive. The pointer leads into the static table, so it stays
// valid; null means that no row has this name.
const Flag* findFlag(std::string_view name) {
  auto it = std::ranges::find_if(kFlags, [&](const Flag& f) { return name == f.name; });
  return it == kFlags.end() ? nullptr : &*it;
}

// Accepts just the spellings listed, so "yes" or "tRUE" fails and leaves `out` as it was.
bool parseBool(std::string_view s, bool& out) {
  for (auto t : {"1", "t", "T", "true", "TRUE", "True"}) {
    if (s == t) return out = true, true;
  }
  for (auto f : {"0", "f", "F", "false", "FALSE", "False"}) {
    if (s == f) return out = false, true;
  }
  return false;
}

// std::from_chars takes no plus sign, so one is removed first: "+5" gives 5.
bool parseInt(std::string_view s, std::int64_t& out) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return false;
  auto res = std::from_chars(s.data(), s.data() + s.size(), out);
  // The end pointer must reach the end of the text, otherwise "12x" would pass as 12. By then
  // `out` may already hold the 12, so its value means nothing after a false return. A number
  // beyond 64 bits fails through `ec`.
  return res.ec == std::errc() && res.ptr == s.data() + s.size();
}

// What each type of flag is to the program: its name in the usage list (empty: it takes no value
// of its own), how a value is read into its field (false when the value does not parse), how its
// value is shown, and how its default is shown (empty: none worth showing). A new type of flag is
// one more of these.
template <class F>
struct FlagType;

template <>
struct FlagType<StringField> {
  static constexpr const char* kName = "string";
  static bool set(StringField f, std::string_view value, Config& c) {
    c.*f = std::string(value);
    return true;
  }
  static std::string text(StringField f, const Config& c) { return c.*f; }
  static std::string defaultText(StringField f, const Config& d) { return (d.*f).empty() ? "" : quote(d.*f); }
};

// The empty kName does two jobs: the usage list prints no type after the flag, and the error for a
// bad value says "true or false" instead. A default of false is not shown.
template <>
struct FlagType<BoolField> {
  static constexpr const char* kName = "";
  static bool set(BoolField f, std::string_view value, Config& c) { return parseBool(value, c.*f); }
  static std::string text(BoolField f, const Config& c) { return c.*f ? "true" : "false"; }
  static std::string defaultText(BoolField f, const Config& d) { return d.*f ? "true" : ""; }
};

// A default of 0 counts as not worth showing; the help texts of such flags explain what 0 means.
template <>
struct FlagType<IntField> {
  static constexpr const char* kName = "int";
  static bool set(IntField f, std::string_view value, Config& c) { return parseInt(value, c.*f); }
  static std::string text(IntField f, const Config& c) { return std::to_string(c.*f); }
  static std::string defaultText(IntField f, const Config& d) { return d.*f == 0 ? "" : std::to_string(d.*f); }
};

template <>
struct FlagType<DurationField> {
  static constexpr const char* kName = "duration";
  static bool set(DurationField f, std::string_view value, Config& c) {
    auto d = parseDuration(value);
    // Assigned only after a successful parse, so a bad duration leaves the earlier value in place.
    if (d) c.*f = *d;
    return d.has_value();
  }
  static std::string text(DurationField f, const Config& c) { return formatDuration(c.*f); }
  static std::string defaultText(DurationField f, const Config& d) {
    return d.*f == std::chrono::nanoseconds::zero() ? "" : formatDuration(d.*f);
  }
};

template <>
struct FlagType<DelayField> {
  static constexpr const char* kName = "duration";
  static bool set(DelayField f, std::string_view value, Config& c) {
    // Both fields are set again, because an earlier -s may have changed them: "-s 2s -s auto" ends
    // with the 5 s limit and untilQuiet true.
    if (value == kAutoDelay) {
      c.*f.delay = kAutoDelayLimit;
      c.*f.untilQuiet = true;
      return true;
    }
    auto d = parseDuration(value);
    // The comma keeps both assignments under the `if`. Member access binds tighter than `.*`, so
    // `c.*f.delay` means `c.*(f.delay)`.
    if (d) c.*f.delay = *d, c.*f.untilQuiet = false;
    return d.has_value();
  }
  static std::string text(DelayField f, const Config& c) {
    // In auto mode the limit is left out, and the word shown is one that `set` reads back.
    return c.*f.untilQuiet ? std::string(kAutoDelay) : formatDuration(c.*f.delay);
  }
  static std::string defaultText(DelayField f, const Config& d) { return text(f, d); }
};

// Stores `value` into the flag's field; false when it does not parse for the flag's type.
bool setValue(const Flag& flag, std::string_view value, Config& out) {
  return std::visit([&](auto field) { return FlagType<decltype(field)>::set(field, value, out); }, flag.field);
}

// The flag's default as the usage list shows it, from a default-constructed configuration.
std::string defaultText(const Flag& flag) {
  // A separate Config, not the one being filled, so flags already read don't alter the list: after
  // "-is 300" and then an unknown flag, the usage still shows 200.
  static const Config defaults;
  return std::visit([&](auto field) { return FlagType<decltype(field)>::defaultText(field, defaults); }, flag.field);
}

const char* typeName(const Flag& flag) {
  return std::visit([](auto field) { return FlagType<decltype(field)>::kName; }, flag.field);
}

// Ends parsing with exit code 2 and the error line above the full usage list; help and version use
// code 0.
std::expected<void, FlagExit> reject(std::string_view program, const std::string& line) {
  return std::unexpected(FlagExit{2, line + "\n" + flagUsage(program)});
}

}  // namespace

std::string flagUsage(std::string_view program) {
  std::string out = fmt::format("Usage of {}:\n", program);
  for (const Flag& flag : kFlags) {
    out += fmt::format("  -{}", flag.name);
    if (*typeName(flag) != '\0') out += fmt::format(" {}", typeName(flag));
    out += fmt::format("\n    \t{}", flag.help);
    // Help texts that already say "default <value>" are not repeated; one that merely lists the
    // choices (zif|png|gif|jpg) still gets its default.
    std::string def = defaultText(flag);
    // Strings arrive quoted, but help texts name their default without quotes. For -l the default
    // `":8080"` becomes `:8080`, "default :8080" is found in the help, and nothing is added; -is
    // has no such words and gets "(default 200)".
    std::string bare = def.size() >= 2 && def.front() == '"' ? def.substr(1, def.size() - 2) : def;
    if (!def.empty() && std::string_view(flag.help).find("default " + bare) == std::string_view::npos) {
      out += fmt::format(" (default {})", def);
    }
    out += '\n';
  }
  out += "  -passwd NAME\n    \tRead a password from standard input, print the accounts line of NAME and exit\n";
  out += fmt::format("  -version\n    \tPrint the version ({}) and exit\n", kVersion);
  return out;
}

// Pairs follow the table's order, with strings unquoted, unlike the defaults in the usage list.
std::vector<std::pair<std::string, std::string>> flagValues(const Config& config) {
  std::vector<std::pair<std::string, std::string>> values;
  for (const Flag& flag : kFlags) {
    std::string text = std::visit([&](auto field) { return FlagType<decltype(field)>::text(field, config); }, flag.field);
    values.emplace_back(flag.name, std::move(text));
  }
  return values;
}

// Flags are applied from left to right, so a repeated flag keeps its last value, and after an
// error `out` still holds what the earlier flags set. Arguments from the first one that is not a
// flag onwards are left unread, without an error.
std::expected<void, FlagExit> parseFlags(const std::vector<std::string>& args, Config& out) {
  std::string_view program = args.empty() ? "rvl" : std::string_view(args[0]);
  for (std::size_t i = 1; i < args.size();) {
    std::string_view arg = args[i];
    // A lone "-" is too short to be a flag and ends them, as does a plain word.
    if (arg.size() < 2 || arg[0] != '-') break;
    std::size_t dashes = 1;
    if (arg[1] == '-') {
      if (arg.size() == 2) break;  // "--" ends the flags
      dashes = 2;
    }
    std::string_view name = arg.substr(dashes);
    // Catches "---x", "-=x" and "--=x", which have no usable name once the dashes are gone.
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return reject(program, fmt::format("bad flag syntax: {}", arg));
    }
    ++i;
    std::optional<std::string_view> value;
    // Cut at the first '=', so a value may contain more of them, as a search address ending in
    // "q=" does.
    if (auto eq = name.find('='); eq != std::string_view::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    const Flag* flag = findFlag(name);
    // The table is searched first, so -h is the headless switch, and help is reached by -help or
    // --help.
    if (flag == nullptr) {
      if (name == "help") return std::unexpected(FlagExit{0, flagUsage(program)});
      if (name == "version") return std::unexpected(FlagExit{0, fmt::format("RVL {}\n", kVersion)});
      return reject(program, fmt::format("flag provided but not defined: -{}", name));
    }
    // A switch never takes the next argument: "-h false" sets it to true and then stops at
    // "false", so turning it off needs "-h=false".
    if (std::holds_alternative<BoolField>(flag->field)) {
      if (!value) value = "true";
    } else if (!value) {
      if (i >= args.size()) {
        return reject(program, fmt::format("flag needs an argument: -{}", name));
      }
      // The next argument is taken whatever it looks like, even with a leading dash, which lets
      // "-is -1" reach the integer parser.
      value = args[i++];
    }
    if (!setValue(*flag, *value, out)) {
      return reject(program, fmt::format("invalid value {} for flag -{}: expected {}", quote(*value),
                                         name, *typeName(*flag) ? typeName(*flag) : "true or false"));
    }
  }
  return {};
}

}  // namespace rvl
