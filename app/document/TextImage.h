// TextImage: an immutable text that any thread may read while the editor goes on editing; what
// the text buffer hands out instead of a copy, so that saving, validation, a mode switch and a
// search read the text on a worker and the GUI thread never copies it.
//
// Taking one is O(1) on the GUI thread; reading it costs what reading the bytes costs, on the
// thread that reads. bytes() shares the stored string when the text is one stretch of it (a text
// opened and not edited), and copies into a new one otherwise.
//
//   TextImagePtr image = buffer.image();                 // GUI thread: cheap
//   worker([image] { parse(*image->bytes()); });         // worker: may copy, never the GUI
//   image->read([&](std::string_view part) { hash(part); });
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

namespace corvid {

class TextImage
{
public:
    virtual ~TextImage() = default;

    virtual std::size_t size() const = 0;
    // Calls `part` with the bytes in order, in stretches as they are stored; false when `stop`
    // was requested before the end.
    virtual bool read(
        const std::function<void(std::string_view)> &part, std::stop_token stop = {}) const = 0;
    // All the bytes in one string.
    virtual std::shared_ptr<const std::string> bytes() const = 0;
};

using TextImagePtr = std::shared_ptr<const TextImage>;

// An image of a plain string, shared as it is.
TextImagePtr makeTextImage(std::shared_ptr<const std::string> text);

} // namespace corvid
