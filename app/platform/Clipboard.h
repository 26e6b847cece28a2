// Clipboard: the desktop clipboard's plain text, behind an interface tests can replace.
#pragma once

#include <QString>

#include <optional>

namespace corvid {

class Clipboard
{
public:
    virtual ~Clipboard() = default;
    // The clipboard's text, or nothing when it holds no text.
    virtual std::optional<QString> text() const = 0;
    // Whether text() has a text, without reading it.
    virtual bool hasText() const { return text().has_value(); }
    // Replaces whatever the clipboard held by exactly this text.
    virtual void setText(const QString &text) = 0;
};

// QGuiApplication's clipboard. Needs a QGuiApplication.
class SystemClipboard final : public Clipboard
{
public:
    std::optional<QString> text() const override;
    bool hasText() const override;
    void setText(const QString &text) override;
};

} // namespace corvid
