/*
 * Turns template text into a tree of nodes once, then walks that tree for each page and writes
 * text through a sink. Parsing goes in two layers: the text is cut at its tags, and the inside of
 * a tag is split into tokens from which expressions and conditions are built. An if block recurses
 * into the same node parser, which hands back the keyword that stopped it. Execution looks fields
 * up by name in the caller's data, so an unknown field shows up only when its expression is
 * reached. A Template must come from parse before it can be executed.
 */
#include "ui/template.h"

#include <fmt/format.h>

#include <cctype>
#include <charconv>
#include <optional>

#include "ui/printf_format.h"

namespace rvl::tmpl {

// ---- The parsed form ----

struct Expr {
  enum Kind { kField, kString, kInt, kFloat, kFormat } kind = kString;
  std::string text;         // field name or string literal
  // Holds the value of kInt, as d holds that of kFloat; kind decides which one is read.
  std::int64_t i = 0;
  double d = 0;
  std::vector<Expr> args;   // kFormat: the format, then its arguments
};

// With kTruth only lhs counts and rhs keeps its defaults; kEq and kNe use both sides.
struct Cond {
  Expr lhs;
  enum Op { kTruth, kEq, kNe } op = kTruth;
  Expr rhs;
};

// Holds a vector of Node before Node is complete, which std::vector allows for a member as long as
// Node is defined before the vector is used.
struct Branch {
  Cond cond;
  std::vector<Node> body;
};

// One piece of the template; kind decides which fields are filled: text for kText, expr for
// kOutput, branches and elseBody for kIf. The line is where the piece starts, and execution errors
// report it.
struct Node {
  enum Kind { kText, kOutput, kIf } kind = kText;
  int line = 0;
  std::string text;
  Expr expr;
  std::vector<Branch> branches;  // kIf: the if and elif branches
  std::vector<Node> elseBody;
};

namespace {

Node makeNode(Node::Kind kind, int line, std::string text = {}) {
  Node n;
  n.kind = kind;
  n.line = line;
  n.text = std::move(text);
  return n;
}

// ---- Tokens inside a tag ----

struct Token {
  enum Kind { kIdent, kString, kNumber, kOp, kEnd } kind = kEnd;
  std::string text;
};

// Splits the inside of a tag, without its delimiters, into tokens and closes the list with kEnd,
// which TokenReader relies on. Errors carry no position here; the Parser adds name and line.
Result<std::vector<Token>> tokenize(std::string_view s) {
  std::vector<Token> out;
  std::size_t i = 0;
  while (i < s.size()) {
    // Unsigned, because the <cctype> functions are undefined for negative char values, which bytes
    // above 127 can be.
    unsigned char c = s[i];
    if (std::isspace(c)) {
      ++i;
    } else if (std::isalpha(c) || c == '_') {
      std::size_t j = i;
      while (j < s.size() && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_')) ++j;
      out.push_back({Token::kIdent, std::string(s.substr(i, j - i))});
      i = j;
    } else if (std::isdigit(c) || ((c == '-' || c == '+') && i + 1 < s.size() &&
                                   std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      std::size_t j = i + 1;
      while (j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == '.')) ++j;
      // Takes digits and dots without checking them: "1.2.3" becomes one token here and is refused
      // by parsePrimary.
      out.push_back({Token::kNumber, std::string(s.substr(i, j - i))});
      i = j;
    } else if (c == '"' || c == '\'') {
      std::string text;
      std::size_t j = i + 1;
      for (; j < s.size() && s[j] != static_cast<char>(c); ++j) {
        if (s[j] == '\\' && j + 1 < s.size()) {
          // \n and \t become control characters; any other escaped character stands for itself, so
          // \" puts a quote into the text without ending it.
          char e = s[++j];
          text += e == 'n' ? '\n' : e == 't' ? '\t' : e;
        } else {
          text += s[j];
        }
      }
      if (j >= s.size()) return fail("unterminated string");
      out.push_back({Token::kString, std::move(text)});
      i = j + 1;
    } else if ((c == '=' || c == '!') && i + 1 < s.size() && s[i + 1] == '=') {
      out.push_back({Token::kOp, std::string(s.substr(i, 2))});
      i += 2;
    } else if (c == '|' || c == '(' || c == ')' || c == ',') {
      out.push_back({Token::kOp, std::string(1, static_cast<char>(c))});
      ++i;
    } else {
      return fail(fmt::format("unexpected character '{}'", static_cast<char>(c)));
    }
  }
  out.push_back({Token::kEnd, ""});
  return out;
}

// Reads tokens one by one. The list must not be empty and must end with kEnd: next() stays on the
// last token instead of running past it, so peek() is valid however often next() is called.
class TokenReader {
 public:
  explicit TokenReader(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}
  const Token& peek() const { return tokens_[pos_]; }
  Token next() { return pos_ + 1 < tokens_.size() ? tokens_[pos_++] : tokens_[pos_]; }
  bool atOp(std::string_view op) const { return peek().kind == Token::kOp && peek().text == op; }

 private:
  std::vector<Token> tokens_;
  std::size_t pos_ = 0;
};

Result<Expr> parsePrimary(TokenReader& in) {
  Token t = in.next();
  Expr e;
  switch (t.kind) {
    case Token::kIdent:
      e.kind = Expr::kField;
      e.text = t.text;
      return e;
    case Token::kString:
      e.kind = Expr::kString;
      e.text = t.text;
      return e;
    case Token::kNumber: {
      std::string_view n = t.text;
      // std::from_chars accepts a leading minus but not a plus.
      if (n.front() == '+') n.remove_prefix(1);
      bool isFloat = n.find('.') != std::string_view::npos;
      auto res = isFloat ? std::from_chars(n.data(), n.data() + n.size(), e.d)
                         : std::from_chars(n.data(), n.data() + n.size(), e.i);
      // An integer too large for 64 bits fails by its error code, and "1.2.3" because reading
      // stops at the second dot, before the end of the token.
      if (res.ec != std::errc() || res.ptr != n.data() + n.size()) {
        return fail(fmt::format("bad number {}", t.text));
      }
      e.kind = isFloat ? Expr::kFloat : Expr::kInt;
      return e;
    }
    case Token::kEnd:
      return fail("missing value");
    default:
      return fail(fmt::format("unexpected \"{}\"", t.text));
  }
}

// A value, optionally piped through the format filter: "%.1f"|format(Zoom).
Result<Expr> parseExpr(TokenReader& in) {
  auto e = parsePrimary(in);
  if (!e) return e;
  // Each filter wraps what came before it as args[0], so in A|format(B)|format(C) the result of
  // the first format is the pattern of the second.
  while (in.atOp("|")) {
    in.next();
    Token filter = in.next();
    if (filter.kind != Token::kIdent) return fail("missing filter name after |");
    if (filter.text != "format") return fail(fmt::format("unknown filter \"{}\"", filter.text));
    Expr f;
    f.kind = Expr::kFormat;
    f.args.push_back(std::move(*e));
    if (in.atOp("(")) {
      in.next();
      // Ends even when the closing parenthesis is absent, as parseExpr fails with "missing value"
      // at kEnd. A comma just before the parenthesis is accepted.
      while (!in.atOp(")")) {
        auto arg = parseExpr(in);
        if (!arg) return arg;
        f.args.push_back(std::move(*arg));
        if (in.atOp(",")) {
          in.next();
        } else if (!in.atOp(")")) {
          return fail("expected , or ) in filter arguments");
        }
      }
      in.next();
    }
    e = std::move(f);
  }
  return e;
}

// Parses a whole condition up to kEnd: one value, or two joined by == or !=. Anything after that
// is an error, so comparisons cannot be chained.
Result<Cond> parseCond(TokenReader& in) {
  Cond c;
  RVL_TRY(lhs, parseExpr(in));
  c.lhs = std::move(lhs);
  if (in.atOp("==") || in.atOp("!=")) {
    c.op = in.next().text == "==" ? Cond::kEq : Cond::kNe;
    RVL_TRY(rhs, parseExpr(in));
    c.rhs = std::move(rhs);
  }
  if (in.peek().kind != Token::kEnd) return fail(fmt::format("unexpected \"{}\"", in.peek().text));
  return c;
}

// ---- Text and tags ----

class Parser {
 public:
  Parser(std::string_view name, std::string_view src) : name_(name), src_(src) {}

  Result<std::vector<Node>> parseAll() {
    std::vector<Node> nodes;
    RVL_TRY(stop, parseNodes(nodes));
    // At the top level no if is open, so an elif, else or endif that comes back here has no
    // partner.
    if (!stop.keyword.empty()) {
      return error(stop.line, fmt::format("unexpected {{% {} %}}", stop.keyword));
    }
    return nodes;
  }

 private:
  // Why parseNodes stopped. The tokens after the keyword are kept without their kEnd, so that an
  // empty rest means a bare keyword.
  struct Stop {
    std::string keyword;  // elif, else, endif; empty at the end of the text
    int line = 0;
    std::vector<Token> rest;
  };

  std::unexpected<Error> error(int line, std::string_view message) const {
    return fail(fmt::format("template: {}:{}: {}", name_, line, message));
  }

  // Finds the end of a tag that started at pos_, skipping quoted text.
  std::optional<std::size_t> tagEnd(std::string_view close) const {
    char quote = 0;
    for (std::size_t i = pos_ + 2; i + 1 < src_.size() + 1; ++i) {
      char c = src_[i];
      if (quote) {
        if (c == '\\') ++i;
        else if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (src_.substr(i, close.size()) == close) {
        return i;
      }
    }
    return std::nullopt;
  }

  // The one place that moves pos_, so that line_ keeps counting the newlines passed.
  void advance(std::size_t to) {
    for (std::size_t i = pos_; i < to; ++i) line_ += src_[i] == '\n';
    pos_ = to;
  }

  // Appends nodes until the end of the text or a block keyword, which it returns.
  Result<Stop> parseNodes(std::vector<Node>& nodes) {
    while (pos_ < src_.size()) {
      // A brace opens a tag only when {, % or # follows; other braces, as in style sheets and
      // scripts, stay text. A brace that is the last character is text too.
      std::size_t open = src_.find('{', pos_);
      while (open != std::string_view::npos && open + 1 < src_.size() &&
             src_[open + 1] != '{' && src_[open + 1] != '%' && src_[open + 1] != '#') {
        open = src_.find('{', open + 1);
      }
      if (open == std::string_view::npos || open + 1 >= src_.size()) open = src_.size();
      if (open > pos_) {
        nodes.push_back(makeNode(Node::kText, line_, std::string(src_.substr(pos_, open - pos_))));
        advance(open);
      }
      if (pos_ >= src_.size()) break;

      char kind = src_[pos_ + 1];
      std::string_view close = kind == '{' ? "}}" : kind == '%' ? "%}" : "#}";
      // Taken before advance(), so errors in a tag that spans lines name the line where it opens.
      int line = line_;
      auto end = tagEnd(close);
      if (!end) return error(line, fmt::format("unclosed tag, expected {}", close));
      // For "{{ A }}" at position 0 the end is 5, so inner is the 3 characters " A " and parsing
      // goes on at 7. Each closing mark is two characters long.
      std::string_view inner = src_.substr(pos_ + 2, *end - pos_ - 2);
      advance(*end + 2);
      // A comment leaves no node, but its newlines have been counted by advance() above.
      if (kind == '#') continue;

      auto tokens = tokenize(inner);
      if (!tokens) return error(line, tokens.error().message);
      TokenReader in(std::move(*tokens));
      if (kind == '{') {
        auto e = parseExpr(in);
        if (!e) return error(line, e.error().message);
        if (in.peek().kind != Token::kEnd) {
          return error(line, fmt::format("unexpected \"{}\"", in.peek().text));
        }
        Node n = makeNode(Node::kOutput, line);
        n.expr = std::move(*e);
        nodes.push_back(std::move(n));
        continue;
      }
      Token keyword = in.next();
      if (keyword.kind != Token::kIdent) return error(line, "missing statement");
      if (keyword.text == "if") {
        RVL_TRY(node, parseIf(in, line));
        nodes.push_back(std::move(node));
      } else if (keyword.text == "elif" || keyword.text == "else" || keyword.text == "endif") {
        std::vector<Token> rest;
        while (in.peek().kind != Token::kEnd) rest.push_back(in.next());
        // Leaves the keyword to the parseIf that called, which knows whether it fits there. A
        // nested if has consumed its own endif by then.
        return Stop{keyword.text, line, std::move(rest)};
      } else {
        return error(line, fmt::format("unknown statement \"{}\"", keyword.text));
      }
    }
    return Stop{};
  }

  // Builds the node for a whole if block, from the tokens after "if" to its endif. {% if A %}x{%
  // elif B %}y{% else %}z{% endif %} gives two branches, with bodies x and y, and elseBody z.
  Result<Node> parseIf(TokenReader& in, int line) {
    Node node = makeNode(Node::kIf, line);
    auto cond = parseCond(in);
    if (!cond) return error(line, cond.error().message);
    node.branches.push_back(Branch{std::move(*cond), {}});
    for (;;) {
      // The body is filled in place; the reference stays valid because branches grows only after
      // parseNodes has returned.
      RVL_TRY(stop, parseNodes(node.branches.back().body));
      if (stop.keyword.empty()) return error(line, "{% if %} without {% endif %}");
      if (stop.keyword == "endif" || stop.keyword == "else") {
        if (!stop.rest.empty()) {
          return error(stop.line, fmt::format("unexpected \"{}\"", stop.rest.front().text));
        }
      }
      if (stop.keyword == "endif") return node;
      if (stop.keyword == "else") {
        // After else only endif may follow; a second else or a later elif is reported as
        // unexpected.
        RVL_TRY(last, parseNodes(node.elseBody));
        if (last.keyword != "endif") {
          return last.keyword.empty()
                     ? error(line, "{% if %} without {% endif %}")
                     : error(last.line, fmt::format("unexpected {{% {} %}}", last.keyword));
        }
        if (!last.rest.empty()) {
          return error(last.line, fmt::format("unexpected \"{}\"", last.rest.front().text));
        }
        return node;
      }
      // Puts back the end mark that parseNodes left out, which parseCond and TokenReader need.
      stop.rest.push_back({Token::kEnd, ""});
      TokenReader elifIn(std::move(stop.rest));
      auto elifCond = parseCond(elifIn);
      if (!elifCond) return error(stop.line, elifCond.error().message);
      node.branches.push_back(Branch{std::move(*elifCond), {}});
    }
  }

  std::string_view name_;
  std::string_view src_;
  std::size_t pos_ = 0;
  int line_ = 1;
};

// ---- Execution ----

class Executor {
 public:
  Executor(const std::string& name, const Data& data, const Sink& out)
      : name_(name), data_(data), out_(out) {}

  Status run(const std::vector<Node>& nodes) {
    for (const Node& n : nodes) {
      switch (n.kind) {
        case Node::kText:
          out_(n.text);
          break;
        case Node::kOutput: {
          RVL_TRY(v, eval(n.expr, n.line));
          // String literals and formatted results are escaped as well; only a value marked as
          // markup goes out as it is.
          out_(v.markup ? valueText(v) : escapeHtml(valueText(v)));
          break;
        }
        case Node::kIf: {
          // Starts with the else body, which is empty without an else, so nothing is written when
          // no condition holds. Conditions after the first true one are not evaluated.
          const std::vector<Node>* chosen = &n.elseBody;
          for (const Branch& b : n.branches) {
            RVL_TRY(yes, test(b.cond, n.line));
            if (yes) {
              chosen = &b.body;
              break;
            }
          }
          RVL_TRY_STATUS(run(*chosen));
          break;
        }
      }
    }
    return {};
  }

 private:
  std::unexpected<Error> error(int line, std::string_view message) const {
    return fail(fmt::format("template: {}:{}: {}", name_, line, message));
  }

  Result<Value> eval(const Expr& e, int line) const {
    switch (e.kind) {
      case Expr::kField:
        // The first entry with the name wins. The value is returned with its markup flag.
        for (const auto& [name, value] : data_) {
          if (name == e.text) return value;
        }
        return error(line, fmt::format("no field \"{}\"", e.text));
      case Expr::kString: return Value{e.text};
      case Expr::kInt: return Value{e.i};
      case Expr::kFloat: return Value{e.d};
      case Expr::kFormat: return format(e, line);
    }
    return error(line, "bad expression");
  }

  // printf-style: each directive takes the next argument, evaluated when it is reached.
  Result<Value> format(const Expr& e, int line) const {
    auto pattern = eval(e.args[0], line);
    if (!pattern) return pattern;
    auto fmtText = std::get_if<std::string>(&pattern->v);
    if (fmtText == nullptr) return error(line, "format needs a text before |format");
    // args[0] is the pattern, so arguments start at 1. The index is not checked in the callback,
    // which may therefore run at most args.size() - 1 times.
    std::size_t arg = 1;
    std::optional<Error> valueError;  // an argument's own error, passed on as it is
    auto out = printfFormat(*fmtText, e.args.size() - 1, [&]() -> Result<Value> {
      auto v = eval(e.args[arg++], line);
      if (!v) valueError = v.error();
      return v;
    });
    // Checked before out: this error already names template and line, and passing it through
    // error() would add that prefix twice.
    if (valueError) return std::unexpected(std::move(*valueError));
    if (!out) return error(line, out.error().message);
    // The result is plain text even when an argument was markup, so {{ "%s"|format(TeXT) }} is
    // written escaped.
    return Value{std::move(*out)};
  }

  static std::optional<double> number(const Value& v) {
    if (auto i = std::get_if<std::int64_t>(&v.v)) return static_cast<double>(*i);
    if (auto d = std::get_if<double>(&v.v)) return *d;
    return std::nullopt;
  }

  Result<bool> test(const Cond& c, int line) const {
    RVL_TRY(lhs, eval(c.lhs, line));
    if (c.op == Cond::kTruth) {
      if (auto s = std::get_if<std::string>(&lhs.v)) return !s->empty();
      return number(lhs) != 0.0;
    }
    RVL_TRY(rhs, eval(c.rhs, line));
    bool equal;
    auto ls = std::get_if<std::string>(&lhs.v);
    auto rs = std::get_if<std::string>(&rhs.v);
    auto li = std::get_if<std::int64_t>(&lhs.v);
    auto ri = std::get_if<std::int64_t>(&rhs.v);
    if (ls && rs) {
      equal = *ls == *rs;
    } else if (ls || rs) {
      // Holds for != too: a text and a number are an error, not simply unequal.
      return error(line, "cannot compare a text with a number");
    } else if (li && ri) {
      // Two integers are compared as such, since a double cannot hold every 64-bit value exactly.
      // A mixed pair goes through double, so 1 equals 1.0.
      equal = *li == *ri;
    } else {
      equal = *number(lhs) == *number(rhs);
    }
    return c.op == Cond::kEq ? equal : !equal;
  }

  const std::string& name_;
  const Data& data_;
  const Sink& out_;
};

}  // namespace

Result<Template> Template::parse(std::string name, std::string_view text) {
  // The Parser keeps only views of name and text, so name may be moved from only after parseAll()
  // has finished.
  RVL_TRY(nodes, Parser(name, text).parseAll());
  Template t;
  t.name_ = std::move(name);
  // Copies of a Template share this one tree, which is const and not changed by execution.
  t.nodes_ = std::make_shared<const std::vector<Node>>(std::move(nodes));
  return t;
}

Status Template::execute(const Data& data, const Sink& out) const {
  return Executor(name_, data, out).run(*nodes_);
}

}  // namespace rvl::tmpl
