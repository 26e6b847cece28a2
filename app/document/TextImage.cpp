/*
 * Wraps a shared string as a TextImage without copying its bytes; the image and whatever bytes()
 * returned each keep the string alive.
 */
#include "TextImage.h"

#include <utility>

namespace corvid {

namespace {

class StringImage final : public TextImage
{
public:
    // A null pointer becomes an empty string, so the methods dereference text_ unchecked.
    explicit StringImage(std::shared_ptr<const std::string> text)
        : text_(text ? std::move(text) : std::make_shared<const std::string>())
    { }

    std::size_t size() const override { return text_->size(); }

    bool read(
        const std::function<void(std::string_view)> &part, std::stop_token stop) const override
    {
        // In slices, so that a reader polling `stop` between them can be cancelled.
        constexpr std::size_t slice = std::size_t(1) << 20;
        const std::string_view all = *text_;
        // A text of 2.5 MiB arrives as parts of 1, 1 and 0.5 MiB; an empty one returns true
        // without calling `part`.
        for (std::size_t at = 0; at < all.size(); at += slice) {
            if (stop.stop_requested())
                return false;
            part(all.substr(at, slice));
        }
        return true;
    }

    std::shared_ptr<const std::string> bytes() const override { return text_; }

private:
    std::shared_ptr<const std::string> text_;
};

} // namespace

TextImagePtr makeTextImage(std::shared_ptr<const std::string> text)
{
    return std::make_shared<const StringImage>(std::move(text));
}

} // namespace corvid
