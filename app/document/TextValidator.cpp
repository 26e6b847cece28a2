#include "TextValidator.h"

#include "platform/Background.h"

#include <jsoncore/JSONParser.h>

#include <QTimer>

#include <new>
#include <stop_token>
#include <string>
#include <string_view>

namespace corvid {

using jsoncore::JSONParser;

// One validation: its cancellation flag is what the wait, the parser's poll and the
// publication check all read.
struct TextValidator::Request
{
    std::stop_source stop;
};

TextValidator::TextValidator(QObject *parent) : QObject(parent) { }

TextValidator::~TextValidator()
{
    if (request_)
        request_->stop.request_stop();
}

void TextValidator::validate(
    std::chrono::milliseconds delay, std::function<TextImagePtr()> imageSource)
{
    if (request_)
        request_->stop.request_stop();
    auto request = std::make_shared<Request>();
    request_ = request;
    QTimer::singleShot(delay, Qt::PreciseTimer, this, [this, request, imageSource] {
        if (request->stop.stop_requested())
            return;
        // The text as it stands when the wait ends, not when the request was made.
        TextImagePtr image = imageSource();
        std::stop_token token = request->stop.get_token();
        runInBackground(
            this,
            [image, token] {
                try {
                    // The verdict alone: no tree, which would cost half the text again.
                    const std::shared_ptr<const std::string> bytes
                        = image ? image->bytes() : nullptr;
                    auto verdict = JSONParser::check(bytes ? *bytes : std::string_view(), token);
                    if (verdict)
                        return State::valid(*verdict);
                    if (verdict.error().isCancelled())
                        return State::idle();
                    return State::invalid(verdict.error());
                } catch (const std::bad_alloc &) {
                    return State::idle();
                }
            },
            [this, request](State result) { publish(request, std::move(result)); },
            // No verdict rather than a wrong one; the next edit checks again.
            [this, request](std::exception_ptr) { publish(request, State::idle()); });
    });
}

void TextValidator::publish(const std::shared_ptr<Request> &request, State result)
{
    if (request->stop.stop_requested())
        return;
    if (result != state_) {
        state_ = std::move(result);
        emit stateChanged();
    }
    emit checked();
}

} // namespace corvid
