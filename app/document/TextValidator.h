// TextValidator: checks in the background whether the text being typed is valid JSON.
//
//   validator.validate(std::chrono::milliseconds(300), [&] { return document.currentImage(); });
//
// Requests are debounced; a newer request cancels an older one, whose check stops at its next
// cancellation poll. When the wait ends the GUI thread takes the text's image (O(1)); reading
// its bytes and the check run on a worker, and only the newest request publishes, on the GUI
// thread. Running out of memory on the worker leaves no verdict (idle) rather than a crash. An
// equal verdict notifies nobody of a change, but every verdict published is announced by checked(),
// for what has to follow each check of a new text (the text view's error mark, which an edit takes
// away even when the error stays where it was).
#pragma once

#include "TextImage.h"

#include <jsoncore/JSONParseError.h>

#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace corvid {

class TextValidator : public QObject
{
    Q_OBJECT

public:
    class State
    {
    public:
        enum class Case { valid, invalid, idle };
        static State valid(std::int64_t nodeCount) { return State(Case::valid, nodeCount, {}); }
        static State invalid(jsoncore::JSONParseError error)
        {
            return State(Case::invalid, 0, std::move(error));
        }
        static State idle() { return State(Case::idle, 0, {}); }

        Case type() const { return case_; }
        std::int64_t nodeCount() const { return nodeCount_; } // valid
        const jsoncore::JSONParseError &error() const { return error_; } // invalid

        friend bool operator==(const State &, const State &) = default;

    private:
        State(Case c, std::int64_t count, jsoncore::JSONParseError error)
            : case_(c), nodeCount_(count), error_(std::move(error))
        { }
        Case case_;
        std::int64_t nodeCount_;
        jsoncore::JSONParseError error_;
    };

    explicit TextValidator(QObject *parent = nullptr);
    ~TextValidator() override;

    const State &state() const { return state_; }

    // After `delay`, takes the text's image from `imageSource` (on the GUI thread) and checks
    // its bytes on a worker.
    void validate(std::chrono::milliseconds delay, std::function<TextImagePtr()> imageSource);

signals:
    void stateChanged();
    // After each verdict on the newest request, changed or not (after stateChanged).
    void checked();

private:
    struct Request;
    void publish(const std::shared_ptr<Request> &request, State result);

    State state_ = State::idle();
    std::shared_ptr<Request> request_;
};

} // namespace corvid
