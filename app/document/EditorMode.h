// EditorMode: whether a window shows its document as a tree or as text.
#pragma once

#include <QString>

#include <array>
#include <optional>

namespace corvid {

enum class EditorMode { tree, text };

inline constexpr std::array<EditorMode, 2> allEditorModes {EditorMode::tree, EditorMode::text};

inline QString rawValue(EditorMode mode)
{
    return mode == EditorMode::tree ? QStringLiteral("tree") : QStringLiteral("text");
}

inline std::optional<EditorMode> editorModeFromRaw(const QString &raw)
{
    if (raw == QLatin1String("tree"))
        return EditorMode::tree;
    if (raw == QLatin1String("text"))
        return EditorMode::text;
    return std::nullopt;
}

} // namespace corvid
