/*
 * Turns query text into a Program in one pass, checking grammar and types on the way. The Lexer
 * supplies one token at a time, and Parser::run lets the frame on top of an explicit stack act on
 * it: a query, a bracket, an expression or a function call. A finished frame pops itself and
 * leaves its result in pending_, which the frame below must take before it looks at the token. The
 * first error ends the parse. Frames refer to queries and expressions by index, because the
 * program's vectors move their elements as they grow.
 */
#include "jsonpath/Parser.h"

#include <unicode/utf8.h>

#include <cassert>
#include <string>
#include <variant>
#include <vector>

namespace jsoncore::jsonpath {

namespace {

namespace message {
// Tokens keep only a view of these texts, which works because string literals last as long as the
// program; Parser::fail makes the copy that leaves in the error.
constexpr std::string_view mustStartWithRoot = "La consulta debe empezar por $";
constexpr std::string_view trailingSpace = "Espacio en blanco al final de la consulta";
constexpr std::string_view unexpectedContent = "Contenido inesperado en la consulta";
constexpr std::string_view expectedMember
    = "Se esperaba un nombre de miembro o '*' justo después del punto";
constexpr std::string_view expectedDescendant
    = "Se esperaba un nombre de miembro, '*' o '[' justo después de '..'";
constexpr std::string_view expectedSelector
    = "Se esperaba un selector: un nombre entre comillas, '*', un índice, una rebanada o un filtro";
constexpr std::string_view expectedCommaOrBracket = "Se esperaba ',' o ']'";
constexpr std::string_view unclosedString = "Texto sin cerrar";
constexpr std::string_view controlCharacter = "Carácter de control sin escapar dentro de un texto";
constexpr std::string_view invalidEscape = "Secuencia de escape inválida";
constexpr std::string_view unpairedSurrogate = "Surrogate UTF-16 sin pareja";
constexpr std::string_view invalidUTF8 = "La consulta no es UTF-8 válido";
constexpr std::string_view invalidNumber = "Número inválido";
constexpr std::string_view invalidIndex = "Se esperaba un índice entero";
constexpr std::string_view indexOutOfRange
    = "Índice fuera del rango admitido (de -9007199254740991 a 9007199254740991)";
constexpr std::string_view unexpectedCharacter = "Carácter inesperado";
constexpr std::string_view unexpectedEnd = "La consulta termina antes de tiempo";
constexpr std::string_view expectedExpression = "Se esperaba una expresión";
constexpr std::string_view expectedOperator = "Se esperaba un operador o el fin de la expresión";
constexpr std::string_view unclosedParen = "Falta ')'";
constexpr std::string_view unexpectedParen = "')' sin '(' que lo abra";
constexpr std::string_view unknownFunction = "Función desconocida";
constexpr std::string_view wrongArgumentCount = "Número de argumentos incorrecto para la función";
constexpr std::string_view wrongArgumentType = "El argumento no es del tipo que la función espera";
constexpr std::string_view notComparable
    = "Solo se comparan literales, consultas singulares y funciones que dan un valor";
constexpr std::string_view notLogical
    = "Se esperaba una condición: una comparación, una consulta o una función lógica";
constexpr std::string_view notNegatable
    = "'!' solo se aplica a una consulta, a una función lógica o a una expresión entre paréntesis";
} // namespace message

enum class Tok : std::uint8_t {
    end,
    error,
    root,
    current,
    dot,
    dotDot,
    leftBracket,
    rightBracket,
    comma,
    colon,
    question,
    leftParen,
    rightParen,
    star,
    not_,
    and_,
    or_,
    eq,
    ne,
    lt,
    le,
    gt,
    ge,
    string,
    number,
    name,
};

// `begin` and `end` are byte offsets into the query and, for a string, include its quotes. Errors
// travel as a token of kind `error` with its own position, which may lie past `begin`.
struct Token
{
    Tok kind = Tok::end;
    bool spaceBefore = false;
    std::size_t spaceStart = 0; // where the white space before it starts
    std::size_t begin = 0, end = 0;
    std::string text; // string: decoded; number and name: as written
    std::string_view error;
    std::size_t errorAt = 0;
};

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Four bytes are enough for any code point. Surrogate halves must not get here; string() turns
// them away or joins them first.
void appendUTF8(std::string &out, UChar32 c)
{
    char buffer[4];
    std::int32_t length = 0;
    UBool error = false;
    U8_APPEND(buffer, length, 4, c, error);
    (void)error; // c is a scalar value
    out.append(buffer, std::size_t(length));
}

// Cuts the query into tokens on demand. White space is skipped but noted in the token, since the
// parser forbids it after a dot and at the end of the query.
class Lexer
{
public:
    explicit Lexer(std::string_view text, std::size_t from) : q_(text), pos_(from) { }

    std::size_t position() const { return pos_; }

