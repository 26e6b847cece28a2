/*
 * Decides which schema URI applies to a document and turns such a URI into a compiled schema or a
 * message for the user. The caller looks up the association first and hands it to chosen(), whose
 * result goes to load(). Associations are found again only because reading, writing and clearing
 * all build their key with keyFor(). localFile() serves twice, reading the main schema and acting
 * as the compiler's loader for references, so both follow the same local-only rule.
 */
#include "SchemaSource.h"

#include "platform/PreferenceStore.h"

#include <jsoncore/JSONParser.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace corvid {

namespace {

// One key per file: its path in base64url, since a store key must not hold '/'.
QString keyFor(const QString &documentPath)
{
    // The path is made absolute first, so a relative and an absolute spelling of one file share a
    // key. On Unix "/a" gives "schemas/L2E".
    return QStringLiteral("schemas/")
        + QString::fromLatin1(
            QFileInfo(documentPath)
                .absoluteFilePath()
                .toUtf8()
                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool isBundled(std::string_view uri)
{
    // Drops one trailing '#', so both usual spellings of an identifier match. The rest is an exact
    // comparison, scheme included.
    std::string_view bare = uri;
    if (bare.ends_with('#'))
        bare.remove_suffix(1);
    return bare == "http://json-schema.org/draft-07/schema"
        || bare == "https://json-schema.org/draft/2019-09/schema"
        || bare == "https://json-schema.org/draft/2020-12/schema";
}

} // namespace

std::optional<QString> SchemaSource::associated(const QString &documentPath)
{
    return associated(preferenceStore(), documentPath);
}

std::optional<QString> SchemaSource::associated(PreferenceStore &store, const QString &documentPath)
{
    if (documentPath.isEmpty())
        return std::nullopt;
    auto value = store.string(keyFor(documentPath));
    // An empty value counts as no association, which is how dissociate() clears one without
    // removing the key.
    if (!value || value->isEmpty())
        return std::nullopt;
    return value;
}

void SchemaSource::associate(
    PreferenceStore &store, const QString &documentPath, const QString &schemaPath)
{
    // Stored absolute, so a later change of working directory does not redirect the association.
    store.setString(keyFor(documentPath), QFileInfo(schemaPath).absoluteFilePath());
}

void SchemaSource::dissociate(PreferenceStore &store, const QString &documentPath)
{
    store.setString(keyFor(documentPath), QString());
}

std::string SchemaSource::fileURI(const QString &absolutePath)
{
    // Full encoding keeps a '#' in a file name as "%23", where a bare one would start a fragment
    // and cut the path short.
    return QUrl::fromLocalFile(absolutePath).toString(QUrl::FullyEncoded).toStdString();
}

std::optional<std::string> SchemaSource::chosen(const jsoncore::JSONTree &tree,
    const QString &documentPath, const std::optional<QString> &associatedPath)
{
    if (associatedPath)
        return fileURI(*associatedPath);
    const jsoncore::NodeID root = tree.root();
    if (tree.kind(root) != jsoncore::NodeKind::object)
        return std::nullopt;
    // Takes the first "$schema" that is a string; one holding a number, say, is passed over as if
    // absent.
    for (const jsoncore::NodeID member : tree.children(root)) {
        if (tree.key(member) != "$schema" || tree.kind(member) != jsoncore::NodeKind::string)
            continue;
        const std::string named(tree.scalar(member));
        // Remote URIs are returned unchanged too, so that load() can refuse them by name instead
        // of their being taken for paths. "file:" has its own test because "file:/a" contains no
        // "://".
        if (isBundled(named) || named.find("://") != std::string::npos
            || named.starts_with("file:"))
            return named;
        // A path: from the document's folder (a new document has none, so the working one).
        const QString folder
            = documentPath.isEmpty() ? QDir::currentPath() : QFileInfo(documentPath).absolutePath();
        // For a document "/d/doc.json", "s/x.json" resolves to "/d/s/x.json"; a path already
        // absolute is kept.
        return fileURI(QDir(folder).absoluteFilePath(QString::fromStdString(named)));
    }
    return std::nullopt;
}

std::optional<jsoncore::JSONTree> SchemaSource::localFile(std::string_view uri)
{
    const QUrl url(QString::fromUtf8(uri.data(), qsizetype(uri.size())));
    if (!url.isLocalFile())
        return std::nullopt;
    QFile file(url.toLocalFile());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    auto tree = jsoncore::JSONParser::parse(
        std::string_view(bytes.constData(), std::size_t(bytes.size())));
    // A failed parse and a failed open look the same to the caller, so load() can name the file
    // but not the cause.
    if (!tree)
        return std::nullopt;
    return std::move(*tree);
}

std::expected<jsoncore::JSONSchema, QString> SchemaSource::load(const std::string &uri)
{
    std::optional<jsoncore::JSONTree> tree;
    if (isBundled(uri)) {
        // A document naming a meta-schema is itself a schema: it is checked against that one,
        // which the library holds.
        jsoncore::JSONTree reference(jsoncore::NodeKind::object, "");
        // Builds the schema {"$ref": uri}: append() creates the member and attach() places it
        // under the root.
        const jsoncore::NodeID ref = reference.append(jsoncore::NodeKind::string, "$ref", uri);
        reference.attach(ref, reference.root(), 0);
        tree = std::move(reference);
    } else if (uri.starts_with("file:")) {
        tree = localFile(uri);
        if (!tree)
            return std::unexpected(QObject::tr("No se pudo leer el esquema «%1»")
                                       .arg(QUrl(QString::fromStdString(uri)).toLocalFile()));
    } else {
        return std::unexpected(
            QObject::tr("Referencia remota no admitida: «%1»").arg(QString::fromStdString(uri)));
    }
    auto schema = jsoncore::JSONSchema::compile(*tree, uri, &SchemaSource::localFile);
    if (!schema) {
        const QString message = QString::fromStdString(schema.error().message);
        if (schema.error().location.empty())
            return std::unexpected(message);
        // Both values go into one arg() call, so a "%2" inside the message itself is not replaced
        // by the location.
        return std::unexpected(QObject::tr("%1 (en %2)")
                                   .arg(message, QString::fromStdString(schema.error().location)));
    }
    return std::move(*schema);
}

} // namespace corvid
