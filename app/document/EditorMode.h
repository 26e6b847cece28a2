// EditorMode: whether a window shows its document as a tree or as text.
#pragma once

namespace corvid {

enum class EditorMode { tree, text };

} // namespace corvid