    Token next()
    {
        Token t;
        t.spaceStart = pos_;
        while (pos_ < q_.size() && isBlank(q_[pos_]))
            ++pos_;
        t.spaceBefore = pos_ > t.spaceStart;
        t.begin = pos_;
        if (pos_ == q_.size()) {
            t.end = pos_;
            return t;
        }
        const char c = q_[pos_];
        auto single = [&](Tok kind, std::size_t length = 1) {
            t.kind = kind;
            pos_ += length;
            t.end = pos_;
            return t;
        };
        // At the end of the text this is NUL, which matches none of the second characters asked
        // about below.
        const char after = pos_ + 1 < q_.size() ? q_[pos_ + 1] : '\0';
        switch (c) {
        case '$':
            return single(Tok::root);
        case '@':
            return single(Tok::current);
        case '.':
            return after == '.' ? single(Tok::dotDot, 2) : single(Tok::dot);
        case '[':
            return single(Tok::leftBracket);
        case ']':
            return single(Tok::rightBracket);
        case ',':
            return single(Tok::comma);
        case ':':
            return single(Tok::colon);
        case '?':
            return single(Tok::question);
        case '(':
            return single(Tok::leftParen);
        case ')':
            return single(Tok::rightParen);
        case '*':
            return single(Tok::star);
        case '!':
            return after == '=' ? single(Tok::ne, 2) : single(Tok::not_);
        case '<':
            return after == '=' ? single(Tok::le, 2) : single(Tok::lt);
        case '>':
            return after == '=' ? single(Tok::ge, 2) : single(Tok::gt);
        // A lone `=`, `&` or `|` leaves the switch and ends in the unexpected-character error.
        case '=':
            if (after == '=')
                return single(Tok::eq, 2);
            break;
        case '&':
            if (after == '&')
                return single(Tok::and_, 2);
            break;
        case '|':
            if (after == '|')
                return single(Tok::or_, 2);
            break;
        case '\'':
        case '"':
            return string(t);
        default:
            // The sign belongs to the number, so `-1` is a single token and there is no minus
            // operator.
            if (c == '-' || isDigit(c))
                return number(t);
            if (isAlpha(c) || c == '_' || static_cast<unsigned char>(c) >= 0x80)
                return name(t);
            break;
        }
        return fail(t, message::unexpectedCharacter, pos_);
    }

private:
    Token fail(Token &t, std::string_view why, std::size_t at)
    {
        t.kind = Tok::error;
        t.error = why;
        t.errorAt = at;
        return t;
    }

    // The code point at pos_ (negative when ill-formed) and its length.
    UChar32 decode(std::size_t &length) const
    {
        const auto *s = reinterpret_cast<const std::uint8_t *>(q_.data());
        std::int64_t i = std::int64_t(pos_);
        const auto n = std::int64_t(q_.size());
        UChar32 c = 0;
        U8_NEXT(s, i, n, c);
        length = std::size_t(i) - pos_;
        return c;
    }

    // Entered with pos_ on the opening quote. The text is decoded as it is read, so `t.text` has
    // neither quotes nor escapes; t.begin still marks the quote, where an unclosed string is
    // reported.
    Token string(Token &t)
    {
        const char quote = q_[pos_++];
        for (;;) {
            if (pos_ >= q_.size())
                return fail(t, message::unclosedString, t.begin);
            const char c = q_[pos_];
            if (c == quote) {
                ++pos_;
                t.kind = Tok::string;
                t.end = pos_;
                return t;
            }
            if (static_cast<unsigned char>(c) < 0x20)
                return fail(t, message::controlCharacter, pos_);
            if (static_cast<unsigned char>(c) >= 0x80) {
                std::size_t length = 0;
                if (decode(length) < 0)
                    return fail(t, message::invalidUTF8, pos_);
                t.text.append(q_.substr(pos_, length));
                pos_ += length;
                continue;
            }
            if (c != '\\') {
                t.text += c;
                ++pos_;
                continue;
            }
            // Kept because pos_ moves past the escape before it is judged, and errors should point
            // at the backslash.
            const std::size_t escape = pos_;
            const char e = pos_ + 1 < q_.size() ? q_[pos_ + 1] : '\0';
            // If the backslash is the last character, `e` is NUL and pos_ passes the end; the
            // default branch below then fails before anything is read there.
            pos_ += 2;
            switch (e) {
            case 'b':
                t.text += '\b';
                continue;
            case 'f':
                t.text += '\f';
                continue;
            case 'n':
                t.text += '\n';
                continue;
            case 'r':
                t.text += '\r';
                continue;
            case 't':
                t.text += '\t';
                continue;
            case '/':
            case '\\':
                t.text += e;
                continue;
            case 'u':
                break;
            default:
                // Only the quote that encloses the string can be escaped: `\'` is valid inside
                // single quotes and an error inside double ones.
                if (e == quote) {
                    t.text += e;
                    continue;
                }
                return fail(t, message::invalidEscape, escape);
            }
            const int unit = hex4();
            if (unit < 0)
                return fail(t, message::invalidEscape, escape);
            if (unit >= 0xDC00 && unit <= 0xDFFF)
                return fail(t, message::unpairedSurrogate, escape);
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                if (q_.substr(pos_, 2) != "\\u")
                    return fail(t, message::unpairedSurrogate, escape);
                pos_ += 2;
                const int low = hex4();
                if (low < 0)
                    return fail(t, message::invalidEscape, pos_ - 2);
                if (low < 0xDC00 || low > 0xDFFF)
                    return fail(t, message::unpairedSurrogate, escape);
                appendUTF8(t.text, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                continue;
            }
            appendUTF8(t.text, unit);
        }
    }

