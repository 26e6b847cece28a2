// A Program run against a tree by a machine with an explicit stack: a query's segments turn a
// nodelist into the next one, and a filter that needs a nested query's whole nodelist suspends
// its expression while that query runs on a frame of its own. Filters whose queries are all
// singular (the common `@.price < 10`) are decided in place, without a frame. Nothing recurses,
// over the document or over the query; the stop token is polled every few thousand nodes.
#pragma once

#include "jsonpath/Program.h"

#include <jsoncore/JSONTree.h>

#include <stop_token>
#include <vector>

namespace jsoncore::jsonpath {

// A stopped evaluation returns the part of the last segment's nodelist it had reached.
std::vector<NodeID> evaluateProgram(
    const JSONPathQuery::Program &program, const JSONTree &tree, std::stop_token stop);

} // namespace jsoncore::jsonpath
