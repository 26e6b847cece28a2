/*
 * Merges typed text into a copy of the base, so the snapshot stays reusable.
 */
#include "ContentSnapshot.h"

namespace corvid {

jsoncore::JSONContent ContentSnapshot::content() const
{
    if (!typed_)
        return base_;
    jsoncore::JSONContent committed = base_;
    committed.setText(typed_->bytes());
    return committed;
}

} // namespace corvid