    // Four hex digits at pos_, consumed; -1 when they are not there.
    int hex4()
    {
        if (pos_ + 4 > q_.size())
            return -1;
        int value = 0;
        for (int k = 0; k < 4; ++k) {
            const char h = q_[pos_ + std::size_t(k)];
            int digit = 0;
            if (isDigit(h))
                digit = h - '0';
            else if (h >= 'a' && h <= 'f')
                digit = h - 'a' + 10;
            else if (h >= 'A' && h <= 'F')
                digit = h - 'A' + 10;
            else
                return -1;
            value = value * 16 + digit;
        }
        pos_ += 4;
        return value;
    }

    // Follows JSON's number grammar and keeps the text as written, so no precision is lost before
    // the comparison. `01`, `-` and `1e` are errors. pos_ moves only on success; until then `i`
    // does the reading.
    Token number(Token &t)
    {
        std::size_t i = pos_;
        if (q_[i] == '-')
            ++i;
        if (i == q_.size() || !isDigit(q_[i]))
            return fail(t, message::invalidNumber, t.begin);
        if (q_[i] == '0') {
            ++i;
            if (i < q_.size() && isDigit(q_[i]))
                return fail(t, message::invalidNumber, t.begin);
        } else {
            while (i < q_.size() && isDigit(q_[i]))
                ++i;
        }
        // The point is taken only with a digit behind it: `1.` ends as `1` and leaves the point to
        // the next token.
        if (i + 1 < q_.size() && q_[i] == '.' && isDigit(q_[i + 1])) {
            ++i;
            while (i < q_.size() && isDigit(q_[i]))
                ++i;
        }
        // An e, by contrast, commits: without digits after it the whole number is refused, rather
        // than read as `1` and a name.
        if (i < q_.size() && (q_[i] == 'e' || q_[i] == 'E')) {
            std::size_t j = i + 1;
            if (j < q_.size() && (q_[j] == '+' || q_[j] == '-'))
                ++j;
            if (j == q_.size() || !isDigit(q_[j]))
                return fail(t, message::invalidNumber, t.begin);
            while (j < q_.size() && isDigit(q_[j]))
                ++j;
            i = j;
        }
        t.kind = Tok::number;
        t.text = std::string(q_.substr(pos_, i - pos_));
        pos_ = i;
        t.end = pos_;
        return t;
    }

    // Takes letters, digits, `_` and well-formed non-ASCII characters; any other ASCII character
    // ends the name. In `$.a-b` the name is `a`, and the `-` then fails as a number. Such keys
    // have to be written in brackets and quotes.
    Token name(Token &t)
    {
        while (pos_ < q_.size()) {
            const char c = q_[pos_];
            if (isAlpha(c) || isDigit(c) || c == '_') {
                ++pos_;
                continue;
            }
            if (static_cast<unsigned char>(c) < 0x80)
                break;
            std::size_t length = 0;
            if (decode(length) < 0)
                return fail(t, message::invalidUTF8, pos_);
            pos_ += length;
        }
        t.kind = Tok::name;
        t.text = std::string(q_.substr(t.begin, pos_ - t.begin));
        t.end = pos_;
        return t;
    }

    std::string_view q_;
    std::size_t pos_;
};

struct Signature
{
    Type result;
    std::vector<Type> parameters;
};

// The table is indexed by the enum's value, so its rows must keep the order of Function. A new
// function needs a row here, a name in functionNamed and a case in Evaluator::call.
const Signature &signatureOf(Function f)
{
    static const Signature signatures[] = {
        {Type::value, {Type::value}}, // length
        {Type::value, {Type::nodes}}, // count
        {Type::logical, {Type::value, Type::value}}, // match
        {Type::logical, {Type::value, Type::value}}, // search
        {Type::value, {Type::nodes}}, // value
    };
    return signatures[static_cast<std::size_t>(f)];
}

std::optional<Function> functionNamed(std::string_view name)
{
    if (name == "length")
        return Function::length;
    if (name == "count")
        return Function::count;
    if (name == "match")
        return Function::match;
    if (name == "search")
        return Function::search;
    if (name == "value")
        return Function::value;
    return std::nullopt;
}

// Operators waiting on the expression stack; a left parenthesis is one too.
struct PendingOp
{
    enum Kind : std::uint8_t { leftParen, or_, and_, comparison, not_ } kind;
    Expr::Op compare = Expr::Op::eq;
    std::size_t offset = 0;

