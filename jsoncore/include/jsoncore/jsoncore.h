// The whole model library: node tree, parser, serializer and document content.
#pragma once

#include <jsoncore/EncodingRepair.h>
#include <jsoncore/JSONContent.h>
#include <jsoncore/JSONParseError.h>
#include <jsoncore/JSONParser.h>
#include <jsoncore/JSONPathQuery.h>
#include <jsoncore/JSONScalar.h>
#include <jsoncore/JSONSerializer.h>
#include <jsoncore/JSONStyle.h>
#include <jsoncore/JSONTree.h>
#include <jsoncore/NodeKind.h>
#include <jsoncore/OutlineChange.h>
#include <jsoncore/ParallelPieces.h>
#include <jsoncore/TreeEdit.h>
#include <jsoncore/TreeOutline.h>
