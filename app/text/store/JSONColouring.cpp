#include "text/store/JSONColouring.h"

#include "text/store/ByteWords.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

namespace corvid {

namespace {

constexpr std::size_t nowhere = std::numeric_limits<std::size_t>::max();
using bytewords::hasByte;

bool isDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

bool continuesNumber(unsigned char c)
{
    return isDigit(c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

bool isLowercase(unsigned char c)
{
    return c >= 'a' && c <= 'z';
}

bool isPunctuation(unsigned char c)
{
    return c == ',' || c == ':' || c == '[' || c == ']' || c == '{' || c == '}';
}

} // namespace

// One pass of the scanner along the line: from a checkpoint (or the line's start) to where the
// query needs it, emitting the tokens that overlap [from, to), checking the stale checkpoints
// it passes and laying new ones past the last.
class LineColouring::Walk
{
public:
    using Mode = State::Mode;

    Walk(LineColouring &owner, const TextSnapshot &text, std::size_t lineEnd, std::size_t from,
        std::size_t to, std::vector<TokenSpan> &out)
        : owner_(owner)
        , marks_(owner.marks_)
        , text_(text)
        , lineEnd_(lineEnd)
        , from_(from)
        , to_(to)
        , out_(out)
    { }

    void startAt(std::ptrdiff_t base)
    {
        if (base < 0) {
            pos_ = marks_.lineStart();
            lastMark_ = pos_;
            state_ = {};
            next_ = 0;
            return;
        }
        resumeAt(static_cast<std::size_t>(base));
    }

    void run()
    {
        advance(to_, false);
        if (pos_ == lineEnd_) {
            finishLine();
            return;
        }
        // The token in progress at `to`, if any, may need bytes past it.
        switch (state_.mode) {
        case Mode::none:
            return;
        case Mode::number:
            emit(tokenBegin_, to_, TokenKind::number);
            return;
        case Mode::word:
            break;
        case Mode::string:
        case Mode::escape:
        case Mode::afterString:
            if (cachedDecision())
                return;
            break;
        }
        advance(lineEnd_, true);
        if (known_ != Decision::unknown) {
            // A checkpoint further on in the string knew its kind.
            emit(tokenBegin_, state_.mode == Mode::afterString ? stringEnd_ : to_,
                known_ == Decision::key ? TokenKind::key : TokenKind::string);
            return;
        }
        if (pos_ == lineEnd_ && !done())
            finishLine();
    }

private:
    // From checkpoint `index`: a token in progress there began before it, so before `from`,
    // and is emitted clipped, whatever its exact start.
    void resumeAt(std::size_t index)
    {
        pos_ = marks_.offset(index);
        lastMark_ = pos_;
        state_ = marks_.at(index).state;
        tokenBegin_ = pos_;
        stringEnd_ = pos_;
        next_ = index + 1;
        tokenMark_ = state_.inString() ? index : nowhere;
    }

    // Whether the token that was in progress at `to` is finished (or known to be base).
    bool done() const
    {
        return state_.mode == Mode::none || tokenBegin_ >= to_ || known_ != Decision::unknown
            || (state_.mode == Mode::word && state_.wordLength > 5);
    }

    void emit(std::size_t begin, std::size_t end, TokenKind kind)
    {
        if (kind != TokenKind::base && end > from_ && begin < to_)
            out_.push_back({std::max(begin, from_), std::min(end, to_), kind});
    }

    // The checkpoints of the string in progress that this walk passed.
    template<class Each>
    void forStringMarks(Each each)
    {
        if (tokenMark_ == nowhere)
            return;
        for (std::size_t i = tokenMark_; i < next_ && i < marks_.size(); ++i) {
            Mark &mark = marks_.at(i);
            if (mark.state.inString() && mark.state.string == state_.string)
                each(i, mark);
        }
    }

    // The string's kind, known once its end and what follows are: it goes to the checkpoints
    // inside it that this walk passed, so that a later query there need not look ahead again.
    void decided(TokenKind kind, std::size_t lookEnd)
    {
        emit(tokenBegin_, state_.mode == Mode::afterString ? stringEnd_ : pos_, kind);
        const Decision decision = kind == TokenKind::key ? Decision::key : Decision::string;
        forStringMarks([&](std::size_t i, Mark &mark) {
            mark.decision = decision;
            mark.lookAhead = lookEnd - marks_.offset(i);
        });
        tokenMark_ = nowhere;
        state_ = {};
    }

    void endWord(std::size_t end)
    {
        const std::string_view word(state_.word, std::min<std::size_t>(state_.wordLength, 5));
        if (state_.wordLength <= 5 && (word == "true" || word == "false"))
            emit(tokenBegin_, end, TokenKind::boolean);
        else if (state_.wordLength <= 5 && word == "null")
            emit(tokenBegin_, end, TokenKind::null);
        state_ = {};
    }

    void step(unsigned char c)
    {
        for (;;) {
            switch (state_.mode) {
            case Mode::none:
                tokenBegin_ = pos_;
                if (c == '-' || isDigit(c)) {
                    state_.mode = Mode::number;
                } else if (c == '"') {
                    state_.mode = Mode::string;
                    state_.string = ++owner_.strings_;
                    tokenMark_ = nowhere;
                } else if (isLowercase(c)) {
                    state_.mode = Mode::word;
                    state_.wordLength = 1;
                    state_.word[0] = static_cast<char>(c);
                } else if (isPunctuation(c)) {
                    emit(pos_, pos_ + 1, TokenKind::punctuation);
                }
                return;
            case Mode::number:
                if (continuesNumber(c))
                    return;
                emit(tokenBegin_, pos_, TokenKind::number);
                state_ = {};
                continue;
            case Mode::word:
                if (isLowercase(c)) {
                    if (state_.wordLength < 5)
                        state_.word[state_.wordLength] = static_cast<char>(c);
                    if (state_.wordLength < 6)
                        ++state_.wordLength;
                    return;
                }
                endWord(pos_);
                continue;
            case Mode::string:
                if (c == '\\') {
                    state_.mode = Mode::escape; // whatever follows, even a quotation mark
                } else if (c == '"') {
                    state_.mode = Mode::afterString;
                    stringEnd_ = pos_ + 1;
                }
                return;
            case Mode::escape:
                state_.mode = Mode::string;
                return;
            case Mode::afterString:
                if (c == ' ' || c == '\t')
                    return;
                decided(c == ':' ? TokenKind::key : TokenKind::string, pos_ + 1);
                continue;
            }
        }
    }

    void finishLine()
    {
        // Past the last byte: the line's end decides too, so an edit there undoes the decision.
        switch (state_.mode) {
        case Mode::none:
            return;
        case Mode::number:
            emit(tokenBegin_, pos_, TokenKind::number);
            state_ = {};
            return;
        case Mode::word:
            endWord(pos_);
            return;
        case Mode::string:
        case Mode::escape:
        case Mode::afterString:
            decided(TokenKind::string, lineEnd_ + 1);
            return;
        }
    }

    // The checkpoint at pos_: checks a stale one against the state the walk has there.
    void atMark()
    {
        Mark &mark = marks_.at(next_);
        const bool exact = next_ < marks_.checked();
        if (!exact && !mark.state.scansLike(state_)) {
            mark.state = state_;
            mark.decision = Decision::unknown;
            marks_.checkedOne();
        } else {
            // The same state (again): what follows is the same bytes, shifted, and the string in
            // progress is the one the checkpoint knows, whose kind it may know too.
            if (!exact)
                marks_.checkedRun();
            if (state_.inString() && mark.state.string != state_.string)
                adopt(mark.state.string);
            if (pos_ >= to_ && state_.inString())
                known_ = mark.decision;
        }
        if (state_.inString() && tokenMark_ == nowhere)
            tokenMark_ = next_;
        ++next_;
        lastMark_ = pos_;
    }

    void adopt(std::uint64_t string)
    {
        forStringMarks([&](std::size_t, Mark &passed) { passed.state.string = string; });
        state_.string = string;
    }

    // A checkpoint every `spacing` bytes, before the next one if the gap is longer (a paste, a
    // long run of typing).
    void lay()
    {
        marks_.place(next_, {pos_, state_, Decision::unknown, 0});
        if (state_.inString() && tokenMark_ == nowhere)
            tokenMark_ = next_;
        ++next_;
        lastMark_ = pos_;
    }

    // Where the next checkpoint is met or laid.
    std::size_t nextEvent() const
    {
        const std::size_t lay = std::max(lastMark_ + spacing, pos_ + 1);
        return next_ < marks_.size() ? std::min(marks_.offset(next_), lay) : lay;
    }

    void advance(std::size_t until, bool untilDone)
    {
        if (until <= pos_ || (untilDone && done()))
            return;
        std::size_t event = nextEvent();
        for (std::string_view chunk : text_.chunks(pos_, until - pos_)) {
            const auto *p = reinterpret_cast<const unsigned char *>(chunk.data());
            const auto *const end = p + chunk.size();
            while (p < end) {
                if (pos_ == event) {
                    if (next_ < marks_.size() && marks_.offset(next_) == pos_)
                        atMark();
                    else
                        lay();
                    event = nextEvent();
                    if (untilDone && done())
                        return;
                }
                const auto *const limit
                    = event == nowhere ? end : p + std::min<std::size_t>(end - p, event - pos_);
                while (p < limit) {
                    if (state_.mode == Mode::string) {
                        // Most of a string is bytes that change nothing.
                        const auto *q = p;
                        while (limit - q >= 8) {
                            const std::uint64_t word = bytewords::load(q);
                            if (hasByte(word, '"') || hasByte(word, '\\'))
                                break;
                            q += 8;
                        }
                        while (q < limit && *q != '"' && *q != '\\')
                            ++q;
                        pos_ += static_cast<std::size_t>(q - p);
                        p = q;
                        if (p == limit)
                            break;
                    }
                    step(*p);
                    ++p;
                    ++pos_;
                    if (untilDone && done())
                        return;
                }
            }
        }
        if (next_ < marks_.size() && marks_.offset(next_) == pos_)
            atMark();
    }

    // The kind of the string in progress at `to` from the checkpoints inside it, if one knows;
    // else the walk goes on from the last of them rather than over bytes already scanned.
    bool cachedDecision()
    {
        std::size_t i = tokenMark_ != nowhere ? tokenMark_ : next_;
        std::size_t last = nowhere;
        for (; i < marks_.checked() && marks_.at(i).state.inString()
             && marks_.at(i).state.string == state_.string;
             ++i) {
            if (marks_.at(i).decision != Decision::unknown) {
                const TokenKind kind
                    = marks_.at(i).decision == Decision::key ? TokenKind::key : TokenKind::string;
                emit(tokenBegin_, state_.mode == Mode::afterString ? stringEnd_ : to_, kind);
                return true;
            }
            last = i;
        }
        if (last != nowhere && marks_.offset(last) > pos_) {
            const std::size_t tokenMark = tokenMark_ != nowhere ? tokenMark_ : next_;
            const std::size_t begin = tokenBegin_;
            const std::size_t stringEnd = stringEnd_;
            resumeAt(last);
            tokenMark_ = tokenMark;
            tokenBegin_ = begin;
            stringEnd_ = stringEnd;
        }
        return false;
    }

    LineColouring &owner_;
    LineCheckpoints<Mark> &marks_;
    const TextSnapshot &text_;
    std::size_t lineEnd_;
    std::size_t from_;
    std::size_t to_;
    std::vector<TokenSpan> &out_;

    std::size_t pos_ = 0;
    State state_;
    std::size_t tokenBegin_ = 0; // where the token in progress began (or its checkpoint)
    std::size_t stringEnd_ = 0; // after the closing quote, in afterString
    std::size_t next_ = 0; // the first checkpoint not yet passed
    std::size_t lastMark_ = 0; // where the last checkpoint passed or laid is
    Decision known_ = Decision::unknown; // of the string in progress at `to`, from a checkpoint
    std::size_t tokenMark_ = nowhere; // the first checkpoint inside the string in progress
};

void LineColouring::clear()
{
    marks_.clear();
}

std::size_t LineColouring::scanBefore(std::size_t lineStart, std::size_t from) const
{
    if (from <= lineStart)
        return 0;
    if (!marks_.known() || marks_.lineStart() != lineStart)
        return from - lineStart;
    const std::ptrdiff_t at = marks_.lastChecked(from);
    return from - (at < 0 ? lineStart : marks_.offset(static_cast<std::size_t>(at)));
}

std::vector<TokenSpan> LineColouring::tokens(const TextSnapshot &text, std::size_t lineStart,
    std::size_t lineEnd, std::size_t from, std::size_t to)
{
    std::vector<TokenSpan> out;
    lineEnd = std::min(lineEnd, text.size());
    from = std::max(from, lineStart);
    to = std::min(to, lineEnd);
    if (from >= to)
        return out;
    marks_.use(lineStart);
    Walk walk(*this, text, lineEnd, from, to, out);
    walk.startAt(marks_.lastChecked(from));
    walk.run();
    return out;
}

void LineColouring::edited(std::size_t offset, std::size_t removed, std::size_t inserted)
{
    const std::size_t index = marks_.edited(offset, removed, inserted);
    // A string before the edit whose kind was decided by bytes at or after it. The checkpoints
    // of one string come together, so this stops at the first of another.
    if (index == 0)
        return;
    const std::uint64_t string = marks_.at(index - 1).state.string;
    for (std::size_t i = index; i-- > 0;) {
        Mark &mark = marks_.at(i);
        if (!mark.state.inString() || mark.state.string != string
            || (mark.decision != Decision::unknown && marks_.offset(i) + mark.lookAhead <= offset))
            break;
        mark.decision = Decision::unknown;
    }
}

} // namespace corvid