    // Higher binds tighter. `!` stands above the comparisons, so `!@.a == 1` negates `@.a` first
    // and is then refused, as a negation can't be compared. The parenthesis has the lowest value,
    // and reduceWhile stops at it in any case.
    int precedence() const
    {
        switch (kind) {
        case or_:
            return 1;
        case and_:
            return 2;
        case comparison:
            return 3;
        case not_:
            return 4;
        default:
            return 0;
        }
    }
};

class Parser
{
public:
    // Starts the lexer past the `$`, which run() must therefore check before the first token is
    // read; with an empty text the position would lie beyond the end.
    Parser(std::string_view text, JSONPathQuery::Program &program)
        : q_(text), lexer_(text, 1), p_(program)
    { }

    std::optional<JSONPathError> run()
    {
        if (q_.empty() || q_[0] != '$')
            return JSONPathError {std::string(message::mustStartWithRoot), 0};
        // The main query has to be number 0: the evaluator starts there. Queries inside filters
        // are appended later.
        p_.queries.emplace_back();
        stack_.push_back(QueryFrame {0, true});
        advance();
        while (!stack_.empty() && !error_) {
            // Lexical errors are reported here for all frames; a step that comes upon an error
            // token after advancing only has to return. Take `$[?@.a]`: the main query pushes a
            // bracket, that an expression, and that a query, which ends at `]`; the results then
            // come back down frame by frame.
            if (token_.kind == Tok::error) {
                fail(token_.error, token_.errorAt);
                break;
            }
            // The case numbers are the positions of the frame types in the Frame variant, so the
            // two must be changed together.
            switch (stack_.back().index()) {
            case 0:
                stepQuery();
                break;
            case 1:
                stepBracket();
                break;
            case 2:
                stepExpr();
                break;
            default:
                stepFunction();
                break;
            }
        }
        return error_;
    }

private:
    struct QueryFrame
    {
        std::int32_t query;
        bool top;
    };
    struct BracketFrame
    {
        std::int32_t query;
        bool descendant;
        std::vector<Selector> selectors;
        bool expectSelector = true;
    };
    // The state of an operator-precedence parse: operands already read and operators waiting for
    // their right side. expectOperand says which of the two the next token must be, and it stays
    // true after `!` and `(`.
    struct ExprFrame
    {
        bool argument; // of a function, else a whole filter
        std::vector<std::int32_t> operands;
        std::vector<PendingOp> ops;
        bool expectOperand = true;
        std::int32_t awaiting = -1; // the operand being read by the frame above
    };
    struct FunctionFrame
    {
        std::int32_t expr;
        bool started = false;
    };
    using Frame = std::variant<QueryFrame, BracketFrame, ExprFrame, FunctionFrame>;

    void advance() { token_ = lexer_.next(); }

    void fail(std::string_view why, std::size_t at)
    {
        if (!error_)
            error_ = JSONPathError {std::string(why), std::int64_t(at)};
    }

    // Hands the finished frame's result to the frame below it.
    void finish(std::int32_t result)
    {
        // Destroys the frame the caller is working in, so a step returns right after this call and
        // touches no reference to its frame again.
        stack_.pop_back();
        pending_ = result;
        hasPending_ = true;
    }

    // Each step calls this before anything else: a result left untaken would be mistaken for that
    // of a later frame.
    bool takePending(std::int32_t &result)
    {
        if (!hasPending_)
            return false;
        hasPending_ = false;
        result = pending_;
        return true;
    }

    Expr &expr(std::int32_t id) { return p_.exprs[std::size_t(id)]; }

    // Appending may move the expressions, so any Expr reference held across this call dangles;
    // hence the repeated expr(id) in the callers. `offset` is the byte that errors about the
    // expression point at.
    std::int32_t newExpr(Expr::Kind kind, std::size_t offset)
    {
        Expr e;
        e.kind = kind;
        e.offset = std::int64_t(offset);
        p_.exprs.push_back(std::move(e));
        return std::int32_t(p_.exprs.size() - 1);
    }

    // True for what yields at most one value: literals, singular queries and functions such as
    // length(). Parentheses make a condition of their contents, so `(@.a) == 1` is refused
    // although `@.a == 1` is fine.
    bool comparable(std::int32_t id)
    {
        const Expr &e = expr(id);
        if (e.parenthesized)
            return false;
        switch (e.kind) {
        case Expr::Kind::literal:
            return true;
        case Expr::Kind::query:
            return p_.queries[std::size_t(e.a)].singular;
        case Expr::Kind::function:
            return signatureOf(e.function).result == Type::value;
        default:
            return false;
        }
    }

    // True for what can stand as a condition. A query counts, as a test of existence; a literal
    // doesn't, nor does a function that gives a value: `?length(@.a)` is an error. Parenthesized
    // contents passed this same check at their `)`.
    bool logical(std::int32_t id)
    {
        const Expr &e = expr(id);
        if (e.parenthesized)
            return true;
        switch (e.kind) {
        case Expr::Kind::literal:
            return false;
        case Expr::Kind::function:
            return signatureOf(e.function).result != Type::value;
        default:
            return true;
        }
    }

