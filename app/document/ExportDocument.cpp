/*
 * Pairs a content snapshot with an export style: snapshot() puts the style on the content, and
 * both write() forms read it back from there.
 */
#include "ExportDocument.h"

#include "platform/LongTask.h"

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

std::expected<jsoncore::JSONContent, jsoncore::JSONParseError> ExportDocument::write(
    const jsoncore::JSONContent &snapshot, LongTask &task)
{
    // The task must have two stages, since both are referenced up front.
    return snapshot.reformatted(snapshot.style(), task.token(), &task.stage(0), &task.stage(1));
}

} // namespace corvid
