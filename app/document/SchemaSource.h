// SchemaSource: which JSON Schema a document is checked against, and how its references load.
//
// The schema the user associated with the file ("Asociar esquema…", remembered per file in the
// preference store until "Quitar esquema") comes first; else the document's root "$schema" when
// it names one of the bundled meta-schemas, a relative path or a file: URI, resolved from the
// document's folder. References load from local files only: an http(s) URI is never fetched
// ("Referencia remota no admitida: «uri»"), and a file that cannot be read or parsed is named.
//
//   const auto uri = SchemaSource::chosen(tree, document.filePath(),
//   SchemaSource::associated(path)); if (uri) auto schema = SchemaSource::load(*uri);        // any
//   thread
#pragma once

#include <jsoncore/JSONSchema.h>
#include <jsoncore/JSONTree.h>

#include <QString>

#include <expected>
#include <optional>
#include <string>

namespace corvid {

class PreferenceStore;

class SchemaSource
{
public:
    // The associated schema's absolute path for a document's file, if any.
    static std::optional<QString> associated(const QString &documentPath);
    static std::optional<QString> associated(PreferenceStore &store, const QString &documentPath);
    static void associate(
        PreferenceStore &store, const QString &documentPath, const QString &schemaPath);
    static void dissociate(PreferenceStore &store, const QString &documentPath);

    // The absolute URI of the schema for a document (its tree and file path, empty for a new
    // one): the association's file, else the root "$schema" resolved; none for neither.
    static std::optional<std::string> chosen(const jsoncore::JSONTree &tree,
        const QString &documentPath, const std::optional<QString> &associatedPath);

    // Any thread: the schema at `uri` compiled, its references loaded by localLoader(); or the
    // Spanish reason, with the fault's place in the schema when it has one.
    static std::expected<jsoncore::JSONSchema, QString> load(const std::string &uri);
    // file: URIs read from disk and parsed; nothing else.
    static std::optional<jsoncore::JSONTree> localFile(std::string_view uri);

    // "file:///a%20b/c.json" for "/a b/c.json".
    static std::string fileURI(const QString &absolutePath);
};

} // namespace corvid