    void stepQuery()
    {
        std::int32_t ignored = 0;
        takePending(ignored); // a bracket has added its segment
        const auto frame = std::get<QueryFrame>(stack_.back());
        Query &query = p_.queries[std::size_t(frame.query)];
        switch (token_.kind) {
        case Tok::dot:
        case Tok::dotDot: {
            const bool descendant = token_.kind == Tok::dotDot;
            const std::size_t after = token_.end;
            advance();
            // Has to come before the test of adjacency, or a bad character after the dot would be
            // reported as a missing member name.
            if (token_.kind == Tok::error)
                return;
            // Nothing may separate the dots from what follows: `$ .a` is accepted, `$. a` is not.
            const bool adjacent = !token_.spaceBefore;
            if (adjacent && descendant && token_.kind == Tok::leftBracket) {
                advance();
                query.singular = false;
                stack_.push_back(BracketFrame {frame.query, true, {}});
                return;
            }
            if (!adjacent || (token_.kind != Tok::name && token_.kind != Tok::star)) {
                fail(descendant ? message::expectedDescendant : message::expectedMember, after);
                return;
            }
            // For `*` the selector is left as constructed, so this relies on the default kind
            // being the wildcard.
            Selector s;
            if (token_.kind == Tok::name) {
                s.kind = Selector::Kind::name;
                s.name = std::move(token_.text);
            }
            // The parser clears this mark and never sets it again, so one such step decides for
            // the whole query, whatever follows.
            if (descendant || s.kind == Selector::Kind::wildcard)
                query.singular = false;
            query.segments.push_back(Segment {descendant, {std::move(s)}});
            advance();
            return;
        }
        case Tok::leftBracket:
            advance();
            stack_.push_back(BracketFrame {frame.query, false, {}});
            return;
        default:
            break;
        }
        // A query inside a filter ends at the first token that can't continue it: in `@.a == 1`
        // that is `==`, left in place for the expression below.
        if (!frame.top) {
            finish(frame.query);
            return;
        }
        // The main query must reach the very end. Its frame is popped without finish(), as nobody
        // below waits for a result, and the empty stack ends the loop in run().
        if (token_.kind != Tok::end)
            fail(message::unexpectedContent, token_.begin);
        else if (token_.spaceBefore)
            fail(message::trailingSpace, token_.spaceStart);
        else
            stack_.pop_back();
    }

    // An index, or the bounds of a slice, read from a number token.
    std::optional<std::int64_t> integer()
    {
        const std::string &t = token_.text;
        // Indices are plain integers: `1.0` and `1e2` are refused although their values are whole,
        // and so is `-0`.
        if (t.find_first_of(".eE") != std::string::npos || t == "-0") {
            fail(message::invalidIndex, token_.begin);
            return std::nullopt;
        }
        const bool negative = t[0] == '-';
        const std::size_t digits = t.size() - (negative ? 1 : 0);
        std::int64_t value = 0;
        // Sixteen digits fit easily in 64 bits, so the sum can't overflow, and a longer number is
        // out of range without being computed, as the lexer allows no leading zeros.
        // 9007199254740991 passes; 9007199254740992 has 16 digits too and fails on its value.
        if (digits <= 16) {
            for (std::size_t i = negative ? 1 : 0; i < t.size(); ++i)
                value = value * 10 + (t[i] - '0');
        }
        if (digits > 16 || value > maxExactInteger) {
            fail(message::indexOutOfRange, token_.begin);
            return std::nullopt;
        }
        advance();
        return negative ? -value : value;
    }

    // Called on a number or a colon. `1` alone is an index; a colon after it, or in first place,
    // makes a slice. Bounds not written stay empty rather than 0 or the length, because what they
    // mean depends on the sign of the step, which is read last and applied by the evaluator.
    std::optional<Selector> indexOrSlice()
    {
        Selector s;
        if (token_.kind == Tok::number) {
            auto value = integer();
            if (!value)
                return std::nullopt;
            if (token_.kind != Tok::colon) {
                s.kind = Selector::Kind::index;
                s.index = *value;
                return s;
            }
            s.start = value;
        }
        s.kind = Selector::Kind::slice;
        advance(); // the colon
        if (token_.kind == Tok::number) {
            auto value = integer();
            if (!value)
                return std::nullopt;
            s.end = value;
        }
        if (token_.kind == Tok::colon) {
            advance();
            if (token_.kind == Tok::number) {
                auto value = integer();
                if (!value)
                    return std::nullopt;
                s.step = *value;
            }
        }
        return s;
    }

