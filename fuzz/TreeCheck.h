// Checks shared by the fuzz targets: a jsoncore result against the reference reading of the
// same input. Each stops the run on the first difference.
#pragma once

#include "ReferenceJSON.h"

#include <jsoncore/JSONParseError.h>
#include <jsoncore/JSONTree.h>

#include <string_view>
#include <vector>

namespace fuzzcheck {

// The tree holds exactly the reference nodes, with ids handed out in document order, and its
// links and counts agree with each other.
void checkTree(const jsoncore::JSONTree &tree, const std::vector<fuzzref::Node> &nodes);

// The error the reference expects, with a line and column that locate its offset in input.
void checkError(
    std::string_view input, const jsoncore::JSONParseError &error, const fuzzref::Error &expected);

std::string describe(const jsoncore::JSONParseError &error);

} // namespace fuzzcheck
