#include "LongTask.h"

#include <cassert>
#include <utility>

namespace corvid {

std::shared_ptr<LongTask> LongTask::make(QString label, std::size_t stages)
{
    return std::make_shared<LongTask>(std::move(label), stages);
}

LongTask::LongTask(QString label, std::size_t stages)
    : label_(std::move(label))
    , stageCount_(stages)
    , stages_(std::make_unique<jsoncore::WorkProgress[]>(stages))
{
    assert(stages > 0);
}

jsoncore::WorkProgress &LongTask::stage(std::size_t index)
{
    assert(index < stageCount_);
    return stages_[index];
}

std::optional<double> LongTask::fraction() const
{
    // From the last stage back: a stage that never sized itself while a later one did was
    // skipped (a parse of content that had its tree already), so it counts as done.
    bool laterBegun = false;
    double sum = 0;
    for (std::size_t i = stageCount_; i-- > 0;) {
        if (const std::optional<double> part = stages_[i].fraction()) {
            laterBegun = true;
            sum += *part;
        } else if (laterBegun) {
            sum += 1;
        }
    }
    if (!laterBegun)
        return std::nullopt;
    return sum / static_cast<double>(stageCount_);
}

} // namespace corvid