    // Alternates between a selector and a comma or `]`. A finished filter comes back as a pending
    // result and leaves the token that ended it unconsumed, so the next step handles that token
    // like the one after any other selector.
    void stepBracket()
    {
        auto &frame = std::get<BracketFrame>(stack_.back());
        std::int32_t filter = 0;
        if (takePending(filter)) {
            Selector s;
            s.kind = Selector::Kind::filter;
            s.filter = filter;
            frame.selectors.push_back(std::move(s));
            frame.expectSelector = false;
            return;
        }
        // True at the start and after a comma, so both `[]` and `[1,]` fail for want of a
        // selector.
        if (frame.expectSelector) {
            Selector s;
            switch (token_.kind) {
            case Tok::string:
                s.kind = Selector::Kind::name;
                s.name = std::move(token_.text);
                advance();
                break;
            case Tok::star:
                advance();
                break;
            case Tok::number:
            case Tok::colon: {
                auto read = indexOrSlice();
                if (!read)
                    return;
                s = std::move(*read);
                break;
            }
            case Tok::question:
                advance();
                // The push may move the frames, so `frame` is not used after it.
                stack_.push_back(ExprFrame {false, {}, {}});
                return;
            default:
                fail(token_.kind == Tok::end ? message::unexpectedEnd : message::expectedSelector,
                    token_.begin);
                return;
            }
            frame.selectors.push_back(std::move(s));
            frame.expectSelector = false;
            return;
        }
        if (token_.kind == Tok::comma) {
            advance();
            frame.expectSelector = true;
            return;
        }
        if (token_.kind != Tok::rightBracket) {
            fail(token_.kind == Tok::end ? message::unexpectedEnd : message::expectedCommaOrBracket,
                token_.begin);
            return;
        }
        advance();
        Query &query = p_.queries[std::size_t(frame.query)];
        // A segment that can address just one name or position keeps the query singular: `['a']`
        // and `[0]` do, `[0,1]`, `[0:1]` and a filter don't, even where they happen to match one
        // node.
        const bool single = frame.selectors.size() == 1
            && (frame.selectors[0].kind == Selector::Kind::name
                || frame.selectors[0].kind == Selector::Kind::index);
        if (frame.descendant || !single)
            query.singular = false;
        query.segments.push_back(Segment {frame.descendant, std::move(frame.selectors)});
        // The query below needs no value from a bracket, whose segment is already stored, and
        // merely clears the pending mark.
        finish(-1);
    }

    // Applies the operator on top of the frame's stack to its operands.
    bool reduceOne(ExprFrame &frame)
    {
        const PendingOp op = frame.ops.back();
        frame.ops.pop_back();
        // `!` takes one operand: a query, a logical function or something in parentheses. `!1`
        // fails, and so does `!!@.a`, since the inner negation isn't parenthesized. `!(@.a == 1)`
        // passes.
        if (op.kind == PendingOp::not_) {
            const std::int32_t x = frame.operands.back();
            const Expr &operand = expr(x);
            const bool negatable = operand.parenthesized || operand.kind == Expr::Kind::query
                || (operand.kind == Expr::Kind::function
                    && signatureOf(operand.function).result != Type::value);
            if (!negatable) {
                fail(message::notNegatable, op.offset);
                return false;
            }
            // Copied before newExpr, which may move the expressions and leave `operand` dangling.
            const bool direct = operand.direct;
            const std::int32_t e = newExpr(Expr::Kind::not_, op.offset);
            expr(e).a = x;
            expr(e).direct = direct;
            frame.operands.back() = e;
            return true;
        }
        const std::int32_t b = frame.operands.back();
        frame.operands.pop_back();
        const std::int32_t a = frame.operands.back();
        Expr::Kind kind = Expr::Kind::compare;
        if (op.kind == PendingOp::comparison) {
            // A comparison is itself not comparable, so `1 < 2 < 3` fails here: the first `<` has
            // been reduced by the time it becomes the left side of the second.
            for (std::int32_t side : {a, b}) {
                if (!comparable(side)) {
                    fail(message::notComparable, std::size_t(expr(side).offset));
                    return false;
                }
            }
        } else {
            kind = op.kind == PendingOp::and_ ? Expr::Kind::and_ : Expr::Kind::or_;
            for (std::int32_t side : {a, b}) {
                if (!logical(side)) {
                    fail(message::notLogical, std::size_t(expr(side).offset));
                    return false;
                }
            }
        }
        // An expression can be decided without a frame only if both halves can, so one query that
        // isn't singular marks everything above it.
        const bool direct = expr(a).direct && expr(b).direct;
        const std::int32_t e = newExpr(kind, std::size_t(expr(a).offset));
        expr(e).op = op.compare;
        expr(e).a = a;
        expr(e).b = b;
        expr(e).direct = direct;
        frame.operands.back() = e;
        return true;
    }

    // Applies waiting operators that bind at least as tightly as the one arriving. In `a || b &&
    // c` the `&&` leaves `||` waiting and takes b and c first; in `a && b || c` the `||` reduces
    // `a && b` before it is pushed. Equal precedence reduces too, so chains group to the left.
    // Zero empties the stack down to the nearest `(`.
    bool reduceWhile(ExprFrame &frame, int precedence)
    {
        while (!frame.ops.empty() && frame.ops.back().kind != PendingOp::leftParen
            && frame.ops.back().precedence() >= precedence) {
            if (!reduceOne(frame))
                return false;
        }
        return true;
    }

