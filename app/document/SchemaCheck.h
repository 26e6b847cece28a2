// SchemaCheck: the document checked against its JSON Schema in the background, once per request
// (the window asks on each revision, after the parse), a newer request stopping an older one.
//
// The worker takes the content as it stood (ContentSnapshot), parses it when it holds text only,
// chooses the schema (SchemaSource::chosen), compiles it unless the last one compiled is the same
// file unchanged, and validates. Only the newest request publishes, on the GUI thread; the
// result carries the tree its violations' nodes belong to (in tree mode, the document's own tree
// at that revision, sharing its ids). No schema, or a text that does not parse, is no verdict.
// The root's "$schema" member names the schema and is not held against the document by
// "additionalProperties", "unevaluatedProperties" or "propertyNames".
//
//   check.request(document.contentSnapshot(), document.filePath(), SchemaSource::associated(p));
//   connect(&check, &SchemaCheck::resultChanged, …);   // check.result().violations
#pragma once

#include "ContentSnapshot.h"

#include <jsoncore/JSONSchema.h>
#include <jsoncore/JSONTree.h>

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace corvid {

class SchemaCheck : public QObject
{
    Q_OBJECT

public:
    struct Result
    {
        enum class State { none, valid, violations, schemaFault };
        State state = State::none;
        std::vector<jsoncore::SchemaViolation> violations;
        QString schemaFault; // why the schema could not be used (Spanish)
        std::string schemaURI;
        std::optional<jsoncore::JSONTree> instance; // the tree the violations point into
        // The text that tree was parsed from (none for a tree with no text behind it), for
        // finding a node's text (jsoncore::TextPlace).
        std::shared_ptr<const std::string> text;
        // Indices into `violations` ordered by node id, then in document order: a node's own
        // violations, found without a pass over all of them.
        std::vector<std::uint32_t> byNode;
        // The violations of one node (indices into `violations`), in document order.
        std::span<const std::uint32_t> of(jsoncore::NodeID node) const;
    };

    explicit SchemaCheck(QObject *parent = nullptr);
    ~SchemaCheck() override;

    const Result &result() const { return result_; }
    // "format" asserted too (a setting of the user's); takes effect at the next request.
    void setAssertFormat(bool on) { assertFormat_ = on; }

    void request(ContentSnapshot content, QString documentPath, std::optional<QString> associated);
    // Stops the running check; the last result stays.
    void cancel();
    // Stops the running check and drops the result (a text that no longer parses): no verdict.
    void clear();

signals:
    void resultChanged();

private:
    struct Request;
    struct Compiled;
    struct Outcome;

    Result result_;
    std::shared_ptr<Request> request_;
    std::shared_ptr<const Compiled> compiled_; // the last schema compiled, kept across requests
    bool assertFormat_ = false;
};

} // namespace corvid
