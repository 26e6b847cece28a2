#include "ExportDocument.h"

namespace corvid {

ExportDocument::ExportDocument(ContentSnapshot content, jsoncore::JSONStyle style)
    : content_(std::move(content)), style_(style)
{ }

jsoncore::JSONContent ExportDocument::snapshot() const
{
    return content_.content().withStyle(style_);
}

std::expected<std::string, jsoncore::JSONParseError> ExportDocument::write(
    const jsoncore::JSONContent &snapshot)
{
    return snapshot.data(snapshot.style());
}

} // namespace corvid