    void stepExpr()
    {
        auto &frame = std::get<ExprFrame>(stack_.back());
        std::int32_t ignored = 0;
        if (takePending(ignored)) {
            // The operand's Expr was created before its frame was pushed, so the number handed
            // over isn't needed. Only now, with the query read to its end, is it known whether it
            // is singular and can be evaluated in place.
            Expr &read = expr(frame.awaiting);
            if (read.kind == Expr::Kind::query)
                read.direct = p_.queries[std::size_t(read.a)].singular;
            frame.operands.push_back(frame.awaiting);
            frame.expectOperand = false;
            return;
        }
        if (frame.expectOperand) {
            operand(frame);
            return;
        }
        PendingOp op {PendingOp::comparison, Expr::Op::eq, token_.begin};
        switch (token_.kind) {
        case Tok::or_:
            op.kind = PendingOp::or_;
            break;
        case Tok::and_:
            op.kind = PendingOp::and_;
            break;
        case Tok::eq:
            break;
        case Tok::ne:
            op.compare = Expr::Op::ne;
            break;
        case Tok::lt:
            op.compare = Expr::Op::lt;
            break;
        case Tok::le:
            op.compare = Expr::Op::le;
            break;
        case Tok::gt:
            op.compare = Expr::Op::gt;
            break;
        case Tok::ge:
            op.compare = Expr::Op::ge;
            break;
        case Tok::rightParen: {
            // With the operators reduced, either the matching `(` is on top or this expression
            // opened none. In the second case the parenthesis closes the function call around an
            // argument, and is left for stepFunction to consume.
            if (!reduceWhile(frame, 0))
                return;
            if (frame.ops.empty()) {
                if (frame.argument)
                    endExpr(frame);
                else
                    fail(message::unexpectedParen, token_.begin);
                return;
            }
            const std::size_t opened = frame.ops.back().offset;
            frame.ops.pop_back();
            const std::int32_t inside = frame.operands.back();
            if (!logical(inside)) {
                fail(message::notLogical, std::size_t(expr(inside).offset));
                return;
            }
            // Parentheses leave no node of their own, only this mark and the offset of the `(`, so
            // that later errors point at the whole group. expectOperand stays false: an operator
            // or the end must follow.
            expr(inside).parenthesized = true;
            expr(inside).offset = std::int64_t(opened);
            advance();
            return;
        }
        // Ends a filter as well as an argument: in `[?@.a, ?@.b]` the bracket below takes the
        // comma. Inside an open parenthesis endExpr reports the missing `)`.
        case Tok::comma:
            endExpr(frame);
            return;
        case Tok::rightBracket:
            if (frame.argument)
                fail(message::expectedOperator, token_.begin);
            else
                endExpr(frame);
            return;
        default:
            fail(token_.kind == Tok::end ? message::unexpectedEnd : message::expectedOperator,
                token_.begin);
            return;
        }
        if (!reduceWhile(frame, op.precedence()))
            return;
        frame.ops.push_back(op);
        frame.expectOperand = true;
        advance();
    }

    // Reads one operand or a prefix. `!` and `(` are pushed without reducing anything, as they
    // have no left side, and the next step comes back here for what they apply to.
    void operand(ExprFrame &frame)
    {
        switch (token_.kind) {
        case Tok::not_:
            frame.ops.push_back({PendingOp::not_, Expr::Op::eq, token_.begin});
            advance();
            return;
        case Tok::leftParen:
            frame.ops.push_back({PendingOp::leftParen, Expr::Op::eq, token_.begin});
            advance();
            return;
        case Tok::string:
            literal(frame, NodeKind::string);
            return;
        case Tok::number:
            literal(frame, NodeKind::number);
            return;
        case Tok::root:
        case Tok::current: {
            const std::int32_t e = newExpr(Expr::Kind::query, token_.begin);
            Query query;
            query.absolute = token_.kind == Tok::root;
            p_.queries.push_back(std::move(query));
            const auto id = std::int32_t(p_.queries.size() - 1);
            expr(e).a = id;
            // Must be set before the push below, which may move this frame.
            frame.awaiting = e;
            advance();
            stack_.push_back(QueryFrame {id, false});
            return;
        }
        case Tok::name: {
            // The parenthesis must touch the name: `length(@.a)` is a call, `length (@.a)` is not
            // and ends in the expected-expression error. The test also assures that the second of
            // the two advances below skips exactly that `(`.
            const bool call = token_.end < q_.size() && q_[token_.end] == '(';
            if (call) {
                const auto f = functionNamed(token_.text);
                if (!f) {
                    fail(message::unknownFunction, token_.begin);
                    return;
                }
                const std::int32_t e = newExpr(Expr::Kind::function, token_.begin);
                expr(e).function = *f;
                frame.awaiting = e;
                advance(); // the name
                advance(); // its parenthesis
                stack_.push_back(FunctionFrame {e});
                return;
            }
            if (token_.text == "true" || token_.text == "false") {
                literal(frame, NodeKind::bool_);
                return;
            }
            if (token_.text == "null") {
                literal(frame, NodeKind::null);
                return;
            }
            break;
        }
        default:
            break;
        }
        fail(token_.kind == Tok::end ? message::unexpectedEnd : message::expectedExpression,
            token_.begin);
    }

