// SchemaCheck: the document checked against its JSON Schema in the background, once per request
// (the window asks on each revision, after the parse), a newer request stopping an older one.
//
// The worker takes the content as it stood (ContentSnapshot), parses it when it holds text only,
// chooses the schema (SchemaSource::chosen), compiles it unless the last one compiled is the same
// file unchanged, and validates. Only the newest request publishes, on the GUI thread; the
// result carries the tree its violations' nodes belong to (in tree mode, the document's own tree
// at that revision, sharing its ids). No schema, or a text that does not parse, is no verdict.
//
//   check.request(document.contentSnapshot(), document.filePath(), SchemaSource::associated(p));
//   connect(&check, &SchemaCheck::resultChanged, …);   // check.result().violations
#pragma once

#include "ContentSnapshot.h"

#include <jsoncore/JSONSchema.h>
#include <jsoncore/JSONTree.h>

#include <QObject>
#include <QString>

#include <memory>
#include <optional>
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
    };

    explicit SchemaCheck(QObject *parent = nullptr);
    ~SchemaCheck() override;

    const Result &result() const { return result_; }
    // "format" asserted too (a setting of the user's); takes effect at the next request.
    void setAssertFormat(bool on) { assertFormat_ = on; }

    void request(ContentSnapshot content, QString documentPath, std::optional<QString> associated);
    // Stops the running check; the last result stays.
    void cancel();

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
