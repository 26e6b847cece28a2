#include "SchemaCheck.h"

#include "SchemaSource.h"
#include "platform/Background.h"

#include <QDateTime>
#include <QFileInfo>
#include <QThreadPool>
#include <QUrl>

#include <algorithm>
#include <new>
#include <stop_token>
#include <utility>

namespace corvid {

struct SchemaCheck::Request
{
    std::stop_source stop;
};

// A compiled schema and what it was compiled from: its URI and, for a file, its size and time.
struct SchemaCheck::Compiled
{
    std::string uri;
    qint64 size = -1;
    QDateTime modified;
    std::optional<jsoncore::JSONSchema> schema;
    QString fault;

    bool isFor(const std::string &other, qint64 otherSize, const QDateTime &otherModified) const
    {
        return uri == other && size == otherSize && modified == otherModified;
    }
};

struct SchemaCheck::Outcome
{
    Result result;
    std::shared_ptr<const Compiled> compiled;
    bool stopped = false;
};

namespace {

// The root's "$schema" names the document's schema; it is not the document's data, so a schema
// that allows no members besides its own does not hold it against the document (as editors
// that read "$schema" do).
bool isNamingMember(const jsoncore::JSONTree &tree, const jsoncore::SchemaViolation &v)
{
    const auto parent = tree.parent(v.node);
    if (!parent || *parent != tree.root() || tree.key(v.node) != "$schema")
        return false;
    const std::string_view at = v.keywordLocation;
    return at.find("/additionalProperties") != std::string_view::npos
        || at.find("/unevaluatedProperties") != std::string_view::npos
        || at.find("/propertyNames") != std::string_view::npos;
}

std::pair<qint64, QDateTime> fileStamp(const std::string &uri)
{
    const QUrl url(QString::fromStdString(uri));
    if (!url.isLocalFile())
        return {-1, {}};
    const QFileInfo info(url.toLocalFile());
    return {info.exists() ? info.size() : -1, info.lastModified()};
}

// Whether a text may hold a "$schema" key: written out, or with an escape in it.
bool mayNameASchema(std::string_view text)
{
    return text.find("$schema\"") != std::string_view::npos
        || text.find("\\u") != std::string_view::npos;
}

// Frees a large result on a worker: the strings of many violations, or a tree that the result
// alone holds (a typed text's, or the tree of a revision since replaced), take the GUI thread
// tens of milliseconds to free.
void dispose(SchemaCheck::Result &&result)
{
    if (result.violations.size() < 4096
        && (!result.instance || result.instance->nodeCount() < 65536))
        return;
    auto old = std::make_shared<SchemaCheck::Result>(std::move(result));
    backgroundPool()->start([old]() mutable { old.reset(); });
}

} // namespace

SchemaCheck::SchemaCheck(QObject *parent) : QObject(parent) { }

SchemaCheck::~SchemaCheck()
{
    cancel();
}

void SchemaCheck::cancel()
{
    if (request_)
        request_->stop.request_stop();
    request_.reset();
}

void SchemaCheck::clear()
{
    cancel();
    if (result_.state == Result::State::none)
        return;
    dispose(std::exchange(result_, Result()));
    emit resultChanged();
}

std::span<const std::uint32_t> SchemaCheck::Result::of(jsoncore::NodeID node) const
{
    const auto before = [&](std::uint32_t i) { return violations[i].node.raw < node.raw; };
    const auto upTo = [&](std::uint32_t i) { return violations[i].node.raw <= node.raw; };
    const auto first = std::partition_point(byNode.begin(), byNode.end(), before);
    const auto last = std::partition_point(first, byNode.end(), upTo);
    return {first, last};
}

void SchemaCheck::request(
    ContentSnapshot content, QString documentPath, std::optional<QString> associated)
{
    cancel();
    auto request = std::make_shared<Request>();
    request_ = request;
    const std::stop_token stop = request->stop.get_token();
    const bool assertFormat = assertFormat_;
    std::shared_ptr<const Compiled> previous = compiled_;
    runInBackground(
        this,
        [content = std::move(content), documentPath, associated, stop, assertFormat, previous] {
            Outcome out;
            out.compiled = previous;
            try {
                const jsoncore::JSONContent whole = content.content();
                // A text to parse that cannot name a schema has none: no parse for nothing.
                if (!associated && !whole.tree() && whole.text() && !mayNameASchema(*whole.text()))
                    return out;
                auto parsed = whole.parsed();
                if (!parsed || !parsed->tree() || stop.stop_requested()) {
                    out.stopped = stop.stop_requested();
                    return out;
                }
                const jsoncore::JSONTree &tree = *parsed->tree();
                const auto uri = SchemaSource::chosen(tree, documentPath, associated);
                if (!uri)
                    return out;
                out.result.schemaURI = *uri;
                const auto [size, modified] = fileStamp(*uri);
                std::shared_ptr<const Compiled> compiled = previous;
                if (!compiled || !compiled->isFor(*uri, size, modified)) {
                    auto made = std::make_shared<Compiled>();
                    made->uri = *uri;
                    made->size = size;
                    made->modified = modified;
                    auto schema = SchemaSource::load(*uri);
                    if (schema)
                        made->schema = std::move(*schema);
                    else
                        made->fault = schema.error();
                    compiled = made;
                    out.compiled = made;
                }
                if (!compiled->schema) {
                    out.result.state = Result::State::schemaFault;
                    out.result.schemaFault = compiled->fault;
                    return out;
                }
                jsoncore::JSONSchema schema = *compiled->schema;
                schema.setAssertFormat(assertFormat);
                out.result.violations = schema.validate(tree, stop);
                std::erase_if(out.result.violations, [&tree](const jsoncore::SchemaViolation &v) {
                    return isNamingMember(tree, v);
                });
                out.stopped = stop.stop_requested();
                out.result.state = out.result.violations.empty() ? Result::State::valid
                                                                 : Result::State::violations;
                out.result.instance = tree;
                out.result.text = parsed->sharedText();
                auto &byNode = out.result.byNode;
                byNode.resize(out.result.violations.size());
                for (std::uint32_t i = 0; i < byNode.size(); ++i)
                    byNode[i] = i;
                // Ties in document order (std::sort: clang with libstdc++ 12 refuses
                // stable_sort).
                std::sort(byNode.begin(), byNode.end(),
                    [&violations = out.result.violations](std::uint32_t a, std::uint32_t b) {
                        const auto x = violations[a].node.raw, y = violations[b].node.raw;
                        return x != y ? x < y : a < b;
                    });
            } catch (const std::bad_alloc &) {
                out.stopped = true;
            }
            return out;
        },
        [this, request](Outcome out) {
            if (out.compiled)
                compiled_ = out.compiled;
            if (request != request_ || out.stopped)
                return;
            request_.reset();
            dispose(std::exchange(result_, std::move(out.result)));
            emit resultChanged();
        },
        [this, request](std::exception_ptr) {
            if (request == request_)
                request_.reset();
        });
}

} // namespace corvid