    void literal(ExprFrame &frame, NodeKind kind)
    {
        const std::int32_t e = newExpr(Expr::Kind::literal, token_.begin);
        p_.literals.push_back(
            Literal {kind, kind == NodeKind::null ? std::string() : std::move(token_.text)});
        expr(e).a = std::int32_t(p_.literals.size() - 1);
        frame.operands.push_back(e);
        frame.expectOperand = false;
        advance();
    }

    // At a comma, a closing bracket or a function's parenthesis, none of them consumed.
    void endExpr(ExprFrame &frame)
    {
        // What is left on the operator stack after this can only be a `(` that was never closed.
        if (!reduceWhile(frame, 0))
            return;
        if (!frame.ops.empty()) {
            fail(message::unclosedParen, token_.begin);
            return;
        }
        assert(frame.operands.size() == 1);
        const std::int32_t result = frame.operands.back();
        // A filter must be a condition, so `?1` is refused. An argument may be a plain value;
        // checkCall compares it with the function's parameter.
        if (!frame.argument && !logical(result)) {
            fail(message::notLogical, std::size_t(expr(result).offset));
            return;
        }
        finish(result);
    }

    // Entered once after the opening parenthesis and again after each argument. An argument's
    // expression stops at `,` or `)` without consuming it, so the token tells whether another one
    // follows. `length()` goes straight to checkCall, which rejects the count.
    void stepFunction()
    {
        auto &frame = std::get<FunctionFrame>(stack_.back());
        std::int32_t argument = 0;
        if (takePending(argument)) {
            expr(frame.expr).args.push_back(argument);
            if (token_.kind == Tok::comma) {
                advance();
                stack_.push_back(ExprFrame {true, {}, {}});
                return;
            }
        } else if (!frame.started) {
            frame.started = true;
            if (token_.kind != Tok::rightParen) {
                stack_.push_back(ExprFrame {true, {}, {}});
                return;
            }
        }
        assert(token_.kind == Tok::rightParen);
        advance();
        const std::int32_t id = frame.expr;
        if (checkCall(id))
            finish(id);
    }

    // Checks the arguments against the function's signature. A value parameter takes what could be
    // compared, so `length(@.*)` is refused; a nodes parameter takes any bare query, singular or
    // not, so `count(@.*)` passes and `count(1)` doesn't.
    bool checkCall(std::int32_t id)
    {
        const Signature &signature = signatureOf(expr(id).function);
        const std::vector<std::int32_t> args = expr(id).args;
        if (args.size() != signature.parameters.size()) {
            fail(message::wrongArgumentCount, std::size_t(expr(id).offset));
            return false;
        }
        bool direct = true;
        for (std::size_t i = 0; i < args.size(); ++i) {
            const Expr &arg = expr(args[i]);
            bool fits = false;
            switch (signature.parameters[i]) {
            case Type::value:
                fits = comparable(args[i]);
                break;
            case Type::nodes:
                fits = !arg.parenthesized && arg.kind == Expr::Kind::query;
                break;
            case Type::logical:
                fits = logical(args[i]);
                break;
            }
            if (!fits) {
                fail(message::wrongArgumentType, std::size_t(arg.offset));
                return false;
            }
            // A call such as `count(@.*)` needs a whole nodelist, so it isn't direct, and neither
            // is any expression that contains it.
            direct = direct && arg.direct;
        }
        Expr &call = expr(id);
        call.direct = direct;
        // A pattern given as a string literal is compiled once here and kept on the call, instead
        // of once for each node tested. A pattern that comes from a query isn't known yet and is
        // left to the evaluator.
        if (call.function == Function::match || call.function == Function::search) {
            const Expr &pattern = expr(args[1]);
            if (pattern.kind == Expr::Kind::literal
                && p_.literals[std::size_t(pattern.a)].kind == NodeKind::string)
                expr(id).pattern = compile(p_.literals[std::size_t(pattern.a)].text);
        }
        return true;
    }

    std::string_view q_;
    Lexer lexer_;
    JSONPathQuery::Program &p_;
    Token token_;
    std::vector<Frame> stack_;
    // The flag is separate because no number is free to mean "none": a bracket hands over -1 as
    // its result.
    std::int32_t pending_ = -1;
    bool hasPending_ = false;
    std::optional<JSONPathError> error_;
};

} // namespace

std::expected<std::shared_ptr<JSONPathQuery::Program>, JSONPathError> parseProgram(
    std::string_view query)
{
    // The parser fills the program in place, and on an error the half-built one is dropped with
    // its last owner, so callers get either a complete program or the error.
    auto program = std::make_shared<JSONPathQuery::Program>();
    Parser parser(query, *program);
    if (auto error = parser.run())
        return std::unexpected(std::move(*error));
    return program;
}

} // namespace jsoncore::jsonpath
