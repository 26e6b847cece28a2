// The meta-schemas of drafts 7, 2019-09 and 2020-12 (with the vocabulary schemas of the last
// two), built into the library so that a schema naming one resolves without the network.
#pragma once

#include <string_view>

namespace jsoncore::schema {

// The text of the bundled document with this URI (absolute, no fragment), or empty.
std::string_view bundledSchema(std::string_view uri);

} // namespace jsoncore::schema
